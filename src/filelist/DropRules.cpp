// The drop rules: files-only drags, accepted names, path splitting, size text.
#include "filelist/DropRules.h"

#include "codepage/CodePage.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace plyndra {

namespace {

/// `bytes` as text, every byte that is not part of a UTF-8 character as the
/// lone surrogate U+DC00 + byte.
QString decodeKeepingBadBytes(const QByteArray &bytes) {
    QString text;
    qsizetype run = 0; // start of the well-formed bytes not yet decoded
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        std::size_t malformed = 0;
        const int length = utf8SequenceAt(p + i, std::size_t(bytes.size() - i), malformed);
        if (length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + run, i - run);
        text += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        run = ++i;
    }
    text += QString::fromUtf8(bytes.constData() + run, bytes.size() - run);
    return text;
}

/// The local path of a file URL, its bytes that are not UTF-8 kept as lone
/// surrogates (QUrl::toLocalFile() makes U+FFFD of them).
QString localPathOf(const QUrl &url) {
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        return url.toLocalFile();
    const QString host = url.host();
    return (host.isEmpty() ? QString() : QStringLiteral("//") + host) +
           decodeKeepingBadBytes(bytes);
}

/// True when path[i] stands for a byte that was not UTF-8: a low surrogate
/// U+DC80..U+DCFF without its high surrogate (with one, it is half of a
/// character such as U+1F480).
bool isUnreadableAt(const QString &path, qsizetype i) {
    const char16_t c = path[i].unicode();
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
}

/// The index of the first character of `path` that stands for a byte that
/// was not UTF-8, or -1.
qsizetype firstUnreadable(const QString &path) {
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isUnreadableAt(path, i))
            return i;
    }
    return -1;
}

} // namespace

QStringList droppedLocalPaths(const QMimeData *mime) {
    if (mime == nullptr || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        QString path = localPathOf(url);
        // Some file managers send a folder with a trailing separator.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        paths.append(QDir::toNativeSeparators(path));
    }
    return paths;
}

bool hasUnreadablePart(const QString &path) {
    return firstUnreadable(path) >= 0;
}

QString shownUnreadablePart(const QString &path) {
    const qsizetype bad = firstUnreadable(path);
    if (bad < 0)
        return path;
    qsizetype start = path.lastIndexOf(QLatin1Char('/'), bad) + 1;
#ifdef Q_OS_WIN
    start = std::max(start, path.lastIndexOf(QLatin1Char('\\'), bad) + 1);
#endif
    QString shown;
    for (qsizetype i = start; i < path.size(); ++i)
        shown += isUnreadableAt(path, i) ? QLatin1Char('?') : path[i];
    return shown;
}

QString formatSizeText(qint64 bytes, QChar decimalMark) {
    // Integer arithmetic on the exact value: hundredths of a KB, half up.
    const bool negative = bytes < 0;
    const quint64 magnitude = negative ? quint64(-(bytes + 1)) + 1 : quint64(bytes);
    quint64 whole = magnitude / 1024;
    quint64 hundredths = ((magnitude % 1024) * 100 + 512) / 1024;
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    const bool showMinus = negative && (whole != 0 || hundredths != 0);
    return (showMinus ? QStringLiteral("-") : QString()) + QString::number(whole) + decimalMark +
           QString::number(hundredths).rightJustified(2, QLatin1Char('0')) + QStringLiteral(" KB");
}

qint64 fileSizeForList(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

DroppedPathParts splitDroppedPath(const QString &path) {
    qsizetype last = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    last = std::max(last, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return {path.left(last + 1), path.mid(last + 1)};
}

bool isAcceptedFileName(const QString &name) {
    QString tail = name.right(4);
    for (QChar &c : tail) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    }
    return tail == QLatin1String(".TXT") || tail == QLatin1String(".RTF");
}

} // namespace plyndra

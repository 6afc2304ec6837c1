// The drop rules: files-only drags, accepted names, path splitting, size text.
#include "filelist/DropRules.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace plyndra {

QStringList droppedLocalPaths(const QMimeData *mime) {
    if (mime == nullptr || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        QString path = url.toLocalFile();
        // Some file managers send a folder with a trailing separator.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        paths.append(QDir::toNativeSeparators(path));
    }
    return paths;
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

#include "merge/MergeFrame.h"

#include "merge/FileSystem.h"
#include "merge/MergeProgress.h"

#include <QFile>

#include <new>

namespace plyndra::merge {

MergeError::MergeError(QString typeName, QString message)
    : m_typeName(std::move(typeName)), m_message(std::move(message)),
      m_what((m_typeName + QStringLiteral(": ") + m_message).toStdString()) {}

MergeError MergeError::openError(const QString &path, const QString &cause) {
    return MergeError(QStringLiteral("EFOpenError"),
                      QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(absolutePathText(path), causeText(cause)));
}

MergeError MergeError::createError(const QString &path, const QString &cause) {
    return MergeError(QStringLiteral("EFCreateError"),
                      QStringLiteral("Cannot create file \"%1\". %2")
                          .arg(absolutePathText(path), causeText(cause)));
}

MergeError MergeError::writeError(const QString &path, const QString &cause) {
    return MergeError(QStringLiteral("EWriteError"),
                      QStringLiteral("Stream write error \"%1\". %2")
                          .arg(absolutePathText(path), causeText(cause)));
}

MergeError MergeError::readError(const QString &path, const QString &cause) {
    return MergeError(QStringLiteral("EReadError"),
                      QStringLiteral("Stream read error \"%1\". %2")
                          .arg(absolutePathText(path), causeText(cause)));
}

MergeError MergeError::outOfMemory() {
    return MergeError(QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"));
}

QString errorBoxText(const MergeError &error) {
    return QStringLiteral("ClassName: ") + error.typeName() + QLatin1Char('\r') +
           QStringLiteral("Message: ") + error.message();
}

InputFile::InputFile(const QString &path, MergeProgress *progress)
    : m_path(path), m_file(std::make_unique<QFile>(path)), m_progress(progress) {
    if (!m_file->open(QIODevice::ReadOnly))
        throw MergeError::openError(path, m_file->errorString());
}

InputFile::~InputFile() = default;

std::int64_t InputFile::size() const {
    return m_file->size();
}

std::int64_t InputFile::read(char *into, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const qint64 n = m_file->read(into + done, size - done);
        if (n < 0)
            throw MergeError::readError(m_path, m_file->errorString());
        if (n == 0)
            break;
        done += n;
    }
    if (m_progress != nullptr && done > 0)
        m_progress->addBytes(done);
    return done;
}

QByteArray InputFile::readAll() {
    constexpr std::int64_t kStep = std::int64_t(1) << 20;
    QByteArray bytes;
    for (;;) {
        const qsizetype at = bytes.size();
        bytes.resize(at + kStep);
        const std::int64_t got = read(bytes.data() + at, kStep);
        bytes.resize(at + got);
        if (got < kStep)
            return bytes;
    }
}

namespace {

/// The sizes of the rows' files that would take part now.
std::int64_t totalSize(const std::vector<MergeRow> &rows) {
    std::int64_t total = 0;
    for (const MergeRow &row : rows) {
        const QString path = row.path();
        if (isRegularFile(path))
            total += fileSize(path);
    }
    return total;
}

} // namespace

void runMergeFrame(const std::vector<MergeRow> &rows, const MergeOptions &options, MergeSink &sink,
                   MergeProgress *progress) {
    try {
        if (progress != nullptr)
            progress->start(static_cast<std::int64_t>(rows.size()), totalSize(rows));
        for (const MergeRow &row : rows) {
            const QString path = row.path();
            if (isRegularFile(path)) {
                InputFile input(path, progress); // opened before anything of this row is written
                if (options.addFileName)
                    sink.appendLine(headerLine(row.name));
                sink.appendContent(input);
                if (options.addBlankLine)
                    sink.appendLine(kSeparatorLine);
            }
            if (progress != nullptr)
                progress->finishFile();
        }
        sink.commit();
    } catch (const std::bad_alloc &) {
        throw MergeError::outOfMemory();
    }
}

QString headerLine(const QString &fileName) {
    QString header = fileName;
    for (QChar &c : header) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    for (QLatin1StringView extension : {QLatin1StringView(".txt"), QLatin1StringView(".rtf")}) {
        const qsizetype at = header.indexOf(extension);
        if (at >= 0)
            header.remove(at, extension.size());
    }
    return header;
}

} // namespace plyndra::merge

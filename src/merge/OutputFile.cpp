#include "merge/OutputFile.h"

#include "merge/FileSystem.h"
#include "merge/MergeFrame.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace plyndra {

namespace {

QString finalPathOf(const QString &target) {
    const QFileInfo info(target);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            return resolved;
    }
    return info.absoluteFilePath();
}

} // namespace

OutputFile::OutputFile(const QString &targetPath)
    : m_target(targetPath), m_finalPath(finalPathOf(targetPath)) {
    if (isDirectory(m_finalPath))
        throw MergeError::createError(
            m_target,
            QString::fromStdString(std::make_error_code(std::errc::is_a_directory).message()));

    const QString folder = QFileInfo(m_finalPath).absolutePath();
    // A short hidden name: a long target name must not make the temporary
    // name too long for the file system.
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        m_temporary =
            folder + QStringLiteral("/.plyndra-%1.tmp")
                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        m_file.setFileName(m_temporary);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (!QFileInfo::exists(m_temporary) || attempt + 1 == kAttempts) {
            const QString cause = m_file.errorString();
            m_temporary.clear();
            throw MergeError::createError(m_target, cause);
        }
    }
    if (QFileInfo::exists(m_finalPath))
        m_file.setPermissions(QFile::permissions(m_finalPath));
}

OutputFile::~OutputFile() {
    if (m_temporary.isEmpty())
        return;
    m_file.close();
    QFile::remove(m_temporary);
}

void OutputFile::write(const char *data, qint64 size) {
    // A write can stop short without an error (the file reached its size
    // limit, the disk filled up); the next one then fails and tells why.
    while (size > 0) {
        const qint64 written = m_file.write(data, size);
        if (written <= 0)
            throw MergeError::writeError(m_target, m_file.errorString());
        data += written;
        size -= written;
        m_written += written;
    }
}

void OutputFile::startWriteBack() {
#ifdef Q_OS_LINUX
    if (m_written > m_writtenBack && m_file.handle() >= 0) {
        // Advice only: a failure changes nothing.
        ::sync_file_range(m_file.handle(), m_writtenBack, m_written - m_writtenBack,
                          SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
#endif
}

void OutputFile::commit() {
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw MergeError::writeError(m_target, m_file.errorString());
    std::error_code ec;
    std::filesystem::rename(nativePath(m_temporary), nativePath(m_finalPath), ec);
    if (ec)
        throw MergeError::createError(m_target, QString::fromStdString(ec.message()));
    m_temporary.clear();
}

} // namespace plyndra

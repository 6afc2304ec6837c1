// The spill buffer: memory first, then an unnamed temporary file.

#include "rtf/SpillBuffer.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plyndra {

namespace {

/// A temporary file in `folder` opened for reading and writing, or null when
/// none can be made there: unnamed where the system and the file system allow
/// it (Linux O_TMPFILE), else named and without its name at once where an
/// open file can lose it, else removed when the file is destroyed.
std::unique_ptr<QFile> temporaryFileIn(const QString &folder) {
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        auto file = std::make_unique<QFile>();
        if (file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
            return file;
        ::close(fd);
    }
#endif
    auto named = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.plyndra-XXXXXX"));
    if (!named->open())
        return nullptr;
#ifdef Q_OS_UNIX
    QFile::remove(named->fileName());
#endif
    return named;
}

} // namespace

SpillBuffer::SpillBuffer(QString folder, qsizetype memoryLimit)
    : m_folder(folder.isEmpty() ? QDir::tempPath() : std::move(folder)),
      m_memoryLimit(memoryLimit) {}

SpillBuffer::~SpillBuffer() = default;

void SpillBuffer::append(const char *data, qsizetype size) {
    if (size <= 0)
        return;
    if (!m_file && m_memory.size() + size > m_memoryLimit)
        spill();
    if (!m_file) {
        m_memory.append(data, size);
        m_size += size;
        return;
    }
    if (m_file->pos() != m_size && !m_file->seek(m_size)) // a read moved it
        throw SpillError("cannot write a temporary file: " + m_file->errorString().toStdString());
    for (qsizetype left = size; left > 0;) {
        const qint64 written = m_file->write(data, left);
        if (written <= 0)
            throw SpillError("cannot write a temporary file: " +
                             m_file->errorString().toStdString());
        data += written;
        left -= written;
    }
    m_size += size;
}

void SpillBuffer::spill() {
    // The folder asked for, else the system's temporary folder.
    m_file = temporaryFileIn(m_folder);
    if (!m_file && m_folder != QDir::tempPath())
        m_file = temporaryFileIn(QDir::tempPath());
    if (!m_file)
        throw SpillError("cannot create a temporary file in " + m_folder.toStdString());
    // The bytes held so far go first.
    const QByteArray held = std::exchange(m_memory, QByteArray());
    m_size -= held.size();
    append(held.constData(), held.size());
}

QByteArray SpillBuffer::read(qint64 offset, qsizetype size) const {
    if (!m_file)
        return m_memory.mid(static_cast<qsizetype>(offset), size);
    QByteArray bytes(size, Qt::Uninitialized);
    if (!m_file->seek(offset) || m_file->read(bytes.data(), size) != size)
        throw SpillError("cannot read a temporary file: " + m_file->errorString().toStdString());
    return bytes;
}

void SpillBuffer::writeTo(const ByteSink &into, qint64 offset, qint64 size, qsizetype piece) const {
    size = std::min(size, m_size - offset);
    if (!m_file) {
        for (qint64 at = offset; at < offset + size; at += piece)
            into(m_memory.constData() + at,
                 static_cast<qsizetype>(std::min<qint64>(piece, offset + size - at)));
        return;
    }
    if (size <= 0)
        return;
    if (!m_file->seek(offset))
        throw SpillError("cannot read a temporary file: " + m_file->errorString().toStdString());
    std::vector<char> block(static_cast<std::size_t>(std::min<qint64>(piece, size)));
    qint64 left = size;
    while (left > 0) {
        const qint64 n = m_file->read(block.data(), std::min<qint64>(piece, left));
        if (n <= 0)
            throw SpillError("cannot read a temporary file: " +
                             m_file->errorString().toStdString());
        into(block.data(), static_cast<qsizetype>(n));
        left -= n;
    }
}

} // namespace plyndra

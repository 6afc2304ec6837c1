// The output file: the target looked at once, the staging file made to fit
// it, and the commit that links, renames or streams it.
#include "merge/OutputFile.h"

#include "merge/MergeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace plyndra {

namespace {

/// Bytes copied at a time from a staging file.
constexpr qint64 kCopyBlock = qint64(1) << 20;

/// Permission bits of a new file, before the umask: as any program makes one.
constexpr unsigned kNewFileMode = 0666;
/// Permission bits of a staging file that is not the output: the user's only.
constexpr unsigned kPrivateMode = 0600;

#ifdef Q_OS_UNIX

/// Opens the FIFO or device at `path` for writing, or connects to the socket
/// there; -1 with errno set when it cannot.
int openStream(const QString &path, bool socket) {
    // The path in the file system's byte encoding, as both open() and the socket address need it.
    const QByteArray native = QFile::encodeName(path);
    if (!socket) {
        int descriptor;
        // Retried when a signal interrupts it; a FIFO opened this way waits until some reader
        // opens it, and O_NOCTTY keeps a terminal from becoming the process's controlling one.
        do {
            descriptor = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        } while (descriptor < 0 && errno == EINTR);
        return descriptor;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the path must leave at least one byte of sun_path free, so the
    // copied path stays zero-terminated.
    if (std::size_t(native.size()) >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // errno is saved because close() may change it, so the caller sees why connect failed.
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

#endif

} // namespace

OutputDestination OutputDestination::standardOutput() {
    // Writes go to descriptor 1 directly; the path is only the text that error messages name.
    OutputDestination destination(QStringLiteral("/dev/stdout"));
    destination.m_descriptor = 1;
    return destination;
}

OutputFile::OutputFile(const OutputDestination &destination) : m_target(destination.path()) {
    try {
        // A descriptor handed in is used as it is; any other destination is looked at once here,
        // and a FIFO, device or socket is opened now, so an unreachable target fails before
        // anything is merged. Each FileError becomes createError naming the target.
        if (destination.descriptor() >= 0) {
            m_where.kind = OutputTarget::Kind::Descriptor;
            m_where.descriptor = destination.descriptor();
        } else {
            m_where = findOutputTarget(m_target);
        }
        switch (m_where.kind) {
        case OutputTarget::Kind::Descriptor:
            m_stream = m_where.descriptor;
            break;
        case OutputTarget::Kind::Stream:
#ifdef Q_OS_UNIX
            m_stream = openStream(m_where.path, m_where.socket);
            if (m_stream < 0)
                throw FileError{systemErrorText(errno)};
            // Only a stream opened here is closed by this object; a descriptor handed in, such as
            // 1, is left open.
            m_ownsStream = true;
#endif
            break;
        case OutputTarget::Kind::NewFile:
        case OutputTarget::Kind::RegularFile:
            break;
        }
        // Every kind of target gets a staging file, streams too: the whole output is gathered
        // first, so a merge that fails writes nothing to the stream.
        m_staging = newStagingFile();
    } catch (const FileError &error) {
        throw MergeError::createError(m_target, error.cause);
    }
}

OutputFile::~OutputFile() {
#ifdef Q_OS_UNIX
    // deliverToStream sets m_stream to -1 once it has closed it, so it is never closed twice.
    if (m_ownsStream && m_stream >= 0)
        ::close(m_stream);
#endif
}

QString OutputFile::stagingFolder() const {
    switch (m_where.kind) {
    case OutputTarget::Kind::NewFile:
    case OutputTarget::Kind::RegularFile:
        return QFileInfo(m_where.path).absolutePath();
    case OutputTarget::Kind::Stream:
    case OutputTarget::Kind::Descriptor:
        break;
    }
    return QDir::tempPath();
}

std::unique_ptr<StagingFile> OutputFile::newStagingFile() const {
    switch (m_where.kind) {
    case OutputTarget::Kind::NewFile:
        return std::make_unique<StagingFile>(stagingFolder(), kNewFileMode);
    case OutputTarget::Kind::RegularFile: {
        // Made with the owner's bits alone, so that it is never readable by
        // more than the output will be, then given what the output keeps.
        auto staging = std::make_unique<StagingFile>(stagingFolder(), m_where.mode & kPrivateMode);
#ifdef Q_OS_UNIX
        // The target's owner is passed on only under effective user id 0, since giving a file
        // another owner generally needs that privilege; otherwise -1 goes in its place.
        const qint64 owner = ::geteuid() == 0 ? m_where.owner : -1;
#else
        const qint64 owner = -1;
#endif
        staging->setOwnership(owner, m_where.group, m_where.mode);
        return staging;
    }
    case OutputTarget::Kind::Stream:
    case OutputTarget::Kind::Descriptor:
        break;
    }
    // Staging for a stream or descriptor is never the output itself, so it is made readable by the
    // user alone.
    return std::make_unique<StagingFile>(stagingFolder(), kPrivateMode);
}

void OutputFile::write(const char *data, qint64 size) {
    try {
        m_staging->append(data, size);
    } catch (const FileError &error) {
        // Failures name the target, not the staging file the bytes went to.
        throw MergeError::writeError(m_target, error.cause);
    }
}

void OutputFile::startWriteBack() {
    m_staging->startWriteBack();
}

qint64 OutputFile::insertRoomAtStart(qint64 size) {
    return m_staging->insertRoomAtStart(size);
}

void OutputFile::writeAt(qint64 offset, const char *data, qint64 size) {
    try {
        m_staging->writeAt(offset, data, size);
    } catch (const FileError &error) {
        throw MergeError::writeError(m_target, error.cause);
    }
}

void OutputFile::copyInto(StagingFile &to, const StagingFile &from) const {
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (qint64 at = 0; at < from.size();) {
        const qint64 got = from.readAt(at, block.data(), block.size());
        // A read of 0 ends the copy even short of from.size(), so a staging file that shrinks
        // cannot keep the loop going.
        if (got == 0)
            break;
        to.append(block.constData(), got);
        at += got;
    }
}

void OutputFile::writeStream(const char *data, qint64 size) {
#ifdef Q_OS_UNIX
    // Partial writes are continued: if 3 MiB is asked and 1 MiB taken, the next round writes the
    // other 2 MiB from the advanced pointer.
    while (size > 0) {
        const ssize_t written = ::write(m_stream, data, std::size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A descriptor handed over non-blocking: wait until it takes more.
                pollfd ready{m_stream, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            throw FileError{systemErrorText(errno)};
        }
        data += written;
        size -= written;
    }
#else
    QFile stream;
    if (!stream.open(m_stream, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::DontCloseHandle))
        throw FileError{stream.errorString()};
    while (size > 0) {
        const qint64 written = stream.write(data, size);
        // A write of 0 counts as failure, so the loop cannot spin without progress.
        if (written <= 0)
            throw FileError{stream.errorString()};
        data += written;
        size -= written;
    }
#endif
}

void OutputFile::deliverToStream(const HeadWriter &writeHead) {
    // The head goes first and the staged body after it, the same order as in a file commit.
    if (writeHead)
        writeHead([this](const char *data, qint64 size) { writeStream(data, size); });
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (qint64 at = 0; at < m_staging->size();) {
        const qint64 got = m_staging->readAt(at, block.data(), block.size());
        if (got == 0)
            break;
        writeStream(block.constData(), got);
        at += got;
    }
#ifdef Q_OS_UNIX
    if (m_ownsStream) {
        const int stream = m_stream;
        // m_stream is cleared before close(), so the destructor does not close it again even when
        // this throws; a failing close is reported like a failed write, while EINTR is taken as
        // closed.
        m_stream = -1;
        if (::close(stream) != 0 && errno != EINTR)
            throw FileError{systemErrorText(errno)};
    }
#endif
}

void OutputFile::commit(const HeadWriter &writeHead) {
    if (m_where.kind == OutputTarget::Kind::Stream ||
        m_where.kind == OutputTarget::Kind::Descriptor) {
        try {
            deliverToStream(writeHead);
        } catch (const FileError &error) {
            throw MergeError::writeError(m_target, error.cause);
        }
        m_staging.reset();
        return;
    }
    // With a head, a fresh staging file of the same kind takes the head and then the staged body,
    // and replaces the old staging file; creating it fails as createError, filling it as
    // writeError.
    if (writeHead) {
        std::unique_ptr<StagingFile> withHead;
        try {
            withHead = newStagingFile();
        } catch (const FileError &error) {
            throw MergeError::createError(m_target, error.cause);
        }
        try {
            writeHead([&withHead](const char *data, qint64 size) { withHead->append(data, size); });
            copyInto(*withHead, *m_staging);
        } catch (const FileError &error) {
            throw MergeError::writeError(m_target, error.cause);
        }
        m_staging = std::move(withHead);
    }
    try {
        // Failing to put the file in place of the target is reported as createError, matching the
        // FileCreate kind.
        m_staging->putInPlace(m_where.path);
    } catch (const FileError &error) {
        throw MergeError::createError(m_target, error.cause);
    }
    m_staging.reset();
}

} // namespace plyndra

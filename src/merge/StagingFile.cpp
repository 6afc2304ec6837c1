// Staging files: unnamed (O_TMPFILE) where the system can, named and guarded
// elsewhere; appends and reads by offset, room made at the start in place,
// and the final link or rename onto the output's name.
#include "merge/StagingFile.h"

#include "merge/StrayFileGuard.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include "merge/FileSystem.h"

#include <filesystem>
#include <system_error>
#endif

namespace plyndra {

namespace {

std::atomic<bool> g_unnamedFilesAllowed{true};

/// A fresh hidden name in `folder`: short, so that it fits wherever the
/// output's own name does.
QString hiddenName(const QString &folder) {
    return folder + QStringLiteral("/.plyndra-%1.tmp")
                        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

constexpr int kNameAttempts = 64;

} // namespace

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void StagingFile::setUnnamedFilesAllowed(bool allowed) {
    g_unnamedFilesAllowed.store(allowed);
}

#ifdef Q_OS_UNIX

namespace {

[[noreturn]] void fail(int error) {
    throw FileError{systemErrorText(error)};
}

/// The path through which the system names an open descriptor.
QByteArray descriptorPath(int descriptor) {
    return "/proc/self/fd/" + QByteArray::number(descriptor);
}

} // namespace

StagingFile::StagingFile(const QString &folder, unsigned mode) : m_folder(folder) {
    const QByteArray nativeFolder = QFile::encodeName(folder);
#ifdef O_TMPFILE
    if (g_unnamedFilesAllowed.load()) {
        m_descriptor =
            ::open(nativeFolder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode));
        if (m_descriptor >= 0) {
            // It is linked through /proc when complete; without /proc it
            // could not be, so a named file is made instead.
            if (::access(descriptorPath(m_descriptor).constData(), F_OK) == 0) {
                m_unnamed = true;
                return;
            }
            ::close(m_descriptor);
            m_descriptor = -1;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            // EOPNOTSUPP: the file system has no unnamed files; EISDIR and
            // EINVAL: the kernel or C library does not know O_TMPFILE.
            fail(errno);
        }
    }
#endif
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(hiddenName(folder));
        // Guarded before it exists: an interrupt right after open() must find it.
        auto guard = std::make_unique<StrayFileGuard>(name);
        m_descriptor =
            ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode_t(mode));
        if (m_descriptor >= 0) {
            m_name = name;
            m_guard = std::move(guard);
            return;
        }
        if (errno != EEXIST)
            fail(errno);
    }
    fail(EEXIST);
}

StagingFile::~StagingFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_name.isEmpty())
        ::unlink(m_name.constData());
}

void StagingFile::setOwnership(qint64 owner, qint64 group, unsigned mode) {
    // A refused owner or group is no failure: the file stays the merger's.
    // The group alone may still be allowed where owner and group are not.
    if (::fchown(m_descriptor, uid_t(owner), gid_t(group)) != 0 && owner != -1 &&
        ::fchown(m_descriptor, uid_t(-1), gid_t(group)) != 0) {
        // Neither: the file keeps the merger's owner and group.
    }
    if (::fchmod(m_descriptor, mode_t(mode)) != 0) {
        // The file keeps the bits it was made with, which are never wider.
    }
}

void StagingFile::append(const char *data, qint64 size) {
    writeAt(m_size, data, size);
}

void StagingFile::writeAt(qint64 offset, const char *data, qint64 size) {
    // A write can stop short without an error (the file reached its size
    // limit, the disk filled up); the next one then fails and tells why.
    while (size > 0) {
        const ssize_t written = ::pwrite(m_descriptor, data, std::size_t(size), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (written == 0)
            fail(EIO);
        data += written;
        size -= written;
        offset += written;
        m_size = std::max(m_size, offset);
    }
}

void StagingFile::startWriteBack() {
#ifdef Q_OS_LINUX
    if (m_size > m_writtenBack) {
        ::sync_file_range(m_descriptor, off_t(m_writtenBack), off_t(m_size - m_writtenBack),
                          SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_size;
    }
#endif
}

qint64 StagingFile::readAt(qint64 offset, char *into, qint64 size) const {
    qint64 done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(m_descriptor, into + done, std::size_t(size - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

qint64 StagingFile::insertRoomAtStart(qint64 size) {
#if defined(Q_OS_LINUX) && defined(FALLOC_FL_INSERT_RANGE)
    struct stat status {};
    if (m_size == 0 || ::fstat(m_descriptor, &status) != 0)
        return 0;
    const qint64 block = status.st_blksize > 0 ? status.st_blksize : 4096;
    const qint64 room = (size + block - 1) / block * block;
    if (::fallocate(m_descriptor, FALLOC_FL_INSERT_RANGE, 0, off_t(room)) != 0)
        return 0;
    m_size += room;
    return room;
#else
    Q_UNUSED(size);
    return 0;
#endif
}

void StagingFile::putInPlace(const QString &path) {
    const QByteArray target = QFile::encodeName(path);
    if (m_unnamed) {
        const QByteArray self = descriptorPath(m_descriptor);
        // Nothing there: the file appears under its name in one step.
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            ::close(m_descriptor);
            m_descriptor = -1;
            return;
        }
        if (errno != EEXIST)
            fail(errno);
        // Something there: a hidden name first, guarded for the moment until
        // the rename puts the file in place of the entry.
        for (int attempt = 0;; ++attempt) {
            if (attempt == kNameAttempts)
                fail(EEXIST);
            const QByteArray name = QFile::encodeName(hiddenName(m_folder));
            auto guard = std::make_unique<StrayFileGuard>(name);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                m_guard = std::move(guard);
                break;
            }
            if (errno != EEXIST)
                fail(errno);
        }
    }
    if (::rename(m_name.constData(), target.constData()) != 0)
        fail(errno); // the destructor removes the named file
    m_name.clear();
    m_guard.reset();
    ::close(m_descriptor);
    m_descriptor = -1;
}

#else

// Other systems: a hidden named file through QFile, renamed over the output.
StagingFile::StagingFile(const QString &folder, unsigned) : m_folder(folder) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        m_file.setFileName(hiddenName(folder));
        if (m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            return;
        if (!m_file.exists())
            break;
    }
    throw FileError{m_file.errorString()};
}

StagingFile::~StagingFile() {
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    m_file.remove();
}

void StagingFile::setOwnership(qint64, qint64, unsigned) {}

void StagingFile::append(const char *data, qint64 size) {
    writeAt(m_size, data, size);
}

void StagingFile::writeAt(qint64 offset, const char *data, qint64 size) {
    if (!m_file.seek(offset))
        throw FileError{m_file.errorString()};
    while (size > 0) {
        const qint64 written = m_file.write(data, size);
        if (written <= 0)
            throw FileError{m_file.errorString()};
        data += written;
        size -= written;
        offset += written;
        m_size = std::max(m_size, offset);
    }
}

qint64 StagingFile::readAt(qint64 offset, char *into, qint64 size) const {
    auto &file = const_cast<QFile &>(m_file);
    if (!file.seek(offset))
        throw FileError{file.errorString()};
    const qint64 got = file.read(into, size);
    if (got < 0)
        throw FileError{file.errorString()};
    return got;
}

void StagingFile::startWriteBack() {}

qint64 StagingFile::insertRoomAtStart(qint64) {
    return 0;
}

void StagingFile::putInPlace(const QString &path) {
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        throw FileError{m_file.errorString()};
    std::error_code ec;
    std::filesystem::rename(nativePath(m_file.fileName()), nativePath(path), ec);
    if (ec)
        throw FileError{QString::fromStdString(ec.message())};
    m_file.setFileName(QString());
}

#endif

} // namespace plyndra

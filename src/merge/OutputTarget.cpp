// The output path rules: the walk along symbolic links with the sticky-folder
// check, and what each kind of entry at the end of it means for the merge.
#include "merge/OutputTarget.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace plyndra {

#ifdef Q_OS_UNIX

namespace {

/// As many links as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

[[noreturn]] void fail(int error) {
    throw FileError{systemErrorText(error)};
}

QByteArray folderOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

/// True when `folder` is sticky and anyone may write it, like /tmp.
bool isSharedFolder(const struct stat &folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

/// The kernel's rule for a link in a sticky world-writable folder: followed
/// only when it belongs to the folder's owner or to the one following it.
void checkLinkMayBeFollowed(const QByteArray &link, const struct stat &linkStatus) {
    struct stat folder {};
    if (::stat(folderOf(link).constData(), &folder) != 0 || !isSharedFolder(folder))
        return;
    if (linkStatus.st_uid == folder.st_uid || linkStatus.st_uid == ::geteuid())
        return;
    throw FileError{QStringLiteral("The symbolic link belongs to another user of a shared "
                                   "folder and is not followed")};
}

/// A sticky folder lets only the owner of an entry (or of the folder) replace
/// it: refused now rather than after the whole merge.
void checkEntryMayBeReplaced(const QByteArray &path, const struct stat &entry) {
    struct stat folder {};
    const uid_t user = ::geteuid();
    if (user == 0 || entry.st_uid == user || ::stat(folderOf(path).constData(), &folder) != 0)
        return;
    if ((folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user)
        fail(EPERM);
}

/// The descriptor a link stands for when it is one of the program's own
/// (an entry of /proc/<this process>/fd, also reached as /proc/self/fd or
/// /dev/fd); -1 otherwise.
int ownDescriptorOf(const QByteArray &link) {
    char folder[PATH_MAX];
    if (::realpath(folderOf(link).constData(), folder) == nullptr)
        return -1;
    if (QByteArray(folder) != "/proc/" + QByteArray::number(::getpid()) + "/fd")
        return -1;
    bool number = false;
    const int descriptor = link.mid(link.lastIndexOf('/') + 1).toInt(&number);
    return number && descriptor >= 0 ? descriptor : -1;
}

QByteArray linkText(const QByteArray &link) {
    QByteArray text(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink(link.constData(), text.data(), std::size_t(text.size()));
        if (n < 0)
            fail(errno);
        if (n < text.size()) {
            text.resize(n);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

OutputTarget writableDescriptor(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        fail(EBADF);
    OutputTarget target;
    target.kind = OutputTarget::Kind::Descriptor;
    target.descriptor = descriptor;
    return target;
}

} // namespace

OutputTarget findOutputTarget(const QString &path) {
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + u'/' + path;
    const QByteArray given = QFile::encodeName(absolute);
    QByteArray current = given;
    for (int hop = 0;; ++hop) {
        struct stat entry {};
        if (::lstat(current.constData(), &entry) != 0) {
            OutputTarget target;
            struct stat through {};
            if (hop > 0 && ::stat(given.constData(), &through) == 0) {
                // The system follows a link whose text names no file (a
                // descriptor of another process): write into what it reaches.
                if (S_ISDIR(through.st_mode))
                    fail(EISDIR);
                target.kind = OutputTarget::Kind::Stream;
                target.path = absolute;
                return target;
            }
            // Nothing there, or a dangling link: that link itself is replaced.
            if (hop > 0 && ::lstat(given.constData(), &through) == 0)
                checkEntryMayBeReplaced(given, through);
            target.path = absolute;
            return target;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (hop == kMaxLinkHops)
                fail(ELOOP);
            checkLinkMayBeFollowed(current, entry);
            if (const int descriptor = ownDescriptorOf(current); descriptor >= 0)
                return writableDescriptor(descriptor);
            QByteArray next = linkText(current);
            if (!next.startsWith('/'))
                next = folderOf(current) + '/' + next;
            current = next;
            continue;
        }
        OutputTarget target;
        target.path = QFile::decodeName(current);
        if (S_ISREG(entry.st_mode)) {
            if (::faccessat(AT_FDCWD, current.constData(), W_OK, AT_EACCESS) != 0)
                fail(errno);
            checkEntryMayBeReplaced(current, entry);
            target.kind = OutputTarget::Kind::RegularFile;
            target.mode = entry.st_mode & 0777;
            target.owner = entry.st_uid;
            target.group = entry.st_gid;
        } else if (S_ISFIFO(entry.st_mode) || S_ISCHR(entry.st_mode) || S_ISSOCK(entry.st_mode)) {
            target.kind = OutputTarget::Kind::Stream;
            target.socket = S_ISSOCK(entry.st_mode);
        } else if (S_ISDIR(entry.st_mode)) {
            fail(EISDIR);
        } else {
            throw FileError{QStringLiteral("Is a block device")};
        }
        return target;
    }
}

#else

// Other systems: a regular file or nothing; the rename replaces a file.
OutputTarget findOutputTarget(const QString &path) {
    const QFileInfo info(path);
    OutputTarget target;
    target.path = info.absoluteFilePath();
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target.path = info.canonicalFilePath();
    const QFileInfo final(target.path);
    if (final.isDir())
        throw FileError{QStringLiteral("Is a directory")};
    if (final.exists()) {
        if (!final.isWritable())
            throw FileError{QStringLiteral("Permission denied")};
        target.kind = OutputTarget::Kind::RegularFile;
    }
    return target;
}

#endif

} // namespace plyndra

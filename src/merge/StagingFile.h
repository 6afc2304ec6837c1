#pragma once
// The file a merge's output is written to until it is complete. It is made in
// the output's folder (so that it can become the output without a copy) or,
// for an output that is written into as a stream, in the temporary folder.
//
// On Linux it has no name at all (O_TMPFILE) until putInPlace() links it
// under the output's name, so a merge that is killed, even by SIGKILL, leaves
// nothing behind. Where the file system refuses unnamed files, it gets a
// short hidden name (".plyndra-<random>.tmp", short so that a long output
// name never makes it too long) that a StrayFileGuard removes when the
// program is interrupted.

#include <QByteArray>
#include <QString>

#include <memory>

#ifndef Q_OS_UNIX
#include <QFile>
#endif

namespace plyndra {

class StrayFileGuard;

/// A failed file-system call: the system's text for what went wrong.
struct FileError {
    QString cause;
};

class StagingFile {
public:
    /// Creates an empty file in `folder` with the permission bits `mode`
    /// (less the umask). Throws FileError when it cannot.
    StagingFile(const QString &folder, unsigned mode);
    /// Closes the file; one that was never put in place is gone with it.
    ~StagingFile();
    StagingFile(const StagingFile &) = delete;
    StagingFile &operator=(const StagingFile &) = delete;

    /// True when the file has no name (it needs none removed after a crash).
    bool isUnnamed() const { return m_unnamed; }
    /// How many bytes the file holds.
    qint64 size() const { return m_size; }

    /// Gives the file an owner and a group (-1: keep), where the system
    /// permits, and then the permission bits `mode` (after the owner, since
    /// changing the owner may clear some bits).
    void setOwnership(qint64 owner, qint64 group, unsigned mode);

    /// Appends `size` bytes. Throws FileError when not all of them could be
    /// written (disk full, file too large, I/O error).
    void append(const char *data, qint64 size);
    /// Overwrites bytes at `offset` (within the file). Throws FileError.
    void writeAt(qint64 offset, const char *data, qint64 size);
    /// Starts writing what was appended since the last call out to the
    /// disk, without waiting for it (Linux sync_file_range; nothing
    /// elsewhere). Advice only: nothing fails.
    void startWriteBack();
    /// Reads up to `size` bytes at `offset`; fewer only at the end of the
    /// file. Throws FileError.
    qint64 readAt(qint64 offset, char *into, qint64 size) const;

    /// Shifts the whole content up by at least `size` bytes without copying
    /// it, making room at the start (zero bytes until overwritten): whole
    /// file-system blocks are inserted (Linux FALLOC_FL_INSERT_RANGE, on ext4
    /// and XFS). Returns the room made, or 0 when the file system cannot do
    /// it or the file is empty (nothing changed then).
    qint64 insertRoomAtStart(qint64 size);

    /// Gives the complete file the name `path` (in the folder it was made
    /// in), replacing whatever entry has that name; the file is closed.
    /// Throws FileError when it cannot; `path` is then as it was.
    void putInPlace(const QString &path);

    /// Tests only: make every new staging file a named one, as on a file
    /// system that refuses unnamed files.
    static void setUnnamedFilesAllowed(bool allowed);

private:
    QString m_folder;
    bool m_unnamed = false;
    qint64 m_size = 0;
    qint64 m_writtenBack = 0; ///< bytes whose write-back was started
#ifdef Q_OS_UNIX
    int m_descriptor = -1;
    QByteArray m_name; ///< the hidden name of a named file, until it is put in place
    std::unique_ptr<StrayFileGuard> m_guard;
#else
    QFile m_file;
#endif
};

/// The system's text for the error number `error`.
QString systemErrorText(int error);

} // namespace plyndra

#pragma once
// The output of a merge, written safely: all bytes go to a temporary file in
// the output folder, which replaces the target only when the merge commits.
// A symbolic link at the target stays a link and the file it names is
// replaced (a dangling link is replaced itself). A replaced file's permission
// bits carry over to the new one.
//
// QSaveFile does the same, but it is no use here: its temporary file is named
// after the target with a suffix, so a target name near the file system's
// limit cannot get one, where ours is short; and it keeps the temporary's
// path to itself, where the rich-text merge needs it to read the body back
// or to insert the header into that very file and commit it as the output.

#include <QFile>
#include <QString>

namespace plyndra {

class OutputFile {
public:
    /// Creates an empty temporary file, hidden and with a short name, in the
    /// folder of `targetPath` (of the file a symbolic link at `targetPath`
    /// points to), with the permission bits of an existing target. Throws
    /// MergeError::createError for the target when the folder is missing or
    /// not writable, or when the target names a folder.
    explicit OutputFile(const QString &targetPath);
    /// Removes the temporary file unless commit() succeeded; the target stays
    /// as it was.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    /// Appends `size` bytes; throws MergeError::writeError when not all of
    /// them could be written (disk full, file too large, I/O error).
    void write(const char *data, qint64 size);
    void write(const QByteArray &bytes) { write(bytes.constData(), bytes.size()); }

    /// Starts writing what was written so far out to the disk, without
    /// waiting for it (Linux; nothing elsewhere). Inserting room before the
    /// bytes later (see RtfSink) waits for all of them to be on the disk;
    /// started early, that work is mostly done by then.
    void startWriteBack();

    /// Closes the temporary file and renames it over the target. Throws
    /// MergeError::writeError when closing fails and MergeError::createError
    /// when the rename fails; either way the target is unchanged.
    void commit();

    /// The temporary file's path (empty after commit).
    const QString &temporaryPath() const { return m_temporary; }

private:
    QString m_target;    ///< as given, for messages
    QString m_finalPath; ///< where the rename goes (a symbolic link resolved)
    QString m_temporary;
    QFile m_file;
    qint64 m_written = 0;     ///< bytes written
    qint64 m_writtenBack = 0; ///< bytes whose write-back was started
};

} // namespace plyndra

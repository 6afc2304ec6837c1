#pragma once
// The output of a merge, written safely: all bytes go to a temporary file in
// the output folder, which replaces the target only when the merge commits.

#include <QFile>
#include <QString>

namespace plyndra::merge {

class OutputFile {
public:
    /// Creates an empty temporary file in the folder of `targetPath` (of the
    /// file a symbolic link at `targetPath` points to). Throws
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

    /// Closes the temporary file and renames it over the target. Throws
    /// MergeError::writeError when closing fails and MergeError::createError
    /// when the rename fails; either way the target is unchanged.
    void commit();

    /// The path the output is committed to.
    const QString &targetPath() const { return m_target; }
    /// The temporary file's path (empty after commit).
    const QString &temporaryPath() const { return m_temporary; }

private:
    QString m_target;    ///< as given, for messages
    QString m_finalPath; ///< where the rename goes (a symbolic link resolved)
    QString m_temporary;
    QFile m_file;
};

} // namespace plyndra::merge

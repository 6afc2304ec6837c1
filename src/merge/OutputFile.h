#pragma once
// The output of a merge, written safely: every byte goes to a staging file
// (StagingFile: unnamed until complete where the system allows), which takes
// the place of the target only when the merge commits. What stands at the
// target decides the rest (OutputTarget): a new file or a replaced regular
// file is the staging file itself, put in place with the replaced file's
// permission bits, group and, for root, owner; a FIFO, device, socket or the
// program's own standard output is written into, once, with the complete
// output, so that a failed merge sends nothing there either.
//
// QSaveFile does the same for regular files, but it is no use here: its
// temporary file is named after the target with a suffix, so a target name
// near the file system's limit cannot get one; it always has a name, so a
// killed program leaves it behind; and it writes into anything that is not a
// regular file as it goes.

#include "merge/OutputTarget.h"
#include "merge/StagingFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace plyndra {

/// Where a merge writes: a path, or a descriptor the program was started
/// with (its standard output).
class OutputDestination {
public:
    /// The file at `path`; the usual destination, so a path converts.
    OutputDestination(QString path) : m_path(std::move(path)) {}
    /// The program's standard output, named "/dev/stdout" in messages.
    static OutputDestination standardOutput();

    /// The path as given, as messages show it.
    const QString &path() const { return m_path; }
    /// The descriptor to write into, or -1 for a path.
    int descriptor() const { return m_descriptor; }

private:
    QString m_path;
    int m_descriptor = -1;
};

class OutputFile {
public:
    /// Looks at what stands at the destination, opens a stream that is
    /// written into, and creates the empty staging file. Throws
    /// MergeError::createError for the target when that is refused (see
    /// OutputTarget) or fails: the folder missing or not writable, the
    /// stream not opened.
    explicit OutputFile(const OutputDestination &destination);
    /// Closes what is open; the staging file is gone unless commit()
    /// succeeded, and the target is as it was.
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

    /// Makes room of at least `size` bytes before everything written so far
    /// without copying it (StagingFile::insertRoomAtStart); its size, or 0
    /// when the file system cannot.
    qint64 insertRoomAtStart(qint64 size);
    /// Overwrites bytes at `offset` (room made before, say). Throws
    /// MergeError::writeError.
    void writeAt(qint64 offset, const char *data, qint64 size);

    /// The folder the staging files are made in: the target's, or the
    /// temporary folder for a stream (other temporary files of the merge
    /// belong there too).
    QString stagingFolder() const;

    /// Takes the bytes given to it, in order.
    using ByteWriter = std::function<void(const char *data, qint64 size)>;
    /// Writes the head of the output into the writer it is given.
    using HeadWriter = std::function<void(const ByteWriter &write)>;

    /// Completes the output with what `writeHead` writes before everything
    /// written so far (into a second staging file, the first copied after
    /// it), and puts it in place of the target, or writes it into the
    /// stream. Throws MergeError::writeError when writing fails and
    /// MergeError::createError when the output cannot be put in place;
    /// either way a target file is unchanged. What `writeHead` itself throws
    /// passes through.
    void commit(const HeadWriter &writeHead = {});

private:
    std::unique_ptr<StagingFile> newStagingFile() const;
    void copyInto(StagingFile &to, const StagingFile &from) const;
    void writeStream(const char *data, qint64 size);
    void deliverToStream(const HeadWriter &writeHead);

    QString m_target; ///< as given, for messages
    OutputTarget m_where;
    int m_stream = -1;         ///< the descriptor written into, for a stream or descriptor
    bool m_ownsStream = false; ///< opened here, so closed here
    std::unique_ptr<StagingFile> m_staging;
};

} // namespace plyndra

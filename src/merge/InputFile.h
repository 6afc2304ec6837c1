#pragma once
// One input of a merge, open for reading, its bytes read ahead by the merge's
// InputPrefetcher. Every read counts towards the merge's progress, which may
// cancel the merge there.

#include "merge/InputPrefetcher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace plyndra {

class MergeProgress;

class InputFile {
public:
    /// The file at `path`, the one `source` has just moved on to; throws
    /// MergeError::openError when it could not be opened. Every read is
    /// counted in `progress` (if any). The merge frame opens only regular
    /// files: a FIFO or device would block or never end.
    InputFile(const QString &path, InputPrefetcher &source, MergeProgress *progress = nullptr);
    /// What was not read of the file is not read ahead any further.
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const QString &path() const { return m_path; }

    /// Reads the next `size` bytes into `into`, fewer only at the end of the
    /// file; returns how many (0 at the end). Throws MergeError::readError
    /// when reading fails, and MergeCancelled when the merge is cancelled.
    std::int64_t read(char *into, std::int64_t size);
    /// The next bytes of the file as they were read ahead, left where they
    /// are: valid until the next call of read(), peek() or takeChunk(); empty
    /// at the end. peek() leaves them to be read, takeChunk() takes them.
    /// Both throw as read() does (peek() never for cancelling).
    QByteArrayView peek();
    QByteArrayView takeChunk();

private:
    /// Makes the next piece the current one when the current is read; false
    /// at the end of the file.
    bool havePiece();

    QString m_path;
    InputPrefetcher &m_source;
    MergeProgress *m_progress;
    QByteArray m_bytes; ///< the piece being read
    qsizetype m_at = 0; ///< how much of it was read
    bool m_ended = false;
};

} // namespace plyndra

#pragma once
// One input of a merge, opened for reading. Every read counts towards the
// merge's progress, which may cancel the merge there.

#include <QString>

#include <cstdint>
#include <memory>

class QFile;

namespace plyndra {

class MergeProgress;

class InputFile {
public:
    /// Opens `path`; throws MergeError::openError when it cannot be read.
    /// Every read is counted in `progress` (if any). The merge frame opens
    /// only regular files: a FIFO or device would block or never end.
    explicit InputFile(const QString &path, MergeProgress *progress = nullptr);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const QString &path() const { return m_path; }

    /// Reads the next `size` bytes into `into`, fewer only at the end of the
    /// file; returns how many (0 at the end). Throws MergeError::readError
    /// when reading fails, and MergeCancelled when the merge is cancelled.
    std::int64_t read(char *into, std::int64_t size);

private:
    QString m_path;
    std::unique_ptr<QFile> m_file;
    MergeProgress *m_progress;
};

} // namespace plyndra

#pragma once
// How far a running merge has come, and how it is cancelled. No widgets: the
// window turns the figures into a dialog, and the merges only count.
//
// The frame reports files (start, finishFile); InputFile::read reports bytes
// (addBytes). After every report the owner's changed() runs, and it may end
// the merge by throwing MergeCancelled.

#include <cstdint>
#include <exception>

namespace plyndra {

/// Ends a merge that the user cancelled. It passes through the merges like an
/// error, so the output is not written and an existing file stays as it was,
/// but it is no error: nothing is reported.
class MergeCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "merge cancelled"; }
};

class MergeProgress {
public:
    virtual ~MergeProgress() = default;

    /// Rows finished (taken or skipped) and rows in all.
    std::int64_t filesDone() const { return m_filesDone; }
    std::int64_t fileCount() const { return m_fileCount; }
    /// Bytes read from the inputs so far, and the inputs' sizes when the
    /// merge started (a file that grows meanwhile may take bytesRead past it).
    std::int64_t bytesRead() const { return m_bytesRead; }
    std::int64_t byteCount() const { return m_byteCount; }

    /// The merge starts over `files` rows whose files hold `bytes` bytes.
    void start(std::int64_t files, std::int64_t bytes);
    void finishFile();
    void addBytes(std::int64_t bytes);

protected:
    /// Runs after every report; throws MergeCancelled to end the merge.
    virtual void changed() = 0;

private:
    std::int64_t m_filesDone = 0;
    std::int64_t m_fileCount = 0;
    std::int64_t m_bytesRead = 0;
    std::int64_t m_byteCount = 0;
};

} // namespace plyndra

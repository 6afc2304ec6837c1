#pragma once
// An append-only store of bytes, held in memory up to a limit and in an
// unnamed temporary file beyond it. The merged header tables grow with every
// input that brings tables of its own; in these they cost the merge a few
// megabytes of memory whatever their size.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QTemporaryFile;

namespace plyndra {

/// The temporary file of a SpillBuffer could not be made, written or read
/// (the folder is not writable, the disk is full).
class SpillError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SpillBuffer {
public:
    using ByteSink = std::function<void(const char *data, qsizetype size)>;

    /// Bytes kept in memory before they go to a file.
    static constexpr qsizetype kMemoryLimit = qsizetype(1) << 20;

    /// The file, when one is needed, goes to `folder` (the system's temporary
    /// folder when empty or when no file can be made there); it has no name
    /// where the system allows (Linux), so that nothing is left behind even
    /// when the program is killed, and is removed with the buffer otherwise.
    explicit SpillBuffer(QString folder = {}, qsizetype memoryLimit = kMemoryLimit);
    ~SpillBuffer();
    SpillBuffer(const SpillBuffer &) = delete;
    SpillBuffer &operator=(const SpillBuffer &) = delete;

    /// Throws SpillError when the bytes cannot be written to the file.
    void append(const char *data, qsizetype size);
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    /// True once the bytes went to a file.
    bool spilled() const { return m_file != nullptr; }

    /// The `size` bytes at `offset`. Throws SpillError when the file cannot
    /// be read.
    QByteArray read(qint64 offset, qsizetype size) const;

    /// Hands every byte appended so far to `into`, in order, in pieces of at
    /// most `piece` bytes. Throws SpillError when the file cannot be read.
    void writeTo(const ByteSink &into, qsizetype piece = kMemoryLimit) const {
        writeTo(into, 0, m_size, piece);
    }
    /// The same for the `size` bytes at `offset`.
    void writeTo(const ByteSink &into, qint64 offset, qint64 size,
                 qsizetype piece = kMemoryLimit) const;

private:
    void spill();

    QString m_folder;
    qsizetype m_memoryLimit;
    QByteArray m_memory;
    qint64 m_size = 0;
    std::unique_ptr<QFile> m_file;
};

} // namespace plyndra

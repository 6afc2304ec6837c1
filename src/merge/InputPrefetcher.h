#pragma once
// Reading ahead: a thread opens the rows' files in order and reads them into a
// bounded queue while the merge works on earlier ones, so that the reads and
// their system calls run on another processor. The merge sees what it would
// have seen reading the files itself: the same bytes, each file's open or
// read error where it would have met it, and its progress counted as it takes
// the bytes (InputFile does that). The thread ends with the prefetcher.

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace plyndra {

class InputPrefetcher {
public:
    /// Bytes read ahead at most (the queue's bound).
    static constexpr qint64 kDefaultBudget = qint64(8) << 20;

    /// Starts reading `paths` in order.
    explicit InputPrefetcher(std::vector<QString> paths, qint64 budget = kDefaultBudget);
    /// Stops the thread and waits for it.
    ~InputPrefetcher();
    InputPrefetcher(const InputPrefetcher &) = delete;
    InputPrefetcher &operator=(const InputPrefetcher &) = delete;

    /// Moves on to the next path: empty when it names a regular file, else
    /// why it is not one (notRegularFileCause: it is skipped, as the merge
    /// skips such rows). Waits for the thread.
    QString nextNotRegularFileCause();

    /// What the reads of the current file come to, in order.
    struct Piece {
        enum class Kind {
            Opened,    ///< the file is open; `error` is empty
            OpenError, ///< it could not be opened: `error` says why
            Bytes,     ///< the next bytes of the file
            End,       ///< no more bytes
            ReadError, ///< reading failed: `error` says why
        };
        Kind kind = Kind::End;
        QByteArray bytes;
        QString error;
    };
    /// The next piece of the current file. Waits for the thread.
    Piece nextPiece();
    /// The rest of the current file is not wanted: the thread stops reading
    /// it, and its pieces are dropped.
    void skipRest();

private:
    struct Item {
        qint64 file = 0;         ///< index into m_paths
        QString notRegularCause; ///< empty for a regular file
        Piece piece;
        std::exception_ptr failure; ///< what ended the thread, rethrown to the merge
    };
    void run();
    void readFile(qint64 file);
    /// Queues `item`, waiting while the queue is full; false when stopping.
    bool put(Item item);
    Item take();

    const std::vector<QString> m_paths;
    const qint64 m_budget;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    qint64 m_queuedBytes = 0;
    qint64 m_skipFile = -1; ///< the file whose rest is not wanted
    bool m_stopping = false;
    bool m_readerWaiting = false; ///< the thread waits for room in the queue
    qint64 m_waitingBytes = 0;    ///< the size of the piece it waits to queue
    /// The thread waits for room and there is room enough to wake it for
    /// (called with m_mutex held).
    bool readerMayGoOn() const;

    qint64 m_current = -1; ///< the file the merge is at (its own thread's)
    bool m_currentDone = true;

    std::thread m_thread; ///< last: started when everything else is ready
};

} // namespace plyndra

#pragma once
// Writing behind: the bytes handed to write() are copied into a bounded queue
// and written by a thread of their own, so that the system calls of the
// output run on another processor while the merge goes on. The first error of
// a write is not lost: the next write() or finish() throws it, and nothing is
// written after it. The thread ends with the writer.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace plyndra {

class BackgroundWriter {
public:
    using WriteFn = std::function<void(const char *data, qint64 size)>;

    /// Bytes waiting to be written at most.
    static constexpr qint64 kDefaultBudget = qint64(4) << 20;

    /// Hands the bytes to `write` on the thread, in order.
    explicit BackgroundWriter(WriteFn write, qint64 budget = kDefaultBudget);
    /// Stops the thread and waits for it; bytes not written yet are dropped
    /// (a merge that did not finish leaves its output anyway).
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    /// Queues a copy of the bytes, waiting while the queue is full; throws
    /// what a write on the thread threw.
    void write(const char *data, qint64 size);
    /// Waits until every byte is written; throws what a write threw.
    void finish();

private:
    void run();
    void throwFailure();

    WriteFn m_write;
    const qint64 m_budget;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_writing = false; ///< the thread is writing a block it took
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::thread m_thread; ///< last: started when everything else is ready
};

} // namespace plyndra

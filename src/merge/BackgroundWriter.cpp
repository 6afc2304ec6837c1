// The write-behind thread and its queue.

#include "merge/BackgroundWriter.h"

#include <algorithm>

namespace plyndra {

// A budget of 0 or less becomes 1. The thread is started last, as m_thread is the last member, so
// run() finds the mutex and queue built.
BackgroundWriter::BackgroundWriter(WriteFn write, qint64 budget)
    : m_write(std::move(write)), m_budget(std::max<qint64>(budget, 1)),
      m_thread([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so run()'s wait predicate cannot miss it. run() returns on it even
        // with blocks queued, and join waits for a write already under way.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundWriter::write(const char *data, qint64 size) {
    if (size <= 0)
        return;
    // The copy is made before locking, so copying does not hold up the thread.
    QByteArray block(data, static_cast<qsizetype>(size));
    std::unique_lock lock(m_mutex);
    // A block larger than the budget still goes through, alone.
    m_changed.wait(
        lock, [&] { return m_failure || m_queue.empty() || m_queuedBytes + size <= m_budget; });
    throwFailure();
    m_queuedBytes += size;
    m_queue.push_back(std::move(block));
    m_changed.notify_all();
}

void BackgroundWriter::finish() {
    std::unique_lock lock(m_mutex);
    // The thread pops a block before writing it, so an empty queue alone would return while the
    // last block is still inside m_write; m_writing covers that.
    m_changed.wait(lock, [&] { return m_failure || (m_queue.empty() && !m_writing); });
    throwFailure();
}

void BackgroundWriter::throwFailure() {
    if (m_failure)
        std::rethrow_exception(m_failure);
}

void BackgroundWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        QByteArray block = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        // Unlocked during the write so write() can keep queueing meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            m_write(block.constData(), block.size());
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_writing = false;
        // Bytes leave the count only after the write, so the budget also counts the block being
        // written.
        m_queuedBytes -= block.size();
        if (failure) {
            m_failure = failure;
            // Later blocks are dropped; the thread ends, and any write() or finish() woken here or
            // called later throws the failure.
            m_queue.clear();
            m_queuedBytes = 0;
        }
        m_changed.notify_all();
        if (m_failure)
            return;
    }
}

} // namespace plyndra

// The read-ahead thread and the queue between it and the merge.

#include "merge/InputPrefetcher.h"

#include "merge/FileSystem.h"

#include <QFile>

#include <algorithm>

namespace plyndra {

namespace {

/// Bytes read at once: a small file is read in one piece of its size.
constexpr qint64 kPieceSize = qint64(1) << 20;
/// Pieces queued at most, whatever their size (rows that name no file make
/// pieces of no bytes).
constexpr std::size_t kMaxQueued = 4096;

} // namespace

InputPrefetcher::InputPrefetcher(std::vector<QString> paths, qint64 budget)
    : m_paths(std::move(paths)), m_budget(std::max<qint64>(budget, 1)),
      m_thread([this] { run(); }) {}

InputPrefetcher::~InputPrefetcher() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void InputPrefetcher::run() {
    try {
        for (qint64 file = 0; file < static_cast<qint64>(m_paths.size()); ++file) {
            if (QString cause = notRegularFileCause(m_paths[static_cast<std::size_t>(file)]);
                !cause.isEmpty()) {
                if (!put(Item{file, std::move(cause), {}, {}}))
                    return;
                continue;
            }
            readFile(file);
        }
    } catch (...) {
        // Out of memory, most likely: the merge meets it where it would have.
        Item failed;
        failed.file = static_cast<qint64>(m_paths.size());
        failed.failure = std::current_exception();
        put(std::move(failed));
    }
}

void InputPrefetcher::readFile(qint64 file) {
    QFile input(m_paths[static_cast<std::size_t>(file)]);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        put(Item{file, {}, Piece{Piece::Kind::OpenError, {}, input.errorString()}, {}});
        return;
    }
    if (!put(Item{file, {}, Piece{Piece::Kind::Opened, {}, {}}, {}}))
        return;
    // The first read asks for one byte more than the file holds: a file that
    // does not grow meanwhile is then read whole at once.
    qint64 size = std::clamp<qint64>(input.size() + 1, 1, kPieceSize);
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_skipFile == file || m_stopping)
                return;
        }
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        const qint64 got = input.read(bytes.data(), size);
        if (got < 0) {
            put(Item{file, {}, Piece{Piece::Kind::ReadError, {}, input.errorString()}, {}});
            return;
        }
        if (got == 0) {
            put(Item{file, {}, Piece{Piece::Kind::End, {}, {}}, {}});
            return;
        }
        bytes.resize(static_cast<qsizetype>(got));
        if (!put(Item{file, {}, Piece{Piece::Kind::Bytes, std::move(bytes), {}}, {}}))
            return;
        size = kPieceSize;
    }
}

bool InputPrefetcher::put(Item item) {
    std::unique_lock lock(m_mutex);
    const qint64 bytes = item.piece.bytes.size();
    // One piece larger than the budget still goes through, alone. A full
    // queue is filled again once the merge has taken half of it, not piece
    // by piece: the threads do not wake each other for every piece.
    if (!m_queue.empty() && (m_queue.size() >= kMaxQueued || m_queuedBytes + bytes > m_budget)) {
        m_readerWaiting = true;
        m_waitingBytes = bytes;
        m_changed.wait(lock, [&] { return m_stopping || readerMayGoOn(); });
        m_readerWaiting = false;
    }
    if (m_stopping)
        return false;
    const bool wasEmpty = m_queue.empty();
    m_queuedBytes += bytes;
    m_queue.push_back(std::move(item));
    if (wasEmpty) // only then can the merge be waiting
        m_changed.notify_all();
    return true;
}

bool InputPrefetcher::readerMayGoOn() const {
    return m_readerWaiting && (m_queue.empty() || (m_queue.size() <= kMaxQueued / 2 &&
                                                   m_queuedBytes + m_waitingBytes <= m_budget / 2));
}

InputPrefetcher::Item InputPrefetcher::take() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_queue.empty(); });
    Item item = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= item.piece.bytes.size();
    // Woken only once there is room for it: waking a thread costs the merge
    // more than taking a piece.
    if (readerMayGoOn())
        m_changed.notify_all();
    lock.unlock();
    if (item.failure)
        std::rethrow_exception(item.failure);
    return item;
}

QString InputPrefetcher::nextNotRegularFileCause() {
    if (!m_currentDone)
        skipRest();
    ++m_current;
    m_currentDone = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_queue.empty(); });
            const Item &front = m_queue.front();
            if (front.file >= m_current && !front.failure) {
                if (front.notRegularCause.isEmpty())
                    return {};
                QString cause = front.notRegularCause;
                m_queue.pop_front();
                if (readerMayGoOn())
                    m_changed.notify_all();
                m_currentDone = true;
                return cause;
            }
        }
        take(); // the rest of a file skipped, or a failure to rethrow
    }
}

InputPrefetcher::Piece InputPrefetcher::nextPiece() {
    Item item = take();
    const Piece::Kind kind = item.piece.kind;
    if (kind == Piece::Kind::OpenError || kind == Piece::Kind::End ||
        kind == Piece::Kind::ReadError)
        m_currentDone = true;
    return std::move(item.piece);
}

void InputPrefetcher::skipRest() {
    const std::lock_guard lock(m_mutex);
    m_skipFile = m_current;
    while (!m_queue.empty() && m_queue.front().file == m_current && !m_queue.front().failure) {
        m_queuedBytes -= m_queue.front().piece.bytes.size();
        m_queue.pop_front();
    }
    m_currentDone = true;
    m_changed.notify_all();
}

} // namespace plyndra

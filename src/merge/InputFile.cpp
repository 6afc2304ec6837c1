/*
 * Turns the pieces an InputPrefetcher hands over for one file into reads: the current piece sits
 * in m_bytes with m_at as the read position, and havePiece fetches the next one once it is used
 * up. read() copies across pieces, while peek() and takeChunk() give out the rest of the current
 * piece without copying. Reads are counted in MergeProgress; the destructor has the prefetcher
 * drop whatever was not read.
 */
#include "merge/InputFile.h"

#include "merge/MergeError.h"
#include "merge/MergeProgress.h"

#include <algorithm>
#include <cstring>

namespace plyndra {

InputFile::InputFile(const QString &path, InputPrefetcher &source, MergeProgress *progress)
    : m_path(path), m_source(source), m_progress(progress) {
    // The file's first piece is its Opened or OpenError one, taken here so reads start at its
    // bytes.
    InputPrefetcher::Piece opened = m_source.nextPiece();
    if (opened.kind == InputPrefetcher::Piece::Kind::OpenError)
        throw MergeError::openError(path, opened.error);
}

InputFile::~InputFile() {
    if (!m_ended)
        m_source.skipRest();
}

bool InputFile::havePiece() {
    // An Opened, OpenError or End piece marks the end, and the next pass returns false.
    while (m_at == m_bytes.size()) {
        if (m_ended)
            return false;
        InputPrefetcher::Piece piece = m_source.nextPiece();
        switch (piece.kind) {
        case InputPrefetcher::Piece::Kind::Bytes:
            m_bytes = std::move(piece.bytes);
            m_at = 0;
            continue;
        case InputPrefetcher::Piece::Kind::ReadError:
            // Set before throwing, so later calls return false and the destructor does not skip.
            m_ended = true;
            throw MergeError::readError(m_path, piece.error);
        case InputPrefetcher::Piece::Kind::Opened:
        case InputPrefetcher::Piece::Kind::OpenError:
        case InputPrefetcher::Piece::Kind::End:
            m_ended = true;
            continue;
        }
    }
    return true;
}

QByteArrayView InputFile::peek() {
    if (!havePiece())
        return {};
    return QByteArrayView(m_bytes).sliced(m_at);
}

QByteArrayView InputFile::takeChunk() {
    const QByteArrayView chunk = peek();
    // The whole piece counts as read, so the next call fetches a new one.
    m_at = m_bytes.size();
    if (m_progress != nullptr && !chunk.isEmpty())
        m_progress->addBytes(chunk.size());
    return chunk;
}

std::int64_t InputFile::read(char *into, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        if (!havePiece())
            break;
        // Asking 10 bytes with 4 left copies 4; the next pass fetches a piece for the other 6.
        const std::int64_t n = std::min<std::int64_t>(size - done, m_bytes.size() - m_at);
        std::memcpy(into + done, m_bytes.constData() + m_at, static_cast<std::size_t>(n));
        m_at += static_cast<qsizetype>(n);
        done += n;
    }
    if (m_progress != nullptr && done > 0)
        m_progress->addBytes(done);
    return done;
}

} // namespace plyndra

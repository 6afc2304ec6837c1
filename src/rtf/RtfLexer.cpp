// The lexer's work: the chunks of the input read where they are (a token cut
// by a chunk's end joined with the next chunk's first bytes), and each token
// read from them (a control word by the quick scan when the chunk holds
// enough bytes after it, else byte by byte).

#include "rtf/RtfLexer.h"

#include "rtf/ByteScan.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace plyndra {

namespace {

bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

} // namespace

RtfLexer::RtfLexer(ChunkFn chunks) : m_chunks(std::move(chunks)) {}

RtfLexer::RtfLexer(ReadFn read, qsizetype blockSize)
    : m_read(std::move(read)),
      m_block(static_cast<std::size_t>(std::max<qsizetype>(blockSize, 64))) {}

RtfLexer::RtfLexer(const char *data, qsizetype size) : m_data(data), m_end(size), m_eof(true) {}

std::string_view RtfLexer::nextChunk() {
    if (m_chunks)
        return m_chunks();
    const qint64 got = m_read(m_block.data(), static_cast<qint64>(m_block.size()));
    return got > 0 ? std::string_view(m_block.data(), static_cast<std::size_t>(got))
                   : std::string_view();
}

bool RtfLexer::ensure(qsizetype count) {
    Q_ASSERT(count <= kMaxEnsure);
    if (m_end - m_pos >= count)
        return true;
    if (m_eof)
        return false;
    if (m_blockChange)
        m_blockChange();
    ++m_moves;
    if (m_chunkRest > 0 && m_end - m_pos <= m_joinedFromChunk) {
        // The bytes left of the joined ones are the last taken from the
        // chunk, which goes on after them: read on in the chunk itself.
        const char *rest = m_chunk.data() + (static_cast<qsizetype>(m_chunk.size()) - m_chunkRest);
        const qsizetype kept = m_end - m_pos;
        m_data = rest - kept;
        m_pos = 0;
        m_end = kept + m_chunkRest;
        m_chunkRest = 0;
        m_joinedFromChunk = 0;
        if (m_end >= count)
            return true;
    }
    // The bytes left (fewer than `count`) are joined with the first of the
    // next chunks: the chunk they are in may go with the next call.
    if (m_joined.empty())
        m_joined.resize(static_cast<std::size_t>(kJoinedTake + kMaxEnsure));
    const qsizetype kept = m_end - m_pos;
    if (kept > 0)
        std::memmove(m_joined.data(), m_data + m_pos, static_cast<std::size_t>(kept));
    m_data = m_joined.data();
    m_pos = 0;
    m_end = kept;
    m_chunkRest = 0;
    m_joinedFromChunk = 0;
    while (m_end < count) {
        const std::string_view chunk = nextChunk();
        if (chunk.empty()) {
            m_eof = true;
            return false;
        }
        const auto size = static_cast<qsizetype>(chunk.size());
        if (m_end == 0 && size >= count) {
            // Nothing to join: the chunk is read where it is.
            m_data = chunk.data();
            m_end = size;
            return true;
        }
        const qsizetype take = std::min(size, kJoinedTake);
        std::memcpy(m_joined.data() + m_end, chunk.data(), static_cast<std::size_t>(take));
        m_end += take;
        m_chunk = chunk;
        m_joinedFromChunk = take;
        m_chunkRest = size - take;
    }
    return true;
}

void RtfLexer::skipGroup() {
    int depth = 1;
    RtfToken t;
    while (depth > 0) {
        if (!ensure(1))
            return;
        const char *p = textTokenEnd(m_data + m_pos, m_data + m_end);
        m_pos = p - m_data;
        if (m_pos == m_end)
            continue;
        if (*p == '{') {
            ++depth;
            ++m_pos;
        } else if (*p == '}') {
            --depth;
            ++m_pos;
        } else if (ensure(2) && (m_data[m_pos + 1] == 'b' || m_data[m_pos + 1] == '\\' ||
                                 m_data[m_pos + 1] == '{' || m_data[m_pos + 1] == '}')) {
            // \bin needs its payload skipped; escaped braces are no groups.
            lex(t);
            if (t.type == RtfTokenType::Binary)
                readBinary(t.param, [](const char *, qsizetype) {});
        } else {
            ++m_pos; // the backslash; what follows is scanned as text
        }
    }
}

void RtfLexer::readBinary(qint64 size, const BytesFn &into) {
    while (size > 0 && ensure(1)) {
        const qsizetype n = static_cast<qsizetype>(std::min<qint64>(size, m_end - m_pos));
        into(m_data + m_pos, n);
        m_pos += n;
        size -= n;
    }
}

void RtfLexer::next(RtfToken &token) {
    peek();
    const qsizetype start = m_pos;
    const std::uint64_t moves = m_moves;
    lex(token);
    token.inBlock = moves == m_moves;
    token.start = m_data + start;
    token.end = m_data + m_pos;
}

void RtfLexer::lex(RtfToken &token) {
    const int c = peek();
    token.hasParam = false;
    switch (c) {
    case -1:
        token.type = RtfTokenType::End;
        return;
    case '{':
        ++m_pos;
        token.type = RtfTokenType::GroupOpen;
        return;
    case '}':
        ++m_pos;
        token.type = RtfTokenType::GroupClose;
        return;
    case '\\':
        ++m_pos;
        lexBackslash(token);
        return;
    default:
        break;
    }
    const char *start = m_data + m_pos;
    const char *stop = m_data + m_end;
    const char *p = textTokenEnd(start, stop);
    token.type = RtfTokenType::Text;
    token.text = start;
    token.textLength = p - start;
    m_pos += token.textLength;
}

void RtfLexer::lexBackslash(RtfToken &token) {
    int c = peek();
    if (c == -1) { // a lone backslash at the very end
        token.type = RtfTokenType::End;
        return;
    }
    if (!isLetter(c)) {
        ++m_pos;
        if (c == '\'') {
            int value = 0;
            int digits = 0;
            while (digits < 2) {
                const int d = hexDigitValue(peek());
                if (d < 0)
                    break;
                value = value * 16 + d;
                ++m_pos;
                ++digits;
            }
            if (digits == 0) { // \' without hex digits: nothing to keep
                token.type = RtfTokenType::Symbol;
                token.hex = '\'';
                return;
            }
            token.type = RtfTokenType::Hex;
            token.hex = static_cast<std::uint8_t>(value);
            return;
        }
        token.type = RtfTokenType::Symbol;
        token.hex = static_cast<std::uint8_t>(c);
        return;
    }
    if (m_end - m_pos >= kControlWordRoom) {
        if (const char *after = scanControlWord(m_data + m_pos, token)) {
            m_pos = after - m_data;
            return;
        }
        token.hasParam = false; // a long name or number: the careful path below
    }
    int length = 0;
    while (isLetter(c)) {
        if (length < RtfToken::kMaxWordLength)
            token.storage[length] = static_cast<char>(c);
        ++length;
        ++m_pos;
        c = peek();
    }
    token.nameLength = std::min(length, RtfToken::kMaxWordLength);
    token.storage[token.nameLength] = '\0';
    token.name = token.storage;

    bool negative = false;
    if (c == '-' && ensure(2) && isDigit(static_cast<unsigned char>(m_data[m_pos + 1]))) {
        negative = true;
        ++m_pos;
        c = peek();
    }
    if (isDigit(c)) {
        std::int64_t value = 0;
        while (isDigit(c)) {
            if (value < std::numeric_limits<std::int32_t>::max())
                value = value * 10 + (c - '0');
            ++m_pos;
            c = peek();
        }
        value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
        token.hasParam = true;
        token.param = static_cast<std::int32_t>(negative ? -value : value);
    }
    if (c == ' ')
        ++m_pos;
    token.type = length <= RtfToken::kMaxWordLength ? RtfTokenType::Word : RtfTokenType::Symbol;
    if (token.type == RtfTokenType::Symbol) // too long to be a control word: dropped by callers
        token.hex = 0;
    if (token.type == RtfTokenType::Word && token.hasParam && token.is("bin")) {
        token.type = RtfTokenType::Binary;
        token.param = std::max<std::int32_t>(token.param, 0);
    }
}

} // namespace plyndra

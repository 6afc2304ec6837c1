// The lexer's work: the block kept filled from the read function, and each
// token read from it (a control word by the quick scan when the block holds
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

RtfLexer::RtfLexer(ReadFn read, qsizetype blockSize)
    : m_read(std::move(read)),
      m_ownBlock(static_cast<std::size_t>(std::max<qsizetype>(blockSize, 64))),
      m_block(&m_ownBlock) {
    m_data = m_block->data();
}

RtfLexer::RtfLexer(ReadFn read, std::vector<char> &block)
    : m_read(std::move(read)), m_block(&block) {
    if (m_block->size() < 64)
        m_block->resize(64);
    m_data = m_block->data();
}

RtfLexer::RtfLexer(const char *data, qsizetype size) : m_data(data), m_end(size), m_eof(true) {}

bool RtfLexer::ensure(qsizetype count) {
    if (m_end - m_pos >= count)
        return true;
    if (m_eof)
        return false;
    if (m_blockChange)
        m_blockChange();
    ++m_moves;
    const qsizetype kept = m_end - m_pos;
    std::memmove(m_block->data(), m_data + m_pos, static_cast<std::size_t>(kept));
    m_pos = 0;
    m_end = kept;
    while (m_end < count) {
        const qint64 got =
            m_read(m_block->data() + m_end, static_cast<qint64>(m_block->size()) - m_end);
        if (got <= 0) {
            m_eof = true;
            break;
        }
        m_end += static_cast<qsizetype>(got);
    }
    return m_end - m_pos >= count;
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

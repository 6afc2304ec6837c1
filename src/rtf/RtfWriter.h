#pragma once
// Writing RTF: a growing byte buffer, and the writer on top of it that keeps
// the control-word delimiter rule (after a control word, a space goes before
// anything that could be read as part of it) and copies input bytes that stay
// as they are a span at a time. Inline: the whole body passes through here.

#include "rtf/RtfLexer.h"

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace plyndra {

/// A growing byte buffer whose appends are inlined.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &other) { append(other.constData(), other.size()); }
    ByteBuffer &operator=(const ByteBuffer &other) {
        if (this != &other) {
            m_size = 0;
            append(other.constData(), other.size());
        }
        return *this;
    }
    ByteBuffer &operator=(const char *text) {
        m_size = 0;
        return *this += text;
    }

    void append(const char *p, qsizetype n) {
        if (n <= 0)
            return; // memcpy must not see the null buffer of an empty ByteBuffer
        if (m_size + n > m_capacity)
            grow(n);
        char *to = m_data.get() + m_size;
        m_size += n;
        // Most appends are a word or a short span: copied here with two
        // overlapping moves, not by a call.
        if (n >= 8 && n <= 16)
            copyHeadAndTail<std::uint64_t>(to, p, n);
        else if (n >= 4 && n < 8)
            copyHeadAndTail<std::uint32_t>(to, p, n);
        else
            std::memcpy(to, p, static_cast<std::size_t>(n));
    }
    void append(char c) {
        if (m_size == m_capacity)
            grow(1);
        m_data[static_cast<std::size_t>(m_size++)] = c;
    }
    ByteBuffer &operator+=(const QByteArray &b) {
        append(b.constData(), b.size());
        return *this;
    }
    ByteBuffer &operator+=(const char *text) {
        append(text, static_cast<qsizetype>(std::strlen(text)));
        return *this;
    }

    const char *constData() const { return m_data.get(); }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear() { m_size = 0; }
    /// Drops the bytes from `size` on (never grows).
    void truncate(qsizetype size) { m_size = std::min(size, m_size); }
    /// Puts the `n` bytes at `p` where the `count` bytes at `at` were, moving
    /// the bytes after them within the buffer.
    void replace(qsizetype at, qsizetype count, const char *p, qsizetype n) {
        const qsizetype tail = m_size - at - count;
        if (n > count && m_size + (n - count) > m_capacity)
            grow(n - count);
        if (tail > 0 && n != count)
            std::memmove(m_data.get() + at + n, m_data.get() + at + count,
                         static_cast<std::size_t>(tail));
        if (n > 0)
            std::memcpy(m_data.get() + at, p, static_cast<std::size_t>(n));
        m_size += n - count;
    }
    QByteArray toByteArray() const { return QByteArray(constData(), m_size); }

private:
    /// Copies `n` bytes (from one to two Words) as the Word at their start
    /// and the Word at their end, which may overlap.
    template <typename Word> static void copyHeadAndTail(char *to, const char *p, qsizetype n) {
        Word head;
        Word tail;
        std::memcpy(&head, p, sizeof head);
        std::memcpy(&tail, p + n - qsizetype(sizeof tail), sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - qsizetype(sizeof tail), &tail, sizeof tail);
    }
    void grow(qsizetype more) {
        const qsizetype capacity = std::max<qsizetype>({m_size + more, m_capacity * 2, 256});
        std::unique_ptr<char[]> data(new char[static_cast<std::size_t>(capacity)]);
        if (m_size > 0)
            std::memcpy(data.get(), m_data.get(), static_cast<std::size_t>(m_size));
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

/// Writes RTF into a byte buffer.
class RtfWriter {
public:
    ByteBuffer &bytes() { return m_bytes; }
    const ByteBuffer &bytes() const { return m_bytes; }
    QByteArray toByteArray() const { return m_bytes.toByteArray(); }
    /// Empties the buffer; the next write needs no delimiter.
    void clear() {
        m_bytes.clear();
        clearWordState();
    }

    /// Input bytes written as they are: kept as a span of the input block and
    /// appended when anything else is written (or flushRun() is called), so a
    /// stretch of unchanged tokens costs one copy. `bareWord`: the span ends
    /// in a control word without its delimiting space.
    void keepSpan(const char *begin, const char *end, bool bareWord) {
        if (begin == end)
            return;
        if (m_runStart && m_runEnd == begin) {
            m_runEnd = end;
            m_runBare = bareWord;
            return;
        }
        flushRun();
        if (m_afterWord && needsDelimiter(*begin))
            m_bytes.append(' ');
        m_afterWord = false;
        m_runStart = begin;
        m_runEnd = end;
        m_runBare = bareWord;
    }
    /// Appends the kept span; called before its bytes move or go away.
    void flushRun() {
        if (m_runStart) {
            m_bytes.append(m_runStart, m_runEnd - m_runStart);
            m_runStart = nullptr;
            m_afterWord = m_runBare;
        }
    }
    /// Input bytes copied now (for buffers that outlive the read block).
    void copySpan(const char *begin, const char *end, bool bareWord) {
        if (begin == end)
            return;
        flushRun();
        if (m_afterWord && needsDelimiter(*begin))
            m_bytes.append(' ');
        m_bytes.append(begin, end - begin);
        m_afterWord = bareWord;
    }
    /// Control words written out already (a suffix of them, or nothing).
    void writeWords(const QByteArray &text) {
        flushRun();
        if (text.isEmpty())
            return;
        m_bytes += text;
        m_afterWord = true;
    }

    /// Bytes that are RTF already (text, braces), after a delimiter if one is due.
    void writeRaw(const char *p, qsizetype n) {
        if (n <= 0)
            return;
        flushRun();
        if (m_afterWord) {
            if (needsDelimiter(p[0]))
                m_bytes.append(' ');
            m_afterWord = false;
        }
        m_bytes.append(p, n);
    }
    void writeRaw(char c) { writeRaw(&c, 1); }
    void writeRaw(std::string_view s) { writeRaw(s.data(), static_cast<qsizetype>(s.size())); }
    void writeBytes(const QByteArray &b) { writeRaw(b.constData(), b.size()); }

    /// A control word with an optional parameter.
    void writeWord(std::string_view name, bool hasParam = false, std::int32_t param = 0) {
        char buf[RtfToken::kMaxWordLength + 16];
        buf[0] = '\\';
        std::memcpy(buf + 1, name.data(), name.size());
        char *end = buf + 1 + name.size();
        if (hasParam)
            end = std::to_chars(end, buf + sizeof buf, param).ptr;
        flushRun();
        m_afterWord = false;
        m_bytes.append(buf, end - buf);
        m_afterWord = true;
    }
    void writeSymbol(char c) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return; // a backslash before a non-ASCII byte means nothing; the output stays 7-bit
        const char s[2] = {'\\', c};
        flushRun();
        m_afterWord = false;
        m_bytes.append(s, 2);
    }
    void writeHex(std::uint8_t b) {
        const char s[4] = {'\\', '\'', kHexDigits[b >> 4], kHexDigits[b & 15]};
        flushRun();
        m_afterWord = false;
        m_bytes.append(s, 4);
    }
    /// One Unicode character as text: ASCII as itself (escaped where RTF needs
    /// it), anything else as \uN with '?' for readers without Unicode.
    void writeCharacter(char32_t c) {
        if (c >= 0x20 && c < 0x80) {
            if (c == '\\' || c == '{' || c == '}')
                writeSymbol(static_cast<char>(c));
            else
                writeRaw(static_cast<char>(c));
            return;
        }
        if (c == '\t') {
            writeWord("tab");
            return;
        }
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            writeUnicodeUnit(static_cast<char16_t>(0xD800 + (v >> 10)));
            writeUnicodeUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            return;
        }
        writeUnicodeUnit(static_cast<char16_t>(c));
    }
    /// One UTF-16 unit as \uN? (N signed, as RTF has it).
    void writeUnicodeUnit(char16_t unit) {
        char buf[16] = {'\\', 'u'};
        char *end =
            std::to_chars(buf + 2, buf + sizeof buf - 1, static_cast<std::int16_t>(unit)).ptr;
        *end++ = '?';
        flushRun();
        m_afterWord = false;
        m_bytes.append(buf, end - buf);
    }
    /// Bytes as hex digits, as picture and object data is written in place
    /// of \bin; no delimiter rule (the caller ends the word before).
    void writeHexDigits(const char *p, qsizetype n);
    /// Appends the kept span and forgets that the last write was a control
    /// word: what comes next needs no delimiter.
    void clearWordState() {
        flushRun();
        m_afterWord = false;
    }

private:
    static constexpr char kHexDigits[] = "0123456789abcdef";

    static bool needsDelimiter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-';
    }

    ByteBuffer m_bytes;
    bool m_afterWord = false;
    const char *m_runStart = nullptr;
    const char *m_runEnd = nullptr;
    bool m_runBare = false;
};

/// Writes a token as it came, in the writer's terms (header tables kept for
/// later, their entries): words as words, text with bytes above 127 as \'hh
/// and NULs left out, an escaped line end as \par, \bin payloads read and dropped.
void writeToken(RtfWriter &out, const RtfToken &t, RtfLexer &lexer);

} // namespace plyndra

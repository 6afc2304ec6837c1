#pragma once
// RTF lexer: turns bytes into tokens without ever failing.
//
// It pulls bytes through a read function (or scans a buffer in memory), holds
// one block at a time and never recurses: nesting is the caller's business.
// Any byte sequence gives some token stream; control-word names are cut at
// kMaxWordLength letters, parameters are clamped to 32 bits, a \binN payload
// is handed out in pieces and ends early at the end of the input.

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace plyndra::rtf {

enum class TokenType : std::uint8_t {
    GroupOpen,  ///< {
    GroupClose, ///< }
    Word,       ///< \name or \nameN (the delimiting space is consumed)
    Symbol,     ///< \ followed by one non-letter (not '): \~ \- \* \{ \\ ...
    Hex,        ///< \'hh (one or two hex digits)
    Text,       ///< a run of bytes that are none of \ { } (valid until next())
    Binary,     ///< \binN: call readBinary() for the payload before next()
    End,        ///< no more bytes
};

inline constexpr int kMaxWordLength = 32;

struct Token {
    TokenType type = TokenType::End;
    bool hasParam = false;
    std::uint8_t hex = 0; ///< Hex: the byte; Symbol: the character
    int nameLength = 0;   ///< Word: length of name
    std::int32_t param = 0;
    char name[kMaxWordLength + 1] = {};
    const char *text = nullptr; ///< Text: the run
    qsizetype textLength = 0;

    bool isWord(std::string_view word) const {
        return type == TokenType::Word && nameLength == int(word.size()) &&
               std::memcmp(name, word.data(), word.size()) == 0;
    }
    /// True for the control word `word` (a literal).
    template <std::size_t N> bool is(const char (&word)[N]) const {
        return type == TokenType::Word && nameLength == int(N - 1) &&
               std::memcmp(name, word, N - 1) == 0;
    }
};

class RtfLexer {
public:
    /// Fills `into` with up to `size` bytes; returns how many (0 at the end).
    using ReadFn = std::function<qint64(char *into, qint64 size)>;
    using BytesFn = std::function<void(const char *data, qsizetype size)>;

    explicit RtfLexer(ReadFn read, qsizetype blockSize = qsizetype(1) << 20);
    /// Reads through `block` (at least 64 bytes), which the caller keeps for
    /// the next lexer: no block is allocated per input.
    RtfLexer(ReadFn read, std::vector<char> &block);
    /// Scans `size` bytes at `data`, which must outlive the lexer.
    RtfLexer(const char *data, qsizetype size);

    void next(Token &token);
    /// Hands out up to `size` bytes of a \bin payload, in pieces, to `into`;
    /// stops early at the end of the input.
    void readBinary(qint64 size, const BytesFn &into);

private:
    /// Makes `count` bytes available from the current position when the input
    /// still has them; false at the end.
    bool ensure(qsizetype count);
    int peek() {
        if (m_pos == m_end && !ensure(1))
            return -1;
        return static_cast<unsigned char>(m_data[m_pos]);
    }
    void lexBackslash(Token &token);

    ReadFn m_read;
    std::vector<char> m_ownBlock;
    std::vector<char> *m_block = nullptr;
    const char *m_data = nullptr;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
};

} // namespace plyndra::rtf

#pragma once
// RTF lexer: turns bytes into tokens without ever failing.
//
// It pulls bytes through a read function (or scans a buffer in memory), holds
// one block at a time and never recurses: nesting is the caller's business.
// Any byte sequence gives some token stream; control-word names are cut at
// kMaxWordLength letters, parameters are clamped to 32 bits, a \binN payload
// is handed out in pieces and ends early at the end of the input.

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

namespace plyndra {

enum class RtfTokenType : std::uint8_t {
    GroupOpen,  ///< {
    GroupClose, ///< }
    Word,       ///< \name or \nameN (the delimiting space is consumed)
    Symbol,     ///< \ followed by one non-letter (not '): \~ \- \* \{ \\ ...
    Hex,        ///< \'hh (one or two hex digits)
    Text,       ///< a run of bytes that are none of \ { } (valid until next())
    Binary,     ///< \binN: call readBinary() for the payload before next()
    End,        ///< no more bytes
};

struct RtfToken {
    static constexpr int kMaxWordLength = 32;

    RtfTokenType type = RtfTokenType::End;
    bool hasParam = false;
    std::uint8_t hex = 0; ///< Hex: the byte; Symbol: the character
    std::int32_t param = 0;
    // Name and length away from type: the lexer stores them one by one, and a
    // reader loading type and length together would wait for both stores.
    const char *name = storage; ///< Word: the name (in the block or in storage)
    int nameLength = 0;         ///< Word: length of name
    char storage[kMaxWordLength + 1] = {};
    const char *text = nullptr; ///< Text: the run
    qsizetype textLength = 0;
    /// The token's own bytes (a word with its delimiting space), valid until
    /// next() when `inBlock`: false when the block moved while it was read.
    const char *start = nullptr;
    const char *end = nullptr;
    bool inBlock = false;

    bool isWord(std::string_view word) const {
        return type == RtfTokenType::Word && nameLength == int(word.size()) &&
               std::memcmp(name, word.data(), word.size()) == 0;
    }
    /// True for the control word `word` (a literal).
    template <std::size_t N> bool is(const char (&word)[N]) const {
        return type == RtfTokenType::Word && nameLength == int(N - 1) &&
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

    void next(RtfToken &token);
    /// Called before the bytes of the block move or are replaced: spans of
    /// earlier tokens are still valid inside it.
    void onBlockChange(std::function<void()> hook) { m_blockChange = std::move(hook); }
    /// Counts the moves of the block: a token read before a change of this
    /// count no longer has its bytes in the block.
    std::uint64_t moves() const { return m_moves; }
    /// Skips to the end of the group whose '{' was the last token (\bin
    /// payloads included), without making tokens of what it skips.
    void skipGroup();
    /// Hands out up to `size` bytes of a \bin payload, in pieces, to `into`;
    /// stops early at the end of the input.
    void readBinary(qint64 size, const BytesFn &into);

    /// The unread bytes of the block, for a caller that scans them itself and
    /// then moves on with advanceTo() (a pointer in [cursor(), limit()]).
    const char *cursor() const { return m_data + m_pos; }
    const char *limit() const { return m_data + m_end; }
    void advanceTo(const char *p) { m_pos = p - m_data; }

    /// Reads the control word whose name starts at `p` (after the backslash)
    /// into `token` (type Word or Binary, name in place), with at least
    /// kWordRoom readable bytes from `p`; returns the end of the word with its
    /// delimiting space, or nullptr for a word too long for this quick path.
    static const char *wordAt(const char *p, RtfToken &token);
    static constexpr qsizetype kWordRoom = 56;

private:
    /// Makes `count` bytes available from the current position when the input
    /// still has them; false at the end.
    bool ensure(qsizetype count);
    int peek() {
        if (m_pos == m_end && !ensure(1))
            return -1;
        return static_cast<unsigned char>(m_data[m_pos]);
    }
    void lexBackslash(RtfToken &token);
    void lex(RtfToken &token);

    ReadFn m_read;
    std::function<void()> m_blockChange;
    std::uint64_t m_moves = 0; ///< how often the block has moved
    std::vector<char> m_ownBlock;
    std::vector<char> *m_block = nullptr;
    const char *m_data = nullptr;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
};

/// How many bytes from `p` (up to `most`, which may be read past by up to
/// seven bytes) lie in [low, high] once or-ed with `fold`; eight at a time.
Q_ALWAYS_INLINE int runOf(const char *p, char low, char high, char fold, int most) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        const std::uint64_t atLeast = kOnes * static_cast<std::uint8_t>(0x80 - low);
        const std::uint64_t above = kOnes * static_cast<std::uint8_t>(0x80 - high - 1);
        const std::uint64_t folded = kOnes * static_cast<std::uint8_t>(fold);
        int n = 0;
        while (n < most) {
            std::uint64_t v;
            std::memcpy(&v, p + n, 8);
            const std::uint64_t x = v | folded;
            const std::uint64_t y = x & ~kHigh;
            const std::uint64_t in = (y + atLeast) & ~(y + above) & ~x & kHigh;
            const std::uint64_t out = ~in & kHigh;
            if (out != 0)
                return std::min(n + (std::countr_zero(out) >> 3), most);
            n += 8;
        }
        return most;
    } else {
        int n = 0;
        while (n < most && static_cast<char>(p[n] | fold) >= low &&
               static_cast<char>(p[n] | fold) <= high)
            ++n;
        return n;
    }
}

Q_ALWAYS_INLINE const char *RtfLexer::wordAt(const char *p, RtfToken &token) {
    // The whole word (at most 32 letters, a sign, up to 11 digits and the
    // delimiter) lies in the kWordRoom bytes.
    const int length = runOf(p, 'a', 'z', 0x20, RtfToken::kMaxWordLength + 1);
    const char *q = p + length;
    if (length > RtfToken::kMaxWordLength)
        return nullptr;
    token.name = p;
    token.nameLength = length;
    const bool negative = *q == '-' && (q[1] >= '0' && q[1] <= '9');
    if (negative)
        ++q;
    const int digits = runOf(q, '0', '9', 0, 11);
    if (digits >= 11)
        return nullptr;
    std::int64_t value = 0;
    for (int i = 0; i < digits; ++i)
        value = value * 10 + (q[i] - '0');
    q += digits;
    token.hasParam = digits > 0;
    if (digits > 0) {
        value = std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max());
        token.param = static_cast<std::int32_t>(negative ? -value : value);
    }
    if (*q == ' ')
        ++q;
    // Decided from the bytes, not read back from the token (a load right
    // after the stores would stall).
    const bool binary = digits > 0 && length == 3 && p[0] == 'b' && p[1] == 'i' && p[2] == 'n';
    token.type = binary ? RtfTokenType::Binary : RtfTokenType::Word;
    if (binary)
        token.param = std::max<std::int32_t>(token.param, 0);
    return q;
}

} // namespace plyndra

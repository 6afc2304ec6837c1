#pragma once
// Byte scanners of the engine's hot loops: the lexer and the splicer's block
// path find runs of text and read control words with them, eight bytes at a
// time where they can. All inline: they run for every byte of every input.

#include "rtf/RtfLexer.h"

#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace plyndra {

/// Readable bytes that scanControlWord() needs from the start of a name: the
/// longest word (32 letters, a sign, 11 digits, the delimiter) and the eight
/// bytes a scan may read past its end.
inline constexpr qsizetype kControlWordRoom = 56;

/// True for the bytes that text is copied with as they are: 7-bit, not NUL.
Q_ALWAYS_INLINE bool isPlainByte(char c) {
    return static_cast<unsigned char>(c) - 1u < 0x7Fu;
}

/// The value of a hex digit, -1 for anything else.
Q_ALWAYS_INLINE int hexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

/// How many bytes from `p` (up to `most`, which may be read past by up to
/// seven bytes) lie in [low, high] once or-ed with `fold`.
Q_ALWAYS_INLINE int rangeRunLength(const char *p, char low, char high, char fold, int most) {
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

/// Reads the control word whose name starts at `p` (after the backslash) into
/// `token` (type Word or Binary, the name pointing into the bytes), with at
/// least kControlWordRoom readable bytes from `p`; returns the end of the word
/// with its delimiting space, or nullptr for a word too long for this quick
/// path (the lexer's careful path takes it).
Q_ALWAYS_INLINE const char *scanControlWord(const char *p, RtfToken &token) {
    const int length = rangeRunLength(p, 'a', 'z', 0x20, RtfToken::kMaxWordLength + 1);
    const char *q = p + length;
    if (length > RtfToken::kMaxWordLength)
        return nullptr;
    token.name = p;
    token.nameLength = length;
    const bool negative = *q == '-' && (q[1] >= '0' && q[1] <= '9');
    if (negative)
        ++q;
    const int digits = rangeRunLength(q, '0', '9', 0, 11);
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

/// The first of '\\', '{', '}' in [p, stop), or stop: the end of a text token.
inline const char *textTokenEnd(const char *p, const char *stop) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto has = [](std::uint64_t v, unsigned char c) {
        const std::uint64_t x = v ^ (kOnes * c);
        return (x - kOnes) & ~x & kHigh;
    };
    while (stop - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if (has(v, '\\') | has(v, '{') | has(v, '}'))
            break;
        p += 8;
    }
    while (p != stop && *p != '\\' && *p != '{' && *p != '}')
        ++p;
    return p;
}

/// The end of the run of plain bytes (see isPlainByte()) in [p, stop): text
/// that is copied as it is.
inline const char *plainRunEnd(const char *p, const char *stop) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (stop - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v & kHigh) | ((v - kOnes) & ~v & kHigh))
            break;
        p += 8;
    }
    while (p != stop && isPlainByte(*p))
        ++p;
    return p;
}

/// The end of the run of plain bytes in [p, stop) that holds no backslash and
/// no brace either: body text the block path keeps as it is.
inline const char *plainTextEnd(const char *p, const char *stop) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto zeroIn = [](std::uint64_t x) { return (x - kOnes) & ~x; };
    while (stop - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v | zeroIn(v) | zeroIn(v ^ (kOnes * '\\')) | zeroIn(v ^ (kOnes * '{')) |
             zeroIn(v ^ (kOnes * '}'))) &
            kHigh)
            break;
        p += 8;
    }
    while (p != stop && isPlainByte(*p) && *p != '\\' && *p != '{' && *p != '}')
        ++p;
    return p;
}

/// True when [p, stop) holds nothing but line ends (which RTF readers skip).
inline bool onlyLineEnds(const char *p, const char *stop) {
    for (; p != stop; ++p)
        if (*p != '\r' && *p != '\n')
            return false;
    return true;
}

} // namespace plyndra

#pragma once
// Byte scanners of the engine's hot loops: the lexer and the splicer's block
// path find runs of text and read control words with them, sixteen bytes at a
// time with SSE2 (every x86-64 processor has it), eight bytes at a time
// elsewhere. All inline: they run for every byte of every input.

#include "rtf/RtfLexer.h"

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PLYNDRA_SCAN_SSE2 1
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace plyndra {

/// Readable bytes that scanControlWord() needs from the start of a name: the
/// longest word (32 letters, a sign, 11 digits, the delimiter) and the bytes
/// a scan may read past its end (up to fifteen past the letters or the sign).
inline constexpr qsizetype kControlWordRoom = 56;

/// True for the bytes that text is copied with as they are: 7-bit, not NUL.
Q_ALWAYS_INLINE bool isPlainByte(char c) {
    return static_cast<unsigned char>(c) - 1u < 0x7Fu;
}

#if PLYNDRA_SCAN_SSE2
/// The bytes of `v` that are '\\', '{' or '}', as a mask vector.
Q_ALWAYS_INLINE __m128i bracesAndBackslashes(__m128i v) {
    return _mm_or_si128(
        _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('{')), _mm_cmpeq_epi8(v, _mm_set1_epi8('}'))));
}

/// The bytes of `v` that are no plain bytes (see isPlainByte()): a byte above
/// 127 has its sign bit set, a NUL compares equal to zero.
Q_ALWAYS_INLINE __m128i nonPlainBytes(__m128i v) {
    return _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
}

/// Moves `p` on sixteen bytes at a time while `stops` (a mask vector of the
/// bytes to stop at) marks none of them; returns the first byte it marks, or
/// nullptr once fewer than sixteen bytes are left before `stop`.
template <typename Stops>
Q_ALWAYS_INLINE const char *firstStop16(const char *&p, const char *stop, Stops stops) {
    for (; stop - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const int mask = _mm_movemask_epi8(stops(v)))
            return p + std::countr_zero(static_cast<unsigned>(mask));
    }
    return nullptr;
}
#endif

/// The value of a hex digit, -1 for anything else.
Q_ALWAYS_INLINE int hexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

/// How many bytes from `p` (up to `most`, which may be read past by up to
/// fifteen bytes) lie in [low, high] once or-ed with `fold`; `low` and `high`
/// are 7-bit and `low` is above 0, so bytes above 127 never lie in the range.
Q_ALWAYS_INLINE int rangeRunLength(const char *p, char low, char high, char fold, int most) {
#if PLYNDRA_SCAN_SSE2
    // Signed compares: bytes above 127 are negative, below any `low`.
    const __m128i below = _mm_set1_epi8(static_cast<char>(low - 1));
    const __m128i above = _mm_set1_epi8(static_cast<char>(high + 1));
    const __m128i folded = _mm_set1_epi8(fold);
    int n = 0;
    while (n < most) {
        const __m128i x =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n)), folded);
        const __m128i in = _mm_and_si128(_mm_cmpgt_epi8(x, below), _mm_cmplt_epi8(x, above));
        const unsigned out = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
        if (out != 0)
            return std::min(n + std::countr_zero(out), most);
        n += 16;
    }
    return most;
#else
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
#endif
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
#if PLYNDRA_SCAN_SSE2
    if (const char *found = firstStop16(p, stop, bracesAndBackslashes))
        return found;
#endif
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
#if PLYNDRA_SCAN_SSE2
    if (const char *found = firstStop16(p, stop, nonPlainBytes))
        return found;
#endif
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
#if PLYNDRA_SCAN_SSE2
    if (const char *found = firstStop16(p, stop, [](__m128i v) {
            return _mm_or_si128(nonPlainBytes(v), bracesAndBackslashes(v));
        }))
        return found;
#endif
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

/// The first of '\\', '{', '}', '-', NUL or a byte above 127 in [p, stop), or
/// stop: where a group's bytes may stop being copied as they are.
inline const char *groupPlainEnd(const char *p, const char *stop) {
#if PLYNDRA_SCAN_SSE2
    if (const char *found = firstStop16(p, stop, [](__m128i v) {
            return _mm_or_si128(_mm_or_si128(nonPlainBytes(v), bracesAndBackslashes(v)),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
        }))
        return found;
#endif
    while (p != stop && isPlainByte(*p) && *p != '\\' && *p != '{' && *p != '}' && *p != '-')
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

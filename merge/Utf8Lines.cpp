#include "merge/Utf8Lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PLYNDRA_SSE2 1
#endif

namespace plyndra::merge {

namespace {

constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// ---------------------------------------------------------------------------
// Validation: a shift-based automaton. Each state is a multiple of 6; the
// table entry of a byte holds the next state for every state at bit offset
// `state`, so one step is (table[byte] >> state) & 63.

enum Utf8State : unsigned {
    kAccept = 0,
    kError = 6,
    kNeed1 = 12, ///< one continuation byte 80..BF to go
    kNeed2 = 18,
    kNeed3 = 24,
    kAfterE0 = 30, ///< A0..BF, then one more
    kAfterED = 36, ///< 80..9F (no surrogates), then one more
    kAfterF0 = 42, ///< 90..BF, then two more
    kAfterF4 = 48, ///< 80..8F (up to U+10FFFF), then two more
};

constexpr unsigned nextState(unsigned state, unsigned b)
{
    const bool cont = b >= 0x80 && b <= 0xBF;
    switch (state) {
    case kAccept:
        if (b < 0x80)
            return kAccept;
        if (b >= 0xC2 && b <= 0xDF)
            return kNeed1;
        if (b == 0xE0)
            return kAfterE0;
        if (b == 0xED)
            return kAfterED;
        if (b >= 0xE1 && b <= 0xEF)
            return kNeed2;
        if (b == 0xF0)
            return kAfterF0;
        if (b == 0xF4)
            return kAfterF4;
        if (b >= 0xF1 && b <= 0xF3)
            return kNeed3;
        return kError;
    case kNeed1:
        return cont ? kAccept : kError;
    case kNeed2:
        return cont ? kNeed1 : kError;
    case kNeed3:
        return cont ? kNeed2 : kError;
    case kAfterE0:
        return b >= 0xA0 && b <= 0xBF ? kNeed1 : kError;
    case kAfterED:
        return b >= 0x80 && b <= 0x9F ? kNeed1 : kError;
    case kAfterF0:
        return b >= 0x90 && b <= 0xBF ? kNeed2 : kError;
    case kAfterF4:
        return b >= 0x80 && b <= 0x8F ? kNeed2 : kError;
    default:
        return kError;
    }
}

constexpr std::array<std::uint64_t, 256> makeTable()
{
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned state = 0; state <= kAfterF4; state += 6)
            table[b] |= std::uint64_t(nextState(state, b)) << state;
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> kTable = makeTable();

/// One step of the automaton. Only the low six bits of `state` count: the
/// shift count is taken modulo 64, which the processor does by itself.
inline std::uint64_t step(std::uint64_t state, unsigned char b)
{
    return kTable[b] >> (state & 63);
}

/// The automaton's state after p[0..n), from `state`.
std::uint64_t run(std::uint64_t state, const unsigned char *p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        state = step(state, p[i]);
    return state & 63;
}

/// True when p[0..n) is all ASCII.
bool isAscii(const unsigned char *p, std::size_t n)
{
    std::size_t i = 0;
#ifdef PLYNDRA_SSE2
    __m128i any = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    if (_mm_movemask_epi8(any) != 0)
        return false;
#endif
    unsigned char high = 0;
    for (; i < n; ++i)
        high |= p[i];
    return high < 0x80;
}

/// The first index at or after `at` that is not a continuation byte (or n).
std::size_t characterStart(const unsigned char *p, std::size_t n, std::size_t at)
{
    while (at < n && (p[at] & 0xC0) == 0x80)
        ++at;
    return at;
}

/// How much of p[0..n) is well-formed: n, or less when the end cuts a
/// sequence that is well-formed so far (the rest is that sequence's start).
/// Returns SIZE_MAX when some sequence is malformed.
std::size_t wellFormedLength(const unsigned char *p, std::size_t n)
{
    if (isAscii(p, n))
        return n;
    // Four parts, each starting at a character, run side by side: four
    // independent chains of steps keep the processor busy. Text is well-formed
    // when the first three parts end complete and the last one is well-formed.
    constexpr std::size_t kParts = 4;
    std::size_t start[kParts + 1];
    start[0] = 0;
    for (std::size_t k = 1; k < kParts; ++k)
        start[k] = characterStart(p, n, std::max(start[k - 1], n * k / kParts));
    start[kParts] = n;
    std::size_t shortest = n;
    for (std::size_t k = 0; k < kParts; ++k)
        shortest = std::min(shortest, start[k + 1] - start[k]);

    std::uint64_t s0 = kAccept, s1 = kAccept, s2 = kAccept, s3 = kAccept;
    const unsigned char *p0 = p + start[0], *p1 = p + start[1], *p2 = p + start[2],
                        *p3 = p + start[3];
    for (std::size_t i = 0; i < shortest; ++i) {
        s0 = step(s0, p0[i]);
        s1 = step(s1, p1[i]);
        s2 = step(s2, p2[i]);
        s3 = step(s3, p3[i]);
    }
    const std::uint64_t ends[kParts] = {
        run(s0, p0 + shortest, start[1] - start[0] - shortest),
        run(s1, p1 + shortest, start[2] - start[1] - shortest),
        run(s2, p2 + shortest, start[3] - start[2] - shortest),
        run(s3, p3 + shortest, start[4] - start[3] - shortest),
    };
    for (std::size_t k = 0; k + 1 < kParts; ++k) {
        if (ends[k] != kAccept)
            return SIZE_MAX;
    }
    if (ends[kParts - 1] == kAccept)
        return n;
    if (ends[kParts - 1] == kError)
        return SIZE_MAX;
    // Back up to the lead byte of the cut-off sequence.
    std::size_t lead = n;
    while (lead > 0 && (p[lead - 1] & 0xC0) == 0x80)
        --lead;
    return lead - 1;
}

/// Copies well-formed UTF-8 p[0..n) to `o`, each line break as CR LF.
void copyBreaks(const unsigned char *p, std::size_t n, bool &lastWasCr, char *&o)
{
    std::size_t run = 0; // start of the bytes not yet copied
    const auto atBreak = [&](std::size_t i) {
        std::memcpy(o, p + run, i - run);
        o += i - run;
        const bool partnerOfCr = p[i] == '\n' && (i > 0 ? p[i - 1] == '\r' : lastWasCr);
        if (!partnerOfCr) {
            *o++ = '\r';
            *o++ = '\n';
        }
        run = i + 1;
    };
    std::size_t i = 0;
#ifdef PLYNDRA_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        while (mask != 0) {
            atBreak(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n' || p[i] == '\r')
            atBreak(i);
    }
    std::memcpy(o, p + run, n - run);
    o += n - run;
    if (n > 0)
        lastWasCr = p[n - 1] == '\r';
}

/// The exact length of the well-formed sequence at p[0..n), 0 when it is
/// malformed, or -1 when it is well-formed so far but cut off at n. `bad`
/// receives the length of the malformed part that one U+FFFD stands for.
int sequenceLength(const unsigned char *p, std::size_t n, std::size_t &bad)
{
    unsigned state = static_cast<unsigned>(kTable[p[0]]) & 63;
    if (state == kError) {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; state != kAccept && k < n; ++k) {
        const unsigned next = static_cast<unsigned>(kTable[p[k]] >> state) & 63;
        if (next == kError)
            break;
        state = next;
    }
    if (state == kAccept)
        return static_cast<int>(k);
    bad = k;
    return k == n ? -1 : 0;
}

/// The slow path for text that holds malformed sequences: byte by byte.
std::size_t copyWithReplacements(const unsigned char *p, std::size_t n, bool final,
                                 bool &lastWasCr, char *&o)
{
    std::size_t i = 0;
    std::size_t run = 0;
    while (i < n) {
        std::size_t bad = 0;
        const int len = sequenceLength(p + i, n - i, bad);
        if (len > 0) {
            i += static_cast<std::size_t>(len);
            continue;
        }
        if (len < 0 && !final)
            break;
        copyBreaks(p + run, i - run, lastWasCr, o);
        std::memcpy(o, kReplacementUtf8, 3);
        o += 3;
        lastWasCr = false;
        i += bad;
        run = i;
    }
    copyBreaks(p + run, i - run, lastWasCr, o);
    return i;
}

} // namespace

std::size_t copyUtf8Lines(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                          char *&out)
{
    const std::size_t wellFormed = wellFormedLength(p, n);
    if (wellFormed == n || (wellFormed != SIZE_MAX && !final)) {
        copyBreaks(p, wellFormed, lastWasCr, out);
        return wellFormed;
    }
    return copyWithReplacements(p, n, final, lastWasCr, out);
}

} // namespace plyndra::merge

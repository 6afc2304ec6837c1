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
#if defined(__GNUC__) && defined(__x86_64__)
#include <tmmintrin.h>
#define PLYNDRA_SSSE3_DISPATCH 1
#endif

namespace plyndra {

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

constexpr unsigned nextState(unsigned state, unsigned b) {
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

constexpr std::array<std::uint64_t, 256> makeTable() {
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
inline std::uint64_t step(std::uint64_t state, unsigned char b) {
    return kTable[b] >> (state & 63);
}

/// The automaton's state after p[0..n), from `state`.
std::uint64_t run(std::uint64_t state, const unsigned char *p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        state = step(state, p[i]);
    return state & 63;
}

/// True when p[0..n) is all ASCII.
bool isAscii(const unsigned char *p, std::size_t n) {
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

#ifdef PLYNDRA_SSSE3_DISPATCH
// ---------------------------------------------------------------------------
// Validation sixteen bytes at a time with byte shuffles as table lookups
// (the method of Keiser and Lemire, "Validating UTF-8 in less than one
// instruction per byte"): each byte pair is classified by three nibble
// lookups whose AND is non-zero exactly for a malformed pair, and the
// positions that must be the third or fourth byte of a sequence are checked
// separately. Compiled for SSSE3 and chosen at run time.

namespace simd {

constexpr char kTooShort = 1 << 0;                    // lead or ASCII after a lead that needs more
constexpr char kTooLong = 1 << 1;                     // continuation after ASCII
constexpr char kOverlong3 = 1 << 2;                   // E0 80..9F
constexpr char kTooLarge = 1 << 3;                    // F4 90..BF, F5..FF
constexpr char kSurrogate = 1 << 4;                   // ED A0..BF
constexpr char kOverlong2 = 1 << 5;                   // C0, C1
constexpr char kTooLarge1000 = 1 << 6;                // F5..FF 80..8F
constexpr char kOverlong4 = 1 << 6;                   // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7); // continuation after continuation
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

__attribute__((target("ssse3"))) inline __m128i highNibbles(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

/// The running check: feed() sixteen bytes at a time, then wellFormed().
struct Checker {
    __m128i firstHigh;  ///< by the high nibble of a pair's first byte
    __m128i firstLow;   ///< by its low nibble
    __m128i secondHigh; ///< by the high nibble of the second byte
    __m128i previous;
    __m128i error;

    __attribute__((target("ssse3"))) Checker() {
        firstHigh =
            _mm_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                          kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                          kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                          kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
        constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
        firstLow =
            _mm_setr_epi8(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
                          kCarry, kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge,
                          kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
        constexpr char kCont8 =
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
        constexpr char kCont9 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
        constexpr char kContAB = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
        secondHigh = _mm_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                                   kTooShort, kTooShort, kCont8, kCont9, kContAB, kContAB,
                                   kTooShort, kTooShort, kTooShort, kTooShort);
        previous = _mm_setzero_si128();
        error = _mm_setzero_si128();
    }

    __attribute__((target("ssse3"))) void feed(__m128i input) {
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
        const __m128i special =
            _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(firstHigh, highNibbles(prev1)),
                                        _mm_shuffle_epi8(firstLow, _mm_and_si128(prev1, nibble))),
                          _mm_shuffle_epi8(secondHigh, highNibbles(input)));
        // Only bytes E0..FF two back and F0..FF three back stay at 80 or above.
        const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 14),
                                            _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
        const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, previous, 13),
                                             _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
        const __m128i mustContinue =
            _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
        error = _mm_or_si128(error, _mm_xor_si128(mustContinue, special));
        previous = input;
    }

    __attribute__((target("ssse3"))) bool wellFormed() const {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
    }
};

/// True when p[0..n) is well-formed UTF-8 and ends with a complete character.
__attribute__((target("ssse3"))) bool isWellFormedSsse3(const unsigned char *p, std::size_t n) {
    Checker checker;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        checker.feed(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
    // The rest padded with NULs: a sequence cut off at n then counts as too short.
    alignas(16) unsigned char last[16] = {};
    std::memcpy(last, p + i, n - i);
    checker.feed(_mm_load_si128(reinterpret_cast<const __m128i *>(last)));
    return checker.wellFormed();
}

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

} // namespace simd
#endif

/// The first index at or after `at` that is not a continuation byte (or n).
std::size_t characterStart(const unsigned char *p, std::size_t n, std::size_t at) {
    while (at < n && (p[at] & 0xC0) == 0x80)
        ++at;
    return at;
}

/// The answer of wellFormedLength for text whose every sequence before the
/// last is well-formed, from the automaton's state `end` at n.
std::size_t lengthBeforeEnd(const unsigned char *p, std::size_t n, std::uint64_t end) {
    if (end == kAccept)
        return n;
    if (end == kError)
        return SIZE_MAX;
    // Back up to the lead byte of the cut-off sequence.
    std::size_t lead = n;
    while (lead > 0 && (p[lead - 1] & 0xC0) == 0x80)
        --lead;
    return lead - 1;
}

/// How much of p[0..n) is well-formed: n, or less when the end cuts a
/// sequence that is well-formed so far (the rest is that sequence's start).
/// Returns SIZE_MAX when some sequence is malformed.
std::size_t wellFormedLength(const unsigned char *p, std::size_t n) {
#ifdef PLYNDRA_SSSE3_DISPATCH
    if (simd::hasSsse3()) {
        // The last character start among the final four bytes splits the
        // text: before it every sequence must be complete, after it the
        // automaton tells whether the end is complete, cut off or malformed.
        std::size_t split = n;
        for (int k = 0; k < 4 && split > 0; ++k) {
            if ((p[--split] & 0xC0) != 0x80)
                break;
        }
        if (!simd::isWellFormedSsse3(p, split))
            return SIZE_MAX;
        return lengthBeforeEnd(p, n, run(kAccept, p + split, n - split));
    }
#endif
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
    return lengthBeforeEnd(p, n, ends[kParts - 1]);
}

/// Copies well-formed UTF-8 p[0..n) to `o`, each line break as CR LF.
void copyBreaks(const unsigned char *p, std::size_t n, bool &lastWasCr, char *&o) {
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
int sequenceLength(const unsigned char *p, std::size_t n, std::size_t &bad) {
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
std::size_t copyWithReplacements(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                                 char *&o) {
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
                          char *&out) {
    const std::size_t wellFormed = wellFormedLength(p, n);
    if (wellFormed == n || (wellFormed != SIZE_MAX && !final)) {
        copyBreaks(p, wellFormed, lastWasCr, out);
        return wellFormed;
    }
    return copyWithReplacements(p, n, final, lastWasCr, out);
}

} // namespace plyndra

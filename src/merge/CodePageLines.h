#pragma once
// A fast path of the plain-text merge for inputs without a byte-order mark
// when the code page is a legacy one of one- and two-byte characters (936,
// 932, 949, 950, 1251, ...): input and output share the code page, so each
// character is copied through a table instead of being converted to UTF-16
// and back. The table is built from the code-page module's own conversions,
// so the output is byte for byte what those conversions give.

#include "codepage/CodePage.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plyndra {

class CodePageLines {
public:
    /// The table for `cp`, built on first use and kept for the process, or
    /// nullptr when a character of `cp` can take more than two bytes (GB18030,
    /// EUC-JP), or `cp` is UTF-8, UTF-16 or not supported, or a line break is
    /// not the single byte CR or LF. Safe to call from any thread.
    static std::shared_ptr<const CodePageLines> forCodePage(CodePageId cp);

    /// Copies text in the code page from p[0..n) to `out` as decoding and
    /// re-encoding it would: every line break (CR LF, lone LF, lone CR) as
    /// CR LF, every byte sequence that forms no character as the code page's
    /// substitute for U+FFFD, every character the code page cannot write back
    /// as its substitute. Unless `final`, stops before a lead byte that ends
    /// the block. `lastWasCr` tells whether the character before p[0] was a
    /// CR and is updated. `out` needs room for 4n bytes and is advanced.
    /// Returns the bytes consumed.
    std::size_t copy(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                     char *&out) const;

private:
    /// What one byte, or one byte pair, is written as: up to four bytes.
    struct Output {
        std::uint8_t size = 0; ///< 0: not a character
        char bytes[4] = {};
    };
    enum class ByteKind : std::uint8_t { Character, Lead, Malformed };

    CodePageLines() = default;
    static std::unique_ptr<CodePageLines> build(CodePageId cp);
    std::size_t copyOne(const unsigned char *p, std::size_t n, bool final, char *&out) const;

    std::array<ByteKind, 256> m_kind{};
    std::array<Output, 256> m_single{};
    std::vector<Output> m_pair;    ///< 65536 entries, lead byte * 256 + trail byte
    std::bitset<65536> m_samePair; ///< pairs written back as they are
    Output m_malformed;            ///< the substitute for U+FFFD
    bool m_asciiSame = false;      ///< every byte 00..7F stands for itself
};

} // namespace plyndra

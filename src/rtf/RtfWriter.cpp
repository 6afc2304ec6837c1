// The writer's parts that are not on the hot path: hex data in place of
// \bin, and a token written as it came.

#include "rtf/RtfWriter.h"

#include "rtf/ByteScan.h"

#include <vector>

namespace plyndra {

// Each byte becomes two hex digits, high nibble first, which go to m_bytes in one append: byte
// 0xB7 gives kHexDigits[11] and then kHexDigits[7].
void RtfWriter::writeHexDigits(const char *p, qsizetype n) {
    std::vector<char> hex(static_cast<std::size_t>(n) * 2);
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(p[i]);
        hex[static_cast<std::size_t>(2 * i)] = kHexDigits[b >> 4];
        hex[static_cast<std::size_t>(2 * i + 1)] = kHexDigits[b & 15];
    }
    m_bytes.append(hex.data(), static_cast<qsizetype>(hex.size()));
}

void writeToken(RtfWriter &out, const RtfToken &t, RtfLexer &lexer) {
    switch (t.type) {
    case RtfTokenType::GroupOpen:
        // The word state is cleared before each brace, as writeLine does before its own braces.
        out.clearWordState();
        out.writeRaw('{');
        break;
    case RtfTokenType::GroupClose:
        out.clearWordState();
        out.writeRaw('}');
        break;
    case RtfTokenType::Word:
        out.writeWord(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)), t.hasParam,
                      t.param);
        break;
    case RtfTokenType::Symbol:
        // A backslash before CR or LF is written as \par. Other symbols are kept only when
        // printable ASCII other than the apostrophe; all others are dropped.
        if (t.hex == '\r' || t.hex == '\n')
            out.writeWord("par");
        else if (t.hex > 0x20 && t.hex < 0x7F && t.hex != '\'')
            out.writeSymbol(static_cast<char>(t.hex));
        break;
    case RtfTokenType::Hex:
        out.writeHex(t.hex);
        break;
    case RtfTokenType::Text: {
        const char *p = t.text;
        const char *end = p + t.textLength;
        // Plain runs are copied raw. A byte that stops a run becomes \'hh when it is 0x80 or
        // above, and is dropped otherwise.
        while (p != end) {
            const char *run = plainRunEnd(p, end);
            out.writeRaw(p, run - p);
            if (run == end)
                break;
            const auto b = static_cast<std::uint8_t>(*run);
            if (b >= 0x80)
                out.writeHex(b);
            p = run + 1;
        }
        break;
    }
    case RtfTokenType::Binary:
        // Binary data is read and discarded so the lexer moves past it; nothing of it is written.
        lexer.readBinary(t.param, [](const char *, qsizetype) {});
        break;
    case RtfTokenType::End:
        break;
    }
}

} // namespace plyndra

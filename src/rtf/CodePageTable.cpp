// RTF character sets to code pages, and the byte tables of each code page,
// built through the code-page module's decoder.

#include "rtf/CodePageTable.h"

#include <string_view>

namespace plyndra {

// Charsets not listed here, such as 2, take documentCp, while charset 0 gives 1252 even when
// documentCp differs: codePageOfCharset(0, 936) is 1252 and codePageOfCharset(2, 936) is 936.
CodePageId codePageOfCharset(int charset, CodePageId documentCp) {
    switch (charset) {
    case 0: // ANSI: Western, whatever the document's code page
        return 1252;
    case 77:
        return 10000;
    case 78:
        return 10001;
    case 89:
        return 10007;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return documentCp;
    }
}

CodePageTable::CodePageTable(CodePageId cp) : m_decoder(cp) {
    // A byte can be marked as a lead byte only in these code pages.
    const bool doubleByte =
        cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361 || cp == 10001;
    // Each byte is decoded on its own. A single UTF-16 unit other than U+FFFD becomes its
    // character, and anything else becomes '?'. In a double-byte code page, a byte from 0x81 up
    // that fails alone is taken to start a pair. Bytes below 0x81 never start one.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString text = decode(&byte, 1);
        const bool valid = text.size() == 1 && text[0] != QChar(0xFFFD);
        m_single[static_cast<std::size_t>(b)] = valid ? text[0].unicode() : u'?';
        m_lead[static_cast<std::size_t>(b)] = doubleByte && b >= 0x81 && !valid;
    }
}

// Decodes every trail byte after `lead`. It keeps one non-replacement unit, or a surrogate pair
// joined into one code point; anything else is 0, which pair() reports as no character.
std::unique_ptr<CodePageTable::Row> CodePageTable::pairRow(std::uint8_t lead) {
    auto row = std::make_unique<Row>();
    for (int t = 0; t < 256; ++t) {
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(t)};
        const QString text = decode(bytes, 2);
        char32_t c = 0;
        if (text.size() == 1 && text[0] != QChar(0xFFFD))
            c = text[0].unicode();
        else if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[0], text[1]);
        (*row)[static_cast<std::size_t>(t)] = c;
    }
    return row;
}

QString CodePageTable::decode(const char *bytes, std::size_t size) {
    QString text;
    m_decoder.decode(std::string_view(bytes, size), text);
    m_decoder.finish(text);
    return text;
}

// A code page the platform cannot convert shares the 1252 table. Each table is built once and
// owned here, so the pointer lasts as long as this object.
CodePageTable *CodePageTables::table(CodePageId cp) {
    if (!isSupported(cp))
        cp = 1252;
    auto &slot = m_tables[cp];
    if (!slot)
        slot = std::make_unique<CodePageTable>(cp);
    return slot.get();
}

// \ansicpg counts only with a parameter the platform converts. \mac, \pc and \pca give fixed code
// pages without that check.
std::optional<CodePageId> documentCodePageOf(const RtfToken &t, CodePageTables &tables) {
    if (t.is("ansicpg") && t.hasParam && tables.isSupported(t.param))
        return t.param;
    if (t.is("mac"))
        return 10000;
    if (t.is("pc"))
        return 437;
    if (t.is("pca"))
        return 850;
    return std::nullopt;
}

} // namespace plyndra

#pragma once
// Code pages of fonts and charsets: the code page an RTF font's \fcharset
// names, and tables from the bytes of a code page to Unicode, built once per
// code page and shared by every input whose fonts use it.

#include "codepage/CodePage.h"
#include "rtf/RtfLexer.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace plyndra {

/// The code page of the RTF character set `charset` (\fcharsetN);
/// `documentCp` for a character set that names none.
CodePageId codePageOfCharset(int charset, CodePageId documentCp);

/// Bytes of one code page to Unicode: single bytes at once, the pairs of a
/// double-byte code page a lead byte's row at a time when first asked.
class CodePageTable {
public:
    explicit CodePageTable(CodePageId cp);

    /// True when `b` starts a double-byte character.
    bool isLead(std::uint8_t b) const { return m_lead[b]; }
    /// The character of the single byte `b`; '?' where it is none.
    char16_t single(std::uint8_t b) const { return m_single[b]; }
    /// The character of a lead and a trail byte; 0 when they form none.
    char32_t pair(std::uint8_t lead, std::uint8_t trail) {
        auto &row = m_rows[lead];
        if (!row)
            row = pairRow(lead);
        return (*row)[trail];
    }

private:
    using Row = std::array<char32_t, 256>;
    std::unique_ptr<Row> pairRow(std::uint8_t lead);
    QString decode(const char *bytes, std::size_t size);

    /// One decoder for all look-ups: opening a conversion costs far more
    /// than a conversion.
    CodePageDecoder m_decoder;
    std::array<char16_t, 256> m_single{};
    std::array<bool, 256> m_lead{};
    std::array<std::unique_ptr<Row>, 256> m_rows;
};

/// The code-page tables of a merge, made when first asked for.
class CodePageTables {
public:
    /// Whether the platform converts `cp`; asked of it once per code page,
    /// since asking is slow.
    bool isSupported(CodePageId cp) {
        const auto it = m_supported.find(cp);
        if (it != m_supported.end())
            return it->second;
        return m_supported[cp] = isCodePageSupported(cp);
    }
    /// The table of `cp`, or of 1252 when the platform does not convert `cp`.
    CodePageTable *table(CodePageId cp);

private:
    std::unordered_map<CodePageId, std::unique_ptr<CodePageTable>> m_tables;
    std::unordered_map<CodePageId, bool> m_supported;
};

/// The document's code page that the header word `t` names (\ansicpgN,
/// \mac, \pc, \pca); nullopt for any other word and for a code page
/// `tables` cannot convert.
std::optional<CodePageId> documentCodePageOf(const RtfToken &t, CodePageTables &tables);

} // namespace plyndra

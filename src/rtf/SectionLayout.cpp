// The current section of the merged document and the break before an input
// whose page or headers differ from it.

#include "rtf/SectionLayout.h"

#include <string_view>

namespace plyndra {

namespace {

constexpr std::string_view kHeaderWords[kHeaderKinds] = {"header", "headerl", "headerr", "headerf",
                                                         "footer", "footerl", "footerr", "footerf"};

/// The headers and footers a section has in the merged document: an input's
/// own, and its header and footer for all pages again as left-page ones when
/// it has none of those. With facing pages (the document has them when any
/// input asks for them) readers put all-pages ones on right pages only.
HeaderSet sectionHeaders(const HeaderSet &own) {
    HeaderSet headers = own;
    const auto copy = [&headers](HeaderKind all, HeaderKind left) {
        const QByteArray &group = headers[static_cast<std::size_t>(all)];
        QByteArray &target = headers[static_cast<std::size_t>(left)];
        if (!group.isEmpty() && target.isEmpty())
            target = leftPageCopy(group);
    };
    copy(HeaderKind::Header, HeaderKind::HeaderLeft);
    copy(HeaderKind::Footer, HeaderKind::FooterLeft);
    return headers;
}

} // namespace

QByteArray leftPageCopy(const QByteArray &group) {
    QByteArray copy = group;
    copy.insert(8, 'l'); // after "{\header" or "{\footer"
    return copy;
}

bool headerKindOf(const RtfToken &t, HeaderKind &kind) {
    // Asked of every destination word: "header" or "footer", then one of "",
    // "l", "r", "f".
    if (t.type != RtfTokenType::Word || t.nameLength < 6 || t.nameLength > 7)
        return false;
    const std::string_view name(t.name, static_cast<std::size_t>(t.nameLength));
    int k = name.starts_with("header") ? 0 : name.starts_with("footer") ? 4 : -1;
    if (k < 0)
        return false;
    if (name.size() == 7) {
        const std::size_t side = std::string_view("lrf").find(name[6]);
        if (side == std::string_view::npos)
            return false;
        k += static_cast<int>(side) + 1;
    }
    kind = static_cast<HeaderKind>(k);
    return true;
}

SectionStart SectionLayout::decide(const InputSection &input, bool bodyEmpty) {
    if (!input.bringsPage)
        return SectionStart::FlowOn;
    if (input.page == m_page && m_headersKnown && sectionHeaders(input.headers) == m_headers)
        return SectionStart::FlowOn;
    return bodyEmpty ? SectionStart::First : SectionStart::New;
}

void SectionLayout::begin(SectionStart start, const InputSection &input, RtfWriter &out) {
    out.clearWordState();
    const HeaderSet headers = sectionHeaders(input.headers);
    if (start == SectionStart::New) {
        out.writeWord("sect");
        out.writeWord("sectd");
        // Facing pages start on a right-hand page, as they do alone; other
        // headers on a page of their own (a continuous section would show
        // them from its next page on only).
        const bool otherHeaders = !m_headersKnown || headers != m_headers;
        out.writeWord(input.page.facingPages                            ? "sbkodd"
                      : input.page.needsOwnPage(m_page) || otherHeaders ? "sbkpage"
                                                                        : "sbknone");
    } else {
        out.writeWord("sectd");
    }
    input.page.write(out);
    out.writeWords(input.words);
    out.clearWordState();
    out.writeRaw("\r\n");
    const qsizetype groupsAt = out.bytes().size();
    // A section that names no header of a kind gets the one of the section
    // before: an empty group of each such kind keeps it off these pages.
    for (std::size_t k = 0; k < kHeaderKinds; ++k) {
        const bool before = m_headersKnown ? !m_headers[k].isEmpty() : (m_kindsSeen >> k) & 1;
        if (before && headers[k].isEmpty()) {
            out.writeRaw('{');
            out.writeWord(kHeaderWords[k]);
            out.clearWordState();
            out.writeRaw('}');
        }
        if (!headers[k].isEmpty())
            m_kindsSeen |= static_cast<std::uint8_t>(1u << k);
    }
    out.writeBytes(input.groups);
    for (std::size_t k = 0; k < kHeaderKinds; ++k) {
        if (headers[k] != input.headers[k])
            out.writeBytes(headers[k]);
    }
    out.clearWordState();
    if (out.bytes().size() != groupsAt)
        out.writeRaw("\r\n");
    m_page = input.page;
    m_headers = headers;
    m_headersKnown = true;
}

void SectionLayout::headersWritten(std::uint8_t kinds) {
    if (kinds == 0)
        return;
    m_kindsSeen |= kinds;
    m_headersKnown = false;
}

} // namespace plyndra

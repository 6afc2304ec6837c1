// The current section of the merged document and the break before an input
// whose page or headers differ from it.

#include "rtf/SectionLayout.h"

#include <QCryptographicHash>

#include <algorithm>
#include <string_view>

namespace plyndra {

namespace {

constexpr std::string_view kHeaderWords[kHeaderKinds] = {"header", "headerl", "headerr", "headerf",
                                                         "footer", "footerl", "footerr", "footerf"};

std::size_t index(HeaderKind kind) {
    return static_cast<std::size_t>(kind);
}

QByteArray digestOf(const SpillBuffer &from, qint64 offset, qint64 size, bool leftPage) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    visitGroup(from, offset, size, leftPage,
               [&hash](const char *data, qsizetype n) { hash.addData(QByteArrayView(data, n)); });
    return hash.result();
}

} // namespace

HeaderKind leftPageKind(HeaderKind kind) {
    return kind == HeaderKind::Header   ? HeaderKind::HeaderLeft
           : kind == HeaderKind::Footer ? HeaderKind::FooterLeft
                                        : kind;
}

void visitGroup(const SpillBuffer &from, qint64 offset, qint64 size, bool leftPage,
                const SpillBuffer::ByteSink &into) {
    if (!leftPage) {
        from.writeTo(into, offset, size);
        return;
    }
    // The "l" goes after the word that opens the group: "{\header" or
    // "{\*\header" (or "footer"), as the splicer writes it.
    const QByteArray start = from.read(offset, static_cast<qsizetype>(std::min<qint64>(size, 3)));
    const qint64 mark = std::min<qint64>(start == "{\\*" ? 10 : 8, size);
    from.writeTo(into, offset, mark);
    into("l", 1);
    from.writeTo(into, offset + mark, size - mark);
}

void writeGroup(const SpillBuffer &from, qint64 offset, qint64 size, bool leftPage,
                BodyOutput &body) {
    body.writer().clearWordState();
    visitGroup(from, offset, size, leftPage, [&body](const char *data, qsizetype n) {
        body.writer().writeRaw(data, n);
        body.flushIfFull();
    });
}

HeldHeader heldHeader(const SpillBuffer &groups, qint64 offset, HeaderKind kind) {
    HeldHeader held;
    held.offset = offset;
    held.size = groups.size() - offset;
    held.digest = digestOf(groups, offset, held.size, false);
    if (leftPageKind(kind) != kind)
        held.leftPageDigest = digestOf(groups, offset, held.size, true);
    return held;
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

SectionLayout::HeaderSet SectionLayout::sectionHeaders(const InputSection &input) {
    // An input's own groups, and its header and footer for all pages again
    // as left-page ones when it has none of those. With facing pages (the
    // document has them when any input asks for them) readers put all-pages
    // ones on right pages only.
    HeaderSet headers;
    for (std::size_t k = 0; k < kHeaderKinds; ++k)
        headers[k] = input.headers[k].digest;
    for (const HeaderKind all : {HeaderKind::Header, HeaderKind::Footer}) {
        const HeldHeader &group = input.headers[index(all)];
        QByteArray &left = headers[index(leftPageKind(all))];
        if (group.size > 0 && left.isEmpty())
            left = group.leftPageDigest;
    }
    return headers;
}

SectionStart SectionLayout::decide(const InputSection &input, bool bodyEmpty) {
    if (!input.bringsPage)
        return SectionStart::FlowOn;
    if (input.page == m_page && m_headersKnown && sectionHeaders(input) == m_headers)
        return SectionStart::FlowOn;
    return bodyEmpty ? SectionStart::First : SectionStart::New;
}

void SectionLayout::begin(SectionStart start, const InputSection &input, BodyOutput &body) {
    RtfWriter &out = body.writer();
    out.clearWordState();
    const HeaderSet headers = sectionHeaders(input);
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
    bool groupsWritten = false;
    // A section that names no header of a kind gets the one of the section
    // before: an empty group of each such kind keeps it off these pages.
    for (std::size_t k = 0; k < kHeaderKinds; ++k) {
        const bool before = m_headersKnown ? !m_headers[k].isEmpty() : (m_kindsSeen >> k) & 1;
        if (before && headers[k].isEmpty()) {
            out.writeRaw('{');
            out.writeWord(kHeaderWords[k]);
            out.clearWordState();
            out.writeRaw('}');
            groupsWritten = true;
        }
        if (!headers[k].isEmpty())
            m_kindsSeen |= static_cast<std::uint8_t>(1u << k);
    }
    if (!input.groups.isEmpty()) {
        writeGroup(input.groups, 0, input.groups.size(), false, body);
        groupsWritten = true;
    }
    for (const HeaderKind all : {HeaderKind::Header, HeaderKind::Footer}) {
        const HeldHeader &group = input.headers[index(all)];
        if (group.size > 0 && input.headers[index(leftPageKind(all))].size == 0)
            writeGroup(input.groups, group.offset, group.size, true, body);
    }
    out.clearWordState();
    if (groupsWritten)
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

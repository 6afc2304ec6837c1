// The current section of the merged document and the break before an input
// whose page or headers differ from it.

#include "rtf/SectionLayout.h"

#include <QHashFunctions>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>
#include <string_view>

namespace plyndra {

namespace {

constexpr std::string_view kHeaderWords[kHeaderKinds] = {"header", "headerl", "headerr", "headerf",
                                                         "footer", "footerl", "footerr", "footerf"};

std::size_t index(HeaderKind kind) {
    return static_cast<std::size_t>(kind);
}

/// A digest of bytes handed on in pieces of any size, the same for the same
/// bytes however they are split: two seeded hashes of 64 bits chained over
/// chunks of 64 KiB. The seeds are drawn for each merge, so that no input can
/// be made to give the digest of another.
class ChunkedDigest {
public:
    explicit ChunkedDigest(const std::array<std::size_t, 2> &seeds) : m_hashes(seeds) {}

    void add(const char *data, qsizetype size) {
        while (size > 0) {
            const qsizetype n = std::min(size, kChunk - m_chunk.size());
            m_chunk.append(data, n);
            data += n;
            size -= n;
            if (m_chunk.size() == kChunk)
                hashChunk();
        }
    }
    QByteArray result() {
        hashChunk(); // the last, shorter one (its size ends the bytes)
        return QByteArray(reinterpret_cast<const char *>(m_hashes.data()),
                          static_cast<qsizetype>(sizeof m_hashes));
    }

private:
    static constexpr qsizetype kChunk = qsizetype(64) << 10;

    void hashChunk() {
        for (std::size_t &h : m_hashes)
            h = qHash(QByteArrayView(m_chunk), h ^ static_cast<std::size_t>(m_chunk.size()));
        m_chunk.clear();
    }

    std::array<std::size_t, 2> m_hashes;
    QByteArray m_chunk;
};

/// Where the "l" of a left-page copy goes in a header or footer group: after
/// the word that opens it, "{\header" or "{\*\header" (or "footer"), as the
/// splicer writes it.
qint64 leftPageMark(const SpillBuffer &from, qint64 offset, qint64 size) {
    const QByteArray start = from.read(offset, static_cast<qsizetype>(std::min<qint64>(size, 3)));
    return std::min<qint64>(start == "{\\*" ? 10 : 8, size);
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
    const qint64 mark = leftPageMark(from, offset, size);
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

SectionLayout::SectionLayout(QString spillFolder)
    : m_spillFolder(std::move(spillFolder)), m_digestSeeds{
                                                 QRandomGenerator::system()->generate64(),
                                                 QRandomGenerator::system()->generate64()} {}

HeldHeader SectionLayout::holdHeader(const SpillBuffer &groups, qint64 offset,
                                     HeaderKind kind) const {
    HeldHeader held;
    held.offset = offset;
    held.size = groups.size() - offset;
    // The group and its left-page copy in one pass over its bytes.
    ChunkedDigest digest(m_digestSeeds);
    std::optional<ChunkedDigest> leftPage;
    if (leftPageKind(kind) != kind)
        leftPage.emplace(m_digestSeeds);
    const qint64 mark = leftPage ? leftPageMark(groups, offset, held.size) : 0;
    qint64 at = 0;
    bool marked = false;
    groups.writeTo(
        [&](const char *data, qsizetype n) {
            digest.add(data, n);
            if (leftPage && !marked && mark <= at + n) {
                const auto before = static_cast<qsizetype>(mark - at);
                leftPage->add(data, before);
                leftPage->add("l", 1);
                leftPage->add(data + before, n - before);
                marked = true;
            } else if (leftPage) {
                leftPage->add(data, n);
            }
            at += n;
        },
        offset, held.size);
    held.digest = digest.result();
    if (leftPage)
        held.leftPageDigest = leftPage->result();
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

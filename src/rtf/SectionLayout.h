#pragma once
// The sections of the merged document: the page and the headers and footers
// of the section the body is in, and the section an RTF input starts when its
// own differ from them.
//
// An RTF input brings a page when it has page words (document or section) or
// header and footer groups of its own. Its first section (its document page,
// the section words before its body, its header and footer groups) is held
// against the current section: when they differ, a section break goes before
// the input (before its name line), carrying the input's page as section
// words, empty groups for the headers and footers the section before had and
// it has not (readers would carry those on), and its own groups. A break that
// changes the paper or the orientation, or brings a title page or mirrored
// margins, starts a new page (\sbkpage), one with facing pages a right-hand
// page (\sbkodd), any other a continuous section (\sbknone). Into an empty
// document the input's section is the first one, so no break is written.
// Inputs that bring no page flow on in the current section.
//
// Readers take section settings from the top level of the document only (a
// group's end undoes them), so everything this writes stands between pieces.
//
// An input's groups are held in a SpillBuffer (a temporary file past a
// megabyte) and written in blocks; the current section keeps its headers and
// footers as digests only (seeded hashes), so groups of any size cost a fixed
// memory.

#include "rtf/BodyOutput.h"
#include "rtf/PageSetup.h"
#include "rtf/SpillBuffer.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace plyndra {

/// The header and footer destinations, in the order empty ones are written.
enum class HeaderKind : std::uint8_t {
    Header,
    HeaderLeft,
    HeaderRight,
    HeaderFirst,
    Footer,
    FooterLeft,
    FooterRight,
    FooterFirst,
};
constexpr int kHeaderKinds = 8;

/// The header or footer kind that the destination word `t` opens; false when
/// `t` opens none.
bool headerKindOf(const RtfToken &t, HeaderKind &kind);
/// The kind an input's header or footer for all pages is copied to for left
/// pages, or `kind` itself when it gets no copy.
HeaderKind leftPageKind(HeaderKind kind);

/// A header or footer group held for an input's first section: where it is
/// among the input's held groups, and the digests by which sections' headers
/// are compared (the groups themselves can be megabytes, and are held no
/// longer than their input).
struct HeldHeader {
    qint64 offset = 0;
    qint64 size = 0;           ///< 0: the input has none of this kind
    QByteArray digest;         ///< of its bytes (see SectionLayout::holdHeader())
    QByteArray leftPageDigest; ///< of its left-page copy (headers and footers for all pages)
};

/// Hands the `size` bytes of `from` at `offset` (a header or footer group) to
/// `into` in pieces; as the left-page group of the same text when `leftPage`
/// ("{\headerl..." for "{\header...", "{\footerl..." for "{\footer...").
void visitGroup(const SpillBuffer &from, qint64 offset, qint64 size, bool leftPage,
                const SpillBuffer::ByteSink &into);
/// Writes such a group into `body`, which hands its blocks on as they fill.
void writeGroup(const SpillBuffer &from, qint64 offset, qint64 size, bool leftPage,
                BodyOutput &body);

/// An RTF input's first section, read before its body begins.
struct InputSection {
    explicit InputSection(const QString &spillFolder) : groups(spillFolder) {}

    PageSetup documentPage;  ///< from its document words alone
    PageSetup page;          ///< the document page with its first section's words
    bool bringsPage = false; ///< it has page words or header and footer groups
    QByteArray words;        ///< its section words the page does not model (no \sbk...)
    std::array<HeldHeader, kHeaderKinds> headers;
    SpillBuffer groups; ///< every destination group met before its body, as written
};

/// Where an input's body goes.
enum class SectionStart : std::uint8_t {
    FlowOn, ///< on in the current section
    First,  ///< the document's first section, defined where the body begins
    New,    ///< a new section, after a break
};

class SectionLayout {
public:
    /// Groups held for sections spill into `spillFolder` (see SpillBuffer).
    explicit SectionLayout(QString spillFolder = {});
    const QString &spillFolder() const { return m_spillFolder; }

    /// The group of `kind` from `offset` to the end of `groups`, held.
    HeldHeader holdHeader(const SpillBuffer &groups, qint64 offset, HeaderKind kind) const;

    /// The merged document's page: the first RTF input's document page,
    /// which what stands before that input is on too. Taken once.
    void documentIs(const PageSetup &page) {
        if (!m_documentKnown) {
            m_documentKnown = true;
            m_page = page;
        }
    }
    /// Where the body of `input` goes; `bodyEmpty`: nothing is written yet.
    SectionStart decide(const InputSection &input, bool bodyEmpty);
    /// For an input that does not flow on: writes the section words, the
    /// empty groups and the input's own groups that go before its body (and
    /// its name line) to `body`; the input's section becomes the current one.
    void begin(SectionStart start, const InputSection &input, BodyOutput &body);
    /// An input ended in a section of its own making (section words in its
    /// body): `page` is the current page now.
    void endedIn(const PageSetup &page) { m_page = page; }
    /// Header or footer groups of the kinds `kinds` (a bit per HeaderKind)
    /// were written in a body: the current section's are not known any more.
    void headersWritten(std::uint8_t kinds);

private:
    /// Each kind's group in a section, by its digest (empty: none).
    using HeaderSet = std::array<QByteArray, kHeaderKinds>;
    /// The headers and footers a section of `input` has in the merged document.
    static HeaderSet sectionHeaders(const InputSection &input);

    QString m_spillFolder;
    std::array<std::size_t, 2> m_digestSeeds; ///< of HeldHeader's digests, drawn for each merge
    bool m_documentKnown = false;             ///< the first RTF input has given the document's page
    PageSetup m_page;
    HeaderSet m_headers;
    bool m_headersKnown = true;
    std::uint8_t m_kindsSeen = 0; ///< every kind any section has had
};

} // namespace plyndra

#pragma once
// The per-input splicer: reads one RTF input and writes its body into the
// merged document. Header tables are captured and merged into the header
// tables when the body begins (a table after that is merged where it comes);
// the body goes into a group of its own that starts from reset paragraph and
// character formatting, with every table reference renumbered, non-ASCII text
// decoded with the code page of its font and written as \uN, and \bin data
// written as hex.
//
// Before the body, page and section words are held and destination groups
// (headers, footers, footnote separators, unknown \* groups) spliced aside:
// once the body begins, the merge learns the input's first section
// (SectionLayout decides whether it starts a section of its own) and writes
// the piece. Section words in the body stay where they are; the section the
// input ends in is stated again at the top level after its piece, where
// readers take it.
//
// Two paths read the input. The block path (InputSplicerBlocks.cpp) scans the
// lexer's block directly and takes the common body tokens: words written as
// they are, braces, control symbols, 7-bit text and \'hh kept as they are, one
// output span per stretch. The token path (InputSplicer.cpp) takes every
// token the block path leaves: the document's own braces, header tables and
// destinations, words that act, \bin, text at the ends of the block.

#include "rtf/BodyOutput.h"
#include "rtf/CodePageTable.h"
#include "rtf/ControlWords.h"
#include "rtf/HeaderTables.h"
#include "rtf/ReferenceRenumberer.h"
#include "rtf/RtfLexer.h"
#include "rtf/RtfWriter.h"
#include "rtf/SectionLayout.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace plyndra {

/// Where an input's body goes, as the merge decided when it began.
struct BodyStart {
    SectionStart section = SectionStart::FlowOn;
    bool continuing = false; ///< it goes on in the paragraph the document ends in
};

/// Called once when an input's body begins, with its first section: writes
/// what goes before the body (a section break, a name line held back) and
/// says where the body goes.
using BodyStartFn = std::function<BodyStart(const InputSection &section)>;

class InputSplicer {
public:
    /// An input given in `chunks`; `first`: the first RTF input, whose
    /// document settings are the merged document's.
    InputSplicer(BodyOutput &body, HeaderTables &tables, CodePageTables &codePages,
                 SectionLayout &sections, RtfLexer::ChunkFn chunks, bool first,
                 const BodyStartFn &bodyStart);

    /// Reads the whole input; returns whether any text or break was written,
    /// and in `endsWithBreak` whether the last was a paragraph break.
    bool run(bool &endsWithBreak);

private:
    enum class GroupKind : std::uint8_t {
        Body,     ///< text of the document
        Hidden,   ///< a destination whose text is not body text
        Binary,   ///< picture or object data: \bin payloads become hex
        Verbatim, ///< list level text: \'hh are numbers, not characters
    };
    struct Group {
        GroupKind kind = GroupKind::Body;
        bool fresh = false;   ///< no token of the group seen yet (bar \*)
        bool starred = false; ///< the group began with \*
        bool bare = false;    ///< the group's braces are not written
        std::int32_t uc = 1;
        const InputFont *font = nullptr;
    };
    /// A document setting of the first input (\paperw11906, \landscape).
    struct DocumentWord {
        QByteArray name;
        bool hasParam = false;
        std::int32_t param = 0;
    };
    /// The header tables of an input held until they are merged take at most
    /// this many bytes: the rest of a table past it is left out (real tables
    /// are a few hundred kilobytes; readers take a group that never closes
    /// for the rest of the document).
    static constexpr qsizetype kMaxCapturedTables = qsizetype(8) << 20;
    /// Words among the header tables are held until the body begins, at most
    /// this many bytes of them: past that the body begins (no document has
    /// so many settings; the tables that follow are merged where they come).
    static constexpr qsizetype kMaxHeldWords = qsizetype(1) << 20;
    /// Groups deeper than this are counted, not tracked: they share one
    /// state of their own, in which no group is bare (so every brace of
    /// theirs is written and the output stays balanced).
    static constexpr int kMaxTrackedDepth = 4096;

    // The block path (InputSplicerBlocks.cpp).
    void spliceBlock(RtfToken &t);

    // The token path (InputSplicer.cpp).
    void spliceToken(RtfToken &t);
    void groupAtTop(RtfToken &t);
    /// Reads the rest of the group whose "{" was read last into `into`,
    /// which holds no more than `limit` bytes of it (a group cut short is
    /// closed, the rest of it skipped).
    void captureGroup(RtfToken &t, QByteArray &into, qsizetype limit);
    void word(RtfToken &t) { word(t, meaningOf(t)); }
    void word(RtfToken &t, WordMeaning meaning);
    void text(const RtfToken &t);
    void hexByte(std::uint8_t b, const RtfToken *source = nullptr);
    void startPiece();
    void finishTables();
    void documentWord(const RtfToken &t);
    void sectionWord(const RtfToken &t);
    /// Reads the section words held into m_section.
    void readFirstSection();
    /// Holds a word (or blanks) met before the body; past kMaxHeldWords of
    /// them the body begins.
    void hold(const RtfToken &t);
    QByteArray heldWithoutSectionWords() const;
    /// Writes the held words into the piece (the groups set aside only where
    /// it goes on in the current section).
    void replayHeld(const QByteArray &held, SectionStart section);
    /// A destination group right in the document before the body, or a
    /// header or footer group right in the body: spliced aside (a header or
    /// footer of `kind`, or -1 for another).
    void beginCapture(int kind);
    void endCapture();
    /// Bytes of the group set aside, handed on by m_capture.
    void captured(const char *data, qsizetype size) {
        (m_started ? *m_bodyGroup : m_section.groups).append(data, size);
    }
    void closeOpenGroups();

    void markVisible() {
        if (top().kind == GroupKind::Body) {
            m_seen = true;
            m_lastBreak = false;
        }
    }
    void flushLead() {
        if (m_lead >= 0) {
            m_out->writeCharacter(U'?');
            m_lead = -1;
        }
    }
    Group &top() { return m_groups.back(); }
    void push() {
        if (m_depth <= kMaxTrackedDepth)
            m_groups.push_back(m_groups.back());
        ++m_depth;
        top().fresh = true;
        top().starred = false;
        top().bare = false;
    }
    void pop() {
        if (m_depth == m_pictureDepth) {
            m_pictureDepth = -1;
            m_body->endPicture();
        }
        if (m_depth <= kMaxTrackedDepth + 1 && m_groups.size() > 1)
            m_groups.pop_back();
        --m_depth;
    }
    /// Writes a token as it came.
    void pass(const RtfToken &t) {
        if (t.inBlock)
            m_out->keepSpan(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            writeToken(*m_out, t, m_lexer);
    }

    BodyOutput &m_bodyOutput; ///< the merged body
    BodyOutput *m_body;       ///< where the splice goes: the body, or the groups set aside
    RtfWriter *m_out;         ///< m_body's writer
    HeaderTables &m_tables;
    CodePageTables &m_codePages;
    SectionLayout &m_sections;
    const BodyStartFn &m_bodyStart;
    RtfLexer m_lexer;

    InputMaps m_maps;
    CapturedTables m_captured;
    CodePageId m_documentCp = 1252;
    std::int32_t m_deff = 0;
    bool m_first;
    bool m_facing = false; ///< \facingp: left and right pages have headers of their own
    /// The first input's document settings, for the header: each word once
    /// (with its last value), in the order they first came.
    std::vector<DocumentWord> m_documentWords;
    QByteArray m_plainWords; ///< after every \plain: the input's default font and size
    QByteArray m_pardWords;  ///< after every \pard: the input's normal style and paragraph format

    std::vector<Group> m_groups{Group{}};
    std::int64_t m_depth = 1; ///< groups open, the document's own included
    bool m_continuing = false;
    bool m_started = false;    ///< the body has begun (its piece is open)
    bool m_tablesDone = false; ///< the tables met so far are merged
    bool m_done = false;       ///< the document's closing brace was read
    bool m_seen = false;       ///< text or a break of the body was written
    bool m_lastBreak = false;  ///< the last of them was a paragraph break
    int m_skip = 0;            ///< fallback characters after \uN still to skip
    int m_lead = -1;           ///< a lead byte waiting for its trail byte
    CodePageTable *m_leadTable = nullptr;
    RtfWriter m_held;        ///< words (and blanks between groups set aside) met before the body
    int m_pictureDepth = -1; ///< the depth of the picture group held back, -1 when none

    // Before the body: the first section.
    InputSection m_section;
    /// Where the section words are in m_held.
    std::vector<std::pair<qsizetype, qsizetype>> m_sectionWordsHeld;
    RtfWriter m_heldSection; ///< the section words held since the last \sectd
    /// The last word held was a page border word (or a word of its border).
    bool m_heldInPageBorder = false;
    /// Where each group set aside before the body is in m_section.groups; "{}"
    /// holds its place among the words held.
    std::vector<std::pair<qint64, qint64>> m_groupsHeld;
    std::optional<BodyOutput> m_capture; ///< where groups set aside are spliced
    bool m_capturing = false;
    int m_captureKind = -1;    ///< the HeaderKind of the group set aside, -1 for another
    qint64 m_captureStart = 0; ///< where it starts in m_section.groups
    /// A header or footer in the body, set aside to be written with its
    /// left-page copy.
    std::optional<SpillBuffer> m_bodyGroup;
    // In the body: the section the input is in.
    PageSetup m_bodyPage;
    RtfWriter m_bodyWords;             ///< its section words the page does not model
    bool m_sectionWordsInBody = false; ///< section words right in the body
    bool m_pageWordsInBody = false;    ///< among them words of the page
    std::uint8_t m_headersInBody = 0;  ///< header and footer kinds met in the body
    std::uint8_t m_bodyHeaders = 0;    ///< the kinds the input's current section has
    /// Unmodelled section words kept for the section the input ends in, at most.
    static constexpr qsizetype kMaxBodySectionWords = 4096;
};

} // namespace plyndra

#pragma once
// The per-input splicer: reads one RTF input and writes its body into the
// merged document. Header tables are captured and merged into the header
// tables when the body begins (a table after that is merged where it comes);
// the body goes into a group of its own that starts from reset paragraph and
// character formatting, with every table reference renumbered, non-ASCII text
// decoded with the code page of its font and written as \uN, and \bin data
// written as hex.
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

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace plyndra {

class InputSplicer {
public:
    /// An input read through `read` (through `readBlock`, shared by the
    /// inputs of a merge); `first`: the first RTF input, whose document
    /// settings are kept; `continuing`: its body goes on in the paragraph the
    /// document ends in.
    InputSplicer(BodyOutput &body, HeaderTables &tables, CodePageTables &codePages,
                 std::vector<char> &readBlock, const RtfLexer::ReadFn &read, bool first,
                 bool continuing);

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

    void markVisible() {
        if (top().kind == GroupKind::Body) {
            m_seen = true;
            m_lastBreak = false;
        }
    }
    void flushLead() {
        if (m_lead >= 0) {
            m_out.writeCharacter(U'?');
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
            m_body.endPicture();
        }
        if (m_depth <= kMaxTrackedDepth + 1 && m_groups.size() > 1)
            m_groups.pop_back();
        --m_depth;
    }
    /// Writes a token as it came.
    void pass(const RtfToken &t) {
        if (t.inBlock)
            m_out.keepSpan(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            writeToken(m_out, t, m_lexer);
    }

    BodyOutput &m_body;
    RtfWriter &m_out;
    HeaderTables &m_tables;
    CodePageTables &m_codePages;
    RtfLexer m_lexer;

    InputMaps m_maps;
    CapturedTables m_captured;
    CodePageId m_documentCp = 1252;
    std::int32_t m_deff = 0;
    bool m_first;
    bool m_facing = false;   ///< \facingp: left and right pages have headers of their own
    QByteArray m_plainWords; ///< after every \plain: the input's default font and size
    QByteArray m_pardWords;  ///< after every \pard: the input's normal style and paragraph format

    std::vector<Group> m_groups{Group{}};
    std::int64_t m_depth = 1; ///< groups open, the document's own included
    bool m_continuing;
    bool m_started = false;    ///< the body has begun (its piece is open)
    bool m_tablesDone = false; ///< the tables met so far are merged
    bool m_done = false;       ///< the document's closing brace was read
    bool m_seen = false;       ///< text or a break of the body was written
    bool m_lastBreak = false;  ///< the last of them was a paragraph break
    int m_skip = 0;            ///< fallback characters after \uN still to skip
    int m_lead = -1;           ///< a lead byte waiting for its trail byte
    CodePageTable *m_leadTable = nullptr;
    RtfWriter m_held;        ///< words met before the body
    int m_pictureDepth = -1; ///< the depth of the picture group held back, -1 when none
};

} // namespace plyndra

// The text of an RTF document: the lexer's tokens read against a stack of
// group states, the font table read for the code page of each font, and the
// body's characters handed on in pieces.
#include "rtf/RtfPlainText.h"

#include "rtf/CodePageTable.h"
#include "rtf/ControlWords.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace plyndra {

namespace {

/// Groups nested deeper than this share the state of the deepest one kept.
constexpr std::int64_t kMaxTrackedDepth = 4096;
/// How much text is gathered before it is handed on.
constexpr qsizetype kPieceSize = 64 * 1024;

/// What a character-producing control word of the body gives.
struct WordText {
    const char *word;
    char16_t text; ///< 0: nothing
};

// The body's words that stand for characters (tables and breaks apart).
constexpr WordText kWordTexts[] = {
    {"emdash", u'\u2014'},    {"endash", u'\u2013'},  {"emspace", u'\u2003'},
    {"enspace", u'\u2002'},   {"qmspace", u'\u2005'}, {"bullet", u'\u2022'},
    {"lquote", u'\u2018'},    {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'},
    {"rdblquote", u'\u201D'}, {"zwj", u'\u200D'},     {"zwnj", u'\u200C'},
    {"zwbo", u'\u200B'},      {"zwnbo", u'\uFEFF'},
};

class PlainTextReader {
public:
    PlainTextReader(const RtfLexer::ReadFn &read, const std::function<void(QStringView)> &text,
                    CodePageTables &codePages)
        : m_lexer(read), m_text(text), m_codePages(codePages) {}

    void run();

private:
    enum class Kind : std::uint8_t {
        Body,      ///< its text is the document's
        FontTable, ///< read for the fonts' code pages, shows nothing
        Skipped,   ///< a destination that shows nothing
    };
    struct Group {
        Kind kind = Kind::Body;
        bool fresh = true;      ///< no token of the group seen yet (bar \*)
        bool starred = false;   ///< the group began with \*
        std::int32_t uc = 1;    ///< characters that stand in for a \uN after it
        std::int32_t font = -1; ///< -1: the document's default font (\deff)
        bool label = false;     ///< a list item's number or bullet (\listtext, \pntext)
    };
    struct Font {
        int charset = -1; ///< -1: none given (the document's code page)
        int cpg = -1;
    };
    /// Fonts of \fcharset2 draw their own symbols for bytes; readers hold
    /// such a byte as U+F000 + byte, and a bullet in a list label as U+2022.
    static constexpr int kSymbolCharset = 2;

    Group &top() { return m_groups.back(); }
    void open();
    void close();
    void word(const RtfToken &t);
    void symbol(char c);
    void text(const RtfToken &t);
    /// A byte of text above ASCII (raw or \'hh), in the current font.
    void byte(std::uint8_t b);
    void endLead();
    const Font *currentFont() const;
    bool symbolFont() const;
    CodePageTable *currentTable();
    /// Writes the tab that parts a cell that ended from what follows it.
    void endCell();
    void emit(char16_t c);
    void flush();

    RtfLexer m_lexer;
    const std::function<void(QStringView)> &m_text;
    std::vector<Group> m_groups{Group{Kind::Body, false}}; ///< outside the document
    std::int64_t m_depth = 0;                              ///< groups open
    bool m_ended = false;                                  ///< the document's group closed
    std::unordered_map<std::int32_t, Font> m_fonts;
    std::int32_t m_fontEntry = 0; ///< the font table entry being read
    CodePageId m_documentCp = 1252;
    std::int32_t m_defaultFont = 0;
    CodePageTables &m_codePages;
    int m_notes = 0;          ///< note marks (\chftn) so far
    bool m_cellEnded = false; ///< a cell ended: a tab parts it from what follows in its row
    std::int32_t m_skip = 0;  ///< characters still to pass over after a \uN
    int m_lead = -1;          ///< a lead byte waiting for its trail byte
    CodePageTable *m_leadTable = nullptr;
    QString m_out;
};

void PlainTextReader::run() {
    RtfToken t;
    while (!m_ended) {
        m_lexer.next(t);
        switch (t.type) {
        case RtfTokenType::End:
            m_ended = true;
            break;
        case RtfTokenType::GroupOpen:
            open();
            break;
        case RtfTokenType::GroupClose:
            close();
            break;
        case RtfTokenType::Word:
            word(t);
            break;
        case RtfTokenType::Symbol:
            symbol(static_cast<char>(t.hex));
            break;
        case RtfTokenType::Hex:
            top().fresh = false;
            if (m_skip > 0)
                --m_skip;
            else if (top().kind == Kind::Body)
                byte(t.hex);
            break;
        case RtfTokenType::Text:
            text(t);
            break;
        case RtfTokenType::Binary:
            top().fresh = false;
            m_skip = std::max(m_skip - 1, 0);
            m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
            break;
        }
    }
    endLead();
    flush();
}

void PlainTextReader::open() {
    endLead();
    m_skip = 0;
    if (m_depth < kMaxTrackedDepth) {
        Group inner = top();
        inner.fresh = true;
        inner.starred = false;
        m_groups.push_back(inner);
    }
    ++m_depth;
}

void PlainTextReader::close() {
    endLead();
    m_skip = 0;
    if (m_depth <= kMaxTrackedDepth && m_groups.size() > 1)
        m_groups.pop_back();
    if (--m_depth <= 0)
        m_ended = true; // what follows the document's group is not part of it
}

void PlainTextReader::word(const RtfToken &t) {
    Group &group = top();
    const WordMeaning meaning = meaningOf(t);
    const bool fresh = group.fresh;
    group.fresh = false;
    if (group.kind == Kind::Body) {
        // A destination word makes the rest of its group that destination,
        // also where it does not come first ("{*\generator ...}", written
        // without the backslash, is read so too).
        switch (meaning.action) {
        case WordAction::Table:
            group.kind = t.is("fonttbl") ? Kind::FontTable : Kind::Skipped;
            return;
        case WordAction::DestHidden:
            // A list item's number or bullet, as its writer shows it.
            if (t.is("listtext") || t.is("pntext")) {
                group.label = true;
                return;
            }
            group.kind = Kind::Skipped;
            return;
        case WordAction::Drop:
        case WordAction::DestPicture:
        case WordAction::DestObject:
        case WordAction::DestData:
        case WordAction::DestVerbatim:
            group.kind = Kind::Skipped;
            return;
        default:
            if (fresh && group.starred) { // a destination this reader does not know
                group.kind = Kind::Skipped;
                return;
            }
            break;
        }
    }
    if (group.kind == Kind::FontTable) {
        if (t.hasParam && t.is("f"))
            m_fontEntry = t.param;
        else if (t.hasParam && t.is("fcharset"))
            m_fonts[m_fontEntry].charset = t.param;
        else if (t.hasParam && t.is("cpg"))
            m_fonts[m_fontEntry].cpg = t.param;
        return;
    }
    if (group.kind != Kind::Body)
        return;

    switch (meaning.action) {
    case WordAction::Header:
        if (const std::optional<CodePageId> cp = documentCodePageOf(t, m_codePages))
            m_documentCp = *cp;
        else if (t.is("deff") && t.hasParam)
            m_defaultFont = t.param;
        return;
    case WordAction::Uc:
        group.uc = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 16);
        return;
    default:
        break;
    }
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    endLead();
    switch (meaning.action) {
    case WordAction::Unicode:
        if (t.hasParam) {
            emit(static_cast<char16_t>(static_cast<std::uint32_t>(t.param) & 0xFFFF));
            m_skip = group.uc;
        }
        return;
    case WordAction::Plain:
        group.font = -1;
        return;
    case WordAction::Break:
        if (t.is("row"))
            m_cellEnded = false; // the row's line ends after its last cell, no tab
        emit(u'\n');
        return;
    default:
        break;
    }
    if (t.is("f") && t.hasParam) {
        group.font = t.param;
    } else if (t.is("tab")) {
        emit(u'\t');
    } else if (t.is("cell") || t.is("nestcell")) {
        endCell();
        m_cellEnded = true;
    } else if (t.is("line") || t.is("page")) {
        emit(u'\n'); // readers start a new line after a line or page break
    } else if (t.is("chftn")) {
        // The mark of a note in the body: its number, counted from 1 (the
        // same word in the note itself is in a group that is left out).
        for (const QChar c : QString::number(++m_notes))
            emit(c.unicode());
    } else {
        for (const WordText &known : kWordTexts) {
            if (t.isWord(known.word)) {
                emit(known.text);
                return;
            }
        }
    }
}

void PlainTextReader::symbol(char c) {
    Group &group = top();
    if (c == '*' && group.fresh) {
        group.starred = true;
        return;
    }
    group.fresh = false;
    if (group.kind != Kind::Body)
        return;
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    endLead();
    switch (c) {
    case '~':
        emit(u'\u00A0');
        break;
    case '_':
        emit(u'\u2011');
        break;
    case '{':
    case '}':
    case '\\':
        emit(static_cast<char16_t>(c));
        break;
    case '\r':
    case '\n':
        emit(u'\n'); // a backslash before a line end is a \par
        break;
    case '\t':
        emit(u'\t');
        break;
    default: // \- (optional hyphen), \| and \: (formula, index), others: nothing shown
        break;
    }
}

void PlainTextReader::text(const RtfToken &t) {
    Group &group = top();
    const auto *p = reinterpret_cast<const unsigned char *>(t.text);
    const auto *end = p + t.textLength;
    for (; p < end; ++p) {
        const unsigned char b = *p;
        if (b == '\r' || b == '\n')
            continue; // line ends in RTF text are layout, not text
        group.fresh = false;
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        if (group.kind != Kind::Body || b == 0)
            continue;
        if (b >= 0x80 || m_lead >= 0 || symbolFont()) {
            byte(b);
        } else {
            emit(static_cast<char16_t>(b));
        }
    }
}

void PlainTextReader::byte(std::uint8_t b) {
    if (m_lead >= 0) {
        const char32_t c = m_leadTable->pair(static_cast<std::uint8_t>(m_lead), b);
        m_lead = -1;
        if (c == 0) {
            emit(u'?');
        } else if (c > 0xFFFF) {
            emit(QChar::highSurrogate(c));
            emit(QChar::lowSurrogate(c));
        } else {
            emit(static_cast<char16_t>(c));
        }
        return;
    }
    if (symbolFont()) {
        emit(b == 0xB7 && top().label ? u'\u2022' : static_cast<char16_t>(0xF000 + b));
        return;
    }
    if (b < 0x80) {
        emit(static_cast<char16_t>(b));
        return;
    }
    CodePageTable *table = currentTable();
    if (table->isLead(b)) {
        m_lead = b;
        m_leadTable = table;
        return;
    }
    emit(table->single(b));
}

void PlainTextReader::endLead() {
    if (m_lead >= 0) {
        m_lead = -1;
        emit(u'?'); // a lead byte whose trail byte never came
    }
}

const PlainTextReader::Font *PlainTextReader::currentFont() const {
    const Group &group = m_groups.back();
    const auto it = m_fonts.find(group.font >= 0 ? group.font : m_defaultFont);
    return it != m_fonts.end() ? &it->second : nullptr;
}

bool PlainTextReader::symbolFont() const {
    const Font *font = currentFont();
    return font && font->charset == kSymbolCharset;
}

CodePageTable *PlainTextReader::currentTable() {
    const Font *known = currentFont();
    const Font font = known ? *known : Font{};
    CodePageId cp =
        font.charset >= 0 ? codePageOfCharset(font.charset, m_documentCp) : m_documentCp;
    if (font.cpg > 0 && m_codePages.isSupported(font.cpg))
        cp = font.cpg;
    return m_codePages.table(cp);
}

void PlainTextReader::endCell() {
    if (m_cellEnded) {
        m_cellEnded = false;
        emit(u'\t');
    }
}

void PlainTextReader::emit(char16_t c) {
    endCell();
    m_out.append(QChar(c));
    if (m_out.size() >= kPieceSize)
        flush();
}

void PlainTextReader::flush() {
    if (!m_out.isEmpty())
        m_text(m_out);
    m_out.resize(0);
}

} // namespace

void readRtfPlainText(const RtfLexer::ReadFn &read,
                      const std::function<void(QStringView piece)> &text,
                      CodePageTables &codePages) {
    PlainTextReader(read, text, codePages).run();
}

} // namespace plyndra

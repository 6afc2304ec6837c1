/*
 * Reads RTF by walking the lexer's tokens with a stack of group states, each copied from its
 * parent when a group opens, so a group's font, colour, style, destination kind and section
 * settings end with it. Characters of the body go to the last paragraph, each with a CharFormat
 * whose font and colour are looked up in the font and colour tables read so far. A \par starts a
 * new paragraph and records a format for the break itself, which keeps formats in step with
 * text(). Sections close at each \sect in the body and at the end, after which each is given its
 * first paragraph and the headers it shows. wellFormedProblem checks only the structure of the
 * bytes and reads nothing into a document.
 */
#include "RtfTestReader.h"

#include "rtf/RtfLexer.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace plyndra {

// text() joins the paragraphs with '\n' and formats holds one entry per character and per break,
// so a position in text() is also a position in formats.
CharFormat ReadDocument::formatOf(const QString &needle) const {
    const qsizetype at = text().indexOf(needle);
    // A missing needle, or a position past formats, gives a format whose font is "<not found>", so
    // a comparison against it fails and shows why.
    if (at < 0 || at >= static_cast<qsizetype>(formats.size()))
        return CharFormat{QStringLiteral("<not found>"), 0, false, QString()};
    return formats[static_cast<std::size_t>(at)];
}

QStringList ReadDocument::sectionSummary() const {
    QStringList summary;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ReadSection &section = sections[i];
        QString line =
            QStringLiteral("%1 %2x%3").arg(section.start).arg(section.width).arg(section.height);
        if (section.landscape)
            line += QStringLiteral(" landscape");
        for (const QString &header : section.headers)
            line += QLatin1Char(' ') + header;
        // A section's paragraphs run up to the next section's first paragraph, or to the end for
        // the last section.
        const int end = i + 1 < sections.size() ? sections[i + 1].firstParagraph
                                                : static_cast<int>(paragraphs.size());
        QStringList texts = paragraphs.mid(section.firstParagraph, end - section.firstParagraph);
        // Paragraphs {"one", "two", ""} in a single section print as "one|two"; the empty text
        // after the final \par is dropped, and only for the last section.
        if (i + 1 == sections.size() && !texts.isEmpty() && texts.last().isEmpty())
            texts.removeLast(); // after the document's last break
        summary.append(line + QStringLiteral(": ") + texts.join(QLatin1Char('|')));
    }
    return summary;
}

namespace {

// The position of a word in this list is the kind stored in HeaderGroups, and it is also the order
// headers are listed in ReadSection::headers.
constexpr const char *kHeaderKinds[] = {"header", "headerl", "headerr", "headerf",
                                        "footer", "footerl", "footerr", "footerf"};

/// Section settings as a state holds them: -1 (or empty) where \sectd left
/// the document's.
struct SectionWords {
    // -1 means not set in this group, so endSection takes the document-wide value.
    int width = -1;
    int height = -1;
    int landscape = -1;
    QString start;
};

struct State {
    // Index into the fonts table, resolved to a name only when a character is put.
    int font = 0;
    CharFormat format;
    // Index into the colours table; 0 is the automatic colour.
    int colour = 0;
    // Style number for paragraphStyles; -1 after \pard, which gives an empty name.
    int style = -1;
    // The destination the group belongs to: only Body text and Header text are kept, and the three
    // table kinds collect entries.
    enum { Body, Skip, FontTable, ColourTable, StyleSheet, Header } kind = Body;
    // Set until the group's first token, so only a group's first control word (or \* followed by
    // one) can make it a destination.
    bool fresh = true;
    int header = -1; ///< Header: the group's index in the section's groups
    // Held per group, so the section words set inside a group are dropped when it closes.
    SectionWords section;
};

/// The header and footer groups of the section being read: kind, text.
using HeaderGroups = std::vector<std::pair<int, QString>>;

} // namespace

ReadDocument readRtf(const QByteArray &rtf) {
    ReadDocument doc;
    // Starts with one empty paragraph, so text before the first \par has somewhere to go.
    doc.paragraphs.append(QString());
    QHash<int, QString> fonts;
    QHash<int, QString> styles;
    // Index 0 is the automatic colour even with no colour table.
    std::vector<QString> colours{QString()};
    int deff = 0;
    int fontEntry = -1;
    QString fontName;
    // Red, green and blue of the colour-table entry being read, set by \red, \green and \blue and
    // emitted at its ';'.
    int rgb[3] = {0, 0, 0};
    bool rgbSeen = false;
    int skipFallback = 0;
    // 12240x15840 twips, portrait, until \paperw, \paperh or \landscape change it.
    SectionWords document{12240, 15840, 0, QString()}; // the RTF defaults
    HeaderGroups headerGroups;
    std::vector<HeaderGroups> sectionHeaders;
    // Captured when the top-level group closes, so the last section is read with the settings in
    // force at the document's end.
    SectionWords last;       // the top level's when the document closes
    std::vector<int> firsts; // the first paragraph of each section after the first
    // Only the first section is "first"; after that an empty \sbk word means "page". A width,
    // height or orientation left at -1 takes the document's value at the moment the section ends.
    // The header groups read since the previous section belong to this one.
    auto endSection = [&](const SectionWords &words) {
        ReadSection section;
        section.start = doc.sections.empty()    ? QStringLiteral("first")
                        : words.start.isEmpty() ? QStringLiteral("page")
                                                : words.start;
        section.width = words.width >= 0 ? words.width : document.width;
        section.height = words.height >= 0 ? words.height : document.height;
        section.landscape = (words.landscape >= 0 ? words.landscape : document.landscape) != 0;
        doc.sections.push_back(section);
        sectionHeaders.push_back(headerGroups);
        headerGroups.clear();
    };

    RtfLexer lexer(rtf.constData(), rtf.size());
    std::vector<State> stack{State{}};
    // A fallback character is swallowed whatever the destination; header text goes to its own
    // group, other destinations lose the character, and body text records its resolved format.
    auto put = [&](char16_t c) {
        if (skipFallback > 0) {
            --skipFallback;
            return;
        }
        State &s = stack.back();
        if (s.kind == State::Header) {
            headerGroups[static_cast<std::size_t>(s.header)].second.append(QChar(c));
            return;
        }
        if (s.kind != State::Body)
            return;
        CharFormat f = s.format;
        f.font = fonts.value(s.font);
        // A \cf beyond the colour table falls back to the automatic colour, not an error.
        f.colour = s.colour >= 0 && s.colour < static_cast<int>(colours.size())
                       ? colours[static_cast<std::size_t>(s.colour)]
                       : QString();
        doc.paragraphs.back().append(QChar(c));
        doc.formats.push_back(f);
    };
    RtfToken t;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        State &s = stack.back();
        switch (t.type) {
        case RtfTokenType::GroupOpen:
            // A pending fallback never crosses a group boundary.
            skipFallback = 0;
            stack.push_back(stack.back());
            stack.back().fresh = true;
            continue;
        case RtfTokenType::GroupClose:
            skipFallback = 0;
            // Size 2 means the document's own top group is closing.
            if (stack.size() == 2)
                last = stack.back().section;
            // The base state is never popped, so extra closing braces cannot empty the stack.
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        case RtfTokenType::Symbol:
            // \* leaves fresh set, so a destination word after it still takes the group, as in
            // {\*\header Two\par}, which reads as a header and not as a skipped group.
            if (t.hex == '*' && s.fresh) {
                s.kind = State::Skip;
                continue;
            }
            s.fresh = false;
            // Escaped braces and backslash are literal text and \~ a non-breaking space; other
            // symbols add nothing.
            if (t.hex == '{' || t.hex == '}' || t.hex == '\\')
                put(t.hex);
            else if (t.hex == '~')
                put(u'\u00a0');
            continue;
        case RtfTokenType::Hex:
            s.fresh = false;
            put(t.hex);
            continue;
        case RtfTokenType::Text:
            s.fresh = false;
            for (qsizetype i = 0; i < t.textLength; ++i) {
                const char c = t.text[i];
                // Line ends in RTF source are not text.
                if (c == '\r' || c == '\n')
                    continue;
                if (s.kind == State::StyleSheet) {
                    // Style and font names share the fontName buffer; ';' ends an entry, and an
                    // entry is stored under the current \s or \f number with surrounding spaces
                    // trimmed.
                    if (c == ';') {
                        styles.insert(s.style, fontName.trimmed());
                        fontName.clear();
                    } else {
                        fontName.append(QLatin1Char(c));
                    }
                } else if (s.kind == State::FontTable) {
                    if (c == ';') {
                        fonts.insert(fontEntry, fontName.trimmed());
                        fontName.clear();
                    } else {
                        fontName.append(QLatin1Char(c));
                    }
                } else if (s.kind == State::ColourTable) {
                    // "\red255\green0\blue0;" gives "255,0,0"; a ';' with no colour words before
                    // it gives an empty, automatic entry, which is what a table's leading ';'
                    // yields for index 0.
                    if (c == ';') {
                        colours.push_back(
                            rgbSeen ? QStringLiteral("%1,%2,%3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2])
                                    : QString());
                        rgb[0] = rgb[1] = rgb[2] = 0;
                        rgbSeen = false;
                    }
                } else {
                    put(static_cast<unsigned char>(c));
                }
            }
            continue;
        case RtfTokenType::Binary:
            // The payload is consumed without being kept, so its bytes are never taken for RTF.
            lexer.readBinary(t.param, [](const char *, qsizetype) {});
            continue;
        case RtfTokenType::Word:
        case RtfTokenType::End:
            break;
        }
        // fresh is read before it is cleared, so the first word of a group decides whether the
        // group becomes a destination.
        const bool fresh = s.fresh;
        s.fresh = false;
        const int p = t.hasParam ? t.param : -1;
        if (fresh && (t.is("fonttbl"))) {
            s.kind = State::FontTable;
        } else if (fresh && t.is("colortbl")) {
            s.kind = State::ColourTable;
            // The table replaces the default entry; its leading ';' supplies index 0 again.
            colours.clear();
        } else if (fresh && t.is("stylesheet")) {
            s.kind = State::StyleSheet;
        } else if (t.is("s") || t.is("cs") || t.is("ds") || t.is("ts")) {
            // In the style sheet a style word starts the name afresh, so the name is only the text
            // after it.
            if (s.kind == State::StyleSheet)
                fontName.clear();
            s.style = p;
        } else if (const auto kind = std::find_if(std::begin(kHeaderKinds), std::end(kHeaderKinds),
                                                  [&t](const char *k) { return t.isWord(k); });
                   fresh && kind != std::end(kHeaderKinds)) {
            // s.header indexes the group appended below, which put() appends header text to.
            s.kind = State::Header;
            s.header = static_cast<int>(headerGroups.size());
            headerGroups.emplace_back(static_cast<int>(kind - std::begin(kHeaderKinds)), QString());
        } else if (s.kind == State::Header && t.is("par")) {
            continue;
        } else if (t.is("paperw") || t.is("paperh")) {
            (t.is("paperw") ? document.width : document.height) = p;
        } else if (t.is("landscape")) {
            document.landscape = 1;
        } else if (t.is("sectd")) {
            // \sectd clears only this group's section words, returning it to the document's
            // values.
            s.section = SectionWords{};
        } else if (t.is("pgwsxn") || t.is("pghsxn")) {
            (t.is("pgwsxn") ? s.section.width : s.section.height) = p;
        } else if (t.is("lndscpsxn")) {
            s.section.landscape = 1;
        } else if (t.nameLength > 3 && std::memcmp(t.name, "sbk", 3) == 0) {
            s.section.start = QString::fromLatin1(t.name + 3, t.nameLength - 3);
        } else if (t.is("sect") && s.kind == State::Body) {
            // Ends a paragraph that has text, then the section.
            if (!doc.paragraphs.back().isEmpty()) {
                doc.paragraphs.append(QString());
                doc.paragraphStyles.append(styles.value(s.style));
                doc.formats.push_back(CharFormat{});
            }
            endSection(s.section);
            // The index of the now-empty last paragraph, where the next section's text starts.
            firsts.push_back(static_cast<int>(doc.paragraphs.size()) - 1);
        } else if (fresh && (t.is("info") || t.is("pict") || t.is("footnote") || t.is("fldinst") ||
                             t.is("listtable") || t.is("listoverridetable") || t.is("pntext") ||
                             t.is("listtext") || t.is("object"))) {
            s.kind = State::Skip;
        } else if (t.is("f") && s.kind == State::FontTable) {
            fontEntry = p;
            fontName.clear();
        } else if (t.is("red") || t.is("green") || t.is("blue")) {
            rgb[t.is("red") ? 0 : t.is("green") ? 1 : 2] = p;
            rgbSeen = true;
        } else if (t.is("deff")) {
            deff = p;
        } else if (t.is("f")) {
            s.font = p;
        } else if (t.is("fs")) {
            s.format.halfPoints = p;
        } else if (t.is("b")) {
            s.format.bold = p != 0;
        } else if (t.is("cf")) {
            // A \cf without a parameter, or with a negative one, selects the automatic colour.
            s.colour = p < 0 ? 0 : p;
        } else if (t.is("pard")) {
            s.style = -1;
        } else if (t.is("plain")) {
            // \plain returns to the default format, the \deff font and the automatic colour, but
            // leaves the style alone.
            s.format = CharFormat{};
            s.font = deff;
            s.colour = 0;
        } else if (t.is("u") && t.hasParam) {
            put(static_cast<char16_t>(p & 0xFFFF));
            skipFallback = 1;
        } else if (t.is("par") && s.kind == State::Body) {
            doc.paragraphs.append(QString());
            doc.paragraphStyles.append(styles.value(s.style));
            CharFormat f;
            // The break gets the default format, so a paragraph's formats line up with its
            // characters in text().
            doc.formats.push_back(f); // the break
        } else if (t.is("tab")) {
            put(u'\t');
        }
    }
    // If the top group never closed, last still holds -1 everywhere and the document's values
    // apply.
    endSection(last);
    // Where each section begins, and the headers and footers it shows.
    std::vector<QString> shown(std::size(kHeaderKinds));
    for (std::size_t i = 0; i < doc.sections.size(); ++i) {
        // firsts holds one entry per \sect, which is one fewer than the number of sections.
        doc.sections[i].firstParagraph = i == 0 ? 0 : firsts[i - 1];
        for (const auto &[kind, text] : sectionHeaders[i])
            shown[static_cast<std::size_t>(kind)] = text.trimmed();
        for (std::size_t k = 0; k < shown.size(); ++k) {
            if (!shown[k].isEmpty())
                doc.sections[i].headers.append(QLatin1String(kHeaderKinds[k]) + QLatin1Char('=') +
                                               shown[k]);
        }
    }
    return doc;
}

QString wellFormedProblem(const QByteArray &rtf) {
    // Only the exact prefix is accepted; leading spaces fail.
    if (!rtf.startsWith("{\\rtf1"))
        return QStringLiteral("does not start with {\\rtf1");
    for (const char c : rtf)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QStringLiteral("holds a byte above 127");
    RtfLexer lexer(rtf.constData(), rtf.size());
    RtfToken t;
    qint64 depth = 0;
    bool closed = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        // Once the outer group has closed, only whitespace text (such as the final CR LF) may
        // follow.
        if (closed) {
            if (t.type == RtfTokenType::Text &&
                QByteArray(t.text, t.textLength).trimmed().isEmpty())
                continue;
            return QStringLiteral("bytes after the closing brace");
        }
        if (t.type == RtfTokenType::GroupOpen)
            ++depth;
        else if (t.type == RtfTokenType::GroupClose && --depth == 0)
            closed = true;
        else if (t.type == RtfTokenType::Binary)
            return QStringLiteral("holds \\bin");
        else if (t.type == RtfTokenType::Symbol && t.hex == 0)
            return QStringLiteral("holds an overlong control word or a NUL");
    }
    if (!closed)
        return QStringLiteral("unbalanced: %1 groups left open").arg(depth);
    return {};
}

} // namespace plyndra

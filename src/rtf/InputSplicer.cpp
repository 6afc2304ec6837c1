// The per-input splicer's token path: every token the block path leaves, and
// the beginning of the body (the tables merged, the piece opened).

#include "rtf/InputSplicer.h"

#include "rtf/ByteScan.h"

#include <algorithm>
#include <string_view>

namespace plyndra {

namespace {

/// The end of the group whose '{' was read last when all of it lies in
/// [p, limit) and capturing it token by token would copy every byte as it is:
/// no \uN or \uc, no \bin, no byte above 127 or NUL, no '-' that a reader
/// could take for part of a control word. Null otherwise (also when unsure).
const char *plainGroupEnd(const char *p, const char *limit) {
    auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char *begin = p;
    const char *stop = limit - 8;
    int depth = 1;
    while (p < stop) {
        p = groupPlainEnd(p, stop);
        if (p == stop)
            break;
        const char c = *p;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return p + 1;
        } else if (c == '\\') {
            const char n = p[1];
            if (n == '\\' || n == '{' || n == '}') {
                p += 2;
                continue;
            }
            if (n == 'u' && (!letter(p[2]) || (p[2] == 'c' && !letter(p[3]))))
                return nullptr;
            if (n == 'b' && p[2] == 'i' && p[3] == 'n' && (digit(p[4]) || p[4] == '-'))
                return nullptr;
        } else if (c == 0 || static_cast<unsigned char>(c) >= 0x80) {
            return nullptr;
        } else if (c == '-' && p > begin && (letter(p[-1]) || digit(p[-1])) && !digit(p[1])) {
            return nullptr;
        }
        ++p;
    }
    return nullptr;
}

/// Blanks between groups right in the document.
bool onlyBlanks(const char *p, const char *end) {
    return std::all_of(p, end,
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

InputSplicer::InputSplicer(BodyOutput &body, HeaderTables &tables, CodePageTables &codePages,
                           SectionLayout &sections, RtfLexer::ChunkFn chunks, bool first,
                           const BodyStartFn &bodyStart)
    : m_bodyOutput(body), m_body(&body), m_out(&body.writer()), m_tables(tables),
      m_codePages(codePages), m_sections(sections), m_bodyStart(bodyStart),
      m_lexer(std::move(chunks)), m_first(first), m_section(sections.spillFolder()) {
    m_lexer.onBlockChange([this] { m_out->flushRun(); });
}

void InputSplicer::spliceToken(RtfToken &t) {
    switch (t.type) {
    case RtfTokenType::GroupOpen:
        if (m_depth == 1) {
            groupAtTop(t);
            return;
        }
        startPiece();
        flushLead();
        m_skip = 0;
        top().fresh = false;
        if (top().kind != GroupKind::Binary) {
            pass(t);
            push();
            return;
        }
        // Picture data in a group of its own ({\bin...}): the hex that
        // replaces it must stand in the picture itself to be read, so the
        // group's braces go only when it holds \bin first. Groups opened in
        // it are taken by this loop, not by recursion: any depth of them
        // costs no stack.
        for (;;) {
            m_lexer.next(t);
            push();
            if (t.type == RtfTokenType::Binary && m_depth <= kMaxTrackedDepth) {
                top().bare = true;
            } else {
                m_out->clearWordState();
                m_out->writeRaw('{');
            }
            if (t.type != RtfTokenType::GroupOpen)
                break;
            m_skip = 0;
            top().fresh = false;
        }
        spliceToken(t);
        return;
    case RtfTokenType::GroupClose:
        if (m_depth == 1) {
            m_done = true;
            return;
        }
        startPiece();
        flushLead();
        m_skip = 0;
        if (!top().bare)
            pass(t);
        pop();
        if (m_capturing && m_depth == 1)
            endCapture();
        return;
    case RtfTokenType::Word:
        word(t);
        return;
    case RtfTokenType::Symbol: {
        const char c = static_cast<char>(t.hex);
        if (t.hex < 0x20 ? c != '\r' && c != '\n' : t.hex >= 0x7F || c == '\'')
            return; // no control symbol: nothing to keep
        if (c == '\r' || c == '\n') {
            if (!m_started && m_depth == 1)
                return;
            t.type = RtfTokenType::Word;
            // A name is read 8 bytes at a time: room after "par".
            static const char kPar[RtfToken::kMaxWordLength + 1] = "par";
            t.name = kPar;
            t.nameLength = 3;
            t.hasParam = false;
            word(t);
            return;
        }
        startPiece();
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        flushLead();
        if (c == '*') {
            top().starred = top().fresh;
            pass(t);
            return;
        }
        top().fresh = false;
        pass(t);
        if (c == '~' || c == '_' || c == '{' || c == '}' || c == '\\')
            markVisible();
        return;
    }
    case RtfTokenType::Hex:
        startPiece();
        top().fresh = false;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        hexByte(t.hex, &t);
        return;
    case RtfTokenType::Text:
        if (!m_started && m_depth == 1) {
            if (!m_section.groups.isEmpty() && onlyBlanks(t.text, t.text + t.textLength)) {
                // Between groups set aside: the body has not begun yet.
                hold(t);
                return;
            }
            if (onlyLineEnds(t.text, t.text + t.textLength))
                return;
        }
        startPiece();
        text(t);
        return;
    case RtfTokenType::Binary: {
        startPiece();
        top().fresh = false;
        flushLead();
        if (m_skip > 0) {
            --m_skip;
            m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
            return;
        }
        if (top().kind != GroupKind::Binary) {
            m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
            return;
        }
        m_out->writeRaw("\r\n"); // ends a control word before the data
        m_lexer.readBinary(t.param,
                           [this](const char *p, qsizetype n) { m_out->writeHexDigits(p, n); });
        m_out->writeRaw("\r\n");
        m_body->flushIfFull();
        return;
    }
    case RtfTokenType::End:
        return;
    }
}

void InputSplicer::groupAtTop(RtfToken &t) {
    // A group right in the document: a header table, a header destination to
    // leave out, or body.
    RtfToken second;
    m_lexer.next(second);
    RtfToken third;
    bool haveThird = false;
    const RtfToken *name = &second;
    if (second.type == RtfTokenType::Symbol && second.hex == '*') {
        const std::uint64_t moves = m_lexer.moves();
        m_lexer.next(third);
        if (m_lexer.moves() != moves)
            second.inBlock = false;
        haveThird = true;
        name = &third;
    }
    if (name->type == RtfTokenType::Word) {
        const WordMeaning meaning = meaningOf(*name);
        if (meaning.action == WordAction::Table) {
            QByteArray raw("{");
            if (haveThird)
                raw += "\\*";
            RtfWriter head;
            head.writeWord(std::string_view(name->name, static_cast<std::size_t>(name->nameLength)),
                           name->hasParam, name->param);
            raw += head.toByteArray() + ' ';
            QByteArray *slot = name->is("fonttbl") || name->is("upr") ? &m_captured.fonts
                               : name->is("colortbl")                 ? &m_captured.colours
                               : name->is("stylesheet")               ? &m_captured.styles
                               : name->is("listtable")                ? &m_captured.lists
                               : name->is("listoverridetable")        ? &m_captured.overrides
                               : name->is("defchp")                   ? &m_captured.defchp
                                                                      : &m_captured.defpap;
            captureGroup(t, raw, kMaxCapturedTables - (m_captured.size() - slot->size()));
            if (name->is("upr")) {
                // A font table in ANSI and Unicode; other {\upr} groups hold
                // document settings (line-breaking characters): left out.
                raw = innerFontTable(raw);
                if (raw.isEmpty())
                    return;
            }
            *slot = raw;
            if (m_tablesDone)
                finishTables(); // a table after the body began: merge it now
            return;
        }
        if (meaning.action == WordAction::Drop || (!m_first && name->is("ftnsep"))) {
            m_lexer.skipGroup();
            return;
        }
        // Before the body, headers, footers, footnote separators and \*
        // groups of words the merge does not know are set aside: they belong
        // to the section (or the document), which is not decided yet.
        HeaderKind kind{};
        const bool header = headerKindOf(*name, kind);
        if (!m_started &&
            (header || name->is("ftnsep") || name->is("ftnsepc") || name->is("ftncn") ||
             name->is("aftnsep") || name->is("aftnsepc") || name->is("aftncn") ||
             (haveThird && meaning.action == WordAction::None && meaning.ref == TableRef::None)))
            beginCapture(header ? static_cast<int>(kind) : -1);
        else if (m_started && header)
            beginCapture(static_cast<int>(kind)); // written in place, see endCapture()
    }
    // Body (or a group set aside): the group and the tokens read ahead.
    startPiece();
    flushLead();
    m_skip = 0;
    m_out->clearWordState();
    m_out->writeRaw('{');
    push();
    spliceToken(second);
    if (haveThird && !m_done)
        spliceToken(third);
}

void InputSplicer::captureGroup(RtfToken &t, QByteArray &into, qsizetype limit) {
    if (const char *end = plainGroupEnd(m_lexer.cursor(), m_lexer.limit());
        end && into.size() + (end - m_lexer.cursor()) <= limit) {
        into.append(m_lexer.cursor(), end - m_lexer.cursor());
        m_lexer.advanceTo(end);
        return;
    }
    // Kept as it is but for \uN: written with the output's one fallback
    // character, the input's own fallback characters left out.
    RtfWriter out;
    std::int64_t depth = 1;
    std::vector<std::int32_t> uc{top().uc}; // of the groups open, to kMaxTrackedDepth
    int skip = 0;
    while (depth > 0) {
        if (into.size() + out.bytes().size() > limit) {
            for (std::int64_t open = depth; open > 0; --open)
                m_lexer.skipGroup();
            break;
        }
        m_lexer.next(t);
        if (t.type == RtfTokenType::End)
            break;
        if (t.type == RtfTokenType::GroupOpen) {
            if (++depth <= kMaxTrackedDepth)
                uc.push_back(uc.back());
            skip = 0;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth-- <= kMaxTrackedDepth && uc.size() > 1)
                uc.pop_back();
            skip = 0;
        } else if (t.is("uc")) {
            uc.back() = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 16);
            continue;
        } else if (t.is("u") && t.hasParam) {
            out.writeUnicodeUnit(
                static_cast<char16_t>(static_cast<std::uint32_t>(t.param) & 0xFFFF));
            skip = uc.back();
            continue;
        } else if (skip > 0) {
            if (t.type == RtfTokenType::Text) {
                // Fallback characters are bytes of the text (line ends aside).
                qsizetype i = 0;
                for (; i < t.textLength && skip > 0; ++i)
                    if (t.text[i] != '\r' && t.text[i] != '\n')
                        --skip;
                t.text += i;
                t.textLength -= i;
            } else {
                --skip;
                if (t.type == RtfTokenType::Binary)
                    m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
                continue;
            }
        }
        if (t.inBlock && t.type != RtfTokenType::Binary && t.type != RtfTokenType::Text)
            out.copySpan(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            writeToken(out, t, m_lexer);
    }
    into += out.toByteArray();
    if (depth > 0)
        into += QByteArray(static_cast<qsizetype>(depth), '}');
}

void InputSplicer::finishTables() {
    m_tables.mergeInput(m_maps, m_captured, m_documentCp, m_deff);
    RtfWriter reset;
    reset.writeWord("f", true, m_maps.defaultFont.mapped);
    reset.writeWord("fs", true, 24); // what \plain means; some readers keep the size otherwise
    // The input's \*\defchp is not written after \plain: readers apply its
    // \loch\af... fonts to text that names its own (a document default is
    // weaker than a run's words), and the writers that emit it spell out
    // every run's format anyway.
    m_plainWords = reset.toByteArray();
    RtfWriter pard;
    if (m_maps.styles) {
        if (const auto it = m_maps.styles->find(0); it != m_maps.styles->end())
            pard.writeWord("s", true, it->second);
    }
    pard.bytes() += HeaderTables::defaultFormat(m_maps, m_captured.defpap);
    m_pardWords = pard.toByteArray();
    // The default formats stay: the words are made again with each table.
    m_tablesDone = true;
}

void InputSplicer::startPiece() {
    if (m_started || m_capturing)
        return;
    m_started = true;
    if (!m_tablesDone)
        finishTables();
    readFirstSection();
    if (m_first)
        m_sections.documentIs(m_section.documentPage);
    const BodyStart where = m_bodyStart(m_section);
    m_continuing = where.continuing;
    for (std::size_t k = 0; k < kHeaderKinds; ++k) {
        if (m_section.headers[k].size > 0)
            m_bodyHeaders |= static_cast<std::uint8_t>(1u << k);
    }
    m_bodyPage = m_section.page;
    m_bodyWords.clear();
    m_bodyWords.writeWords(m_section.words);
    // The section words of an input with a page of its own stand before its
    // piece (or say what the current section says already).
    const QByteArray held = m_section.bringsPage ? heldWithoutSectionWords() : m_held.toByteArray();
    m_held.clear();
    m_heldSection.clear();
    m_sectionWordsHeld.clear();

    m_body->closePiece();
    m_out->clearWordState();
    m_out->writeRaw("{\r\n");
    // A piece that goes on in the last paragraph leaves it as it is: its own
    // paragraph settings end with the group anyway, and some readers start a
    // new paragraph at \pard after a picture.
    if (!m_continuing) {
        m_out->writeWord("pard");
        m_out->writeWords(m_pardWords);
    }
    m_out->writeWord("plain");
    m_out->writeWords(m_plainWords);
    m_out->writeWord("uc", true, 1);
    replayHeld(held, where.section);
    // Text is in the input's default font (known now that its fonts are
    // merged) until a \f says otherwise.
    m_groups.front().font = &m_maps.defaultFont;
}

void InputSplicer::word(RtfToken &t, WordMeaning meaning) {
    if (meaning.action == WordAction::Header) {
        if (const std::optional<CodePageId> cp = documentCodePageOf(t, m_codePages))
            m_documentCp = *cp;
        else if (t.is("deff") && t.hasParam && !m_tablesDone)
            m_deff = t.param;
        return;
    }
    if (meaning.action == WordAction::Uc) {
        top().uc = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 16);
        return;
    }
    if (!m_started && m_depth == 1 && meaning.action != WordAction::Break &&
        meaning.action != WordAction::Visible && meaning.action != WordAction::Unicode) {
        // Words among the header tables (document settings, language, writer
        // marks): held until the body begins, since the tables they may name
        // can still come, and written then in their order. Document settings
        // are not written in the body: the first input's go into the header.
        if (meaning.action == WordAction::DocFormat)
            documentWord(t);
        else
            hold(t);
        return;
    }
    startPiece();
    Group &state = top();
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    flushLead();
    if (state.fresh) {
        state.fresh = false;
        const bool body = state.kind == GroupKind::Body;
        switch (meaning.action) {
        case WordAction::DestPicture:
            if (body)
                markVisible();
            state.kind = GroupKind::Binary;
            if (m_pictureDepth < 0 && m_body->holdPicture())
                m_pictureDepth = m_depth;
            break;
        case WordAction::DestData:
            state.kind = GroupKind::Binary;
            break;
        case WordAction::DestObject:
            if (body)
                markVisible();
            state.kind = GroupKind::Hidden;
            break;
        case WordAction::DestVerbatim:
            state.kind = GroupKind::Verbatim;
            break;
        case WordAction::DestHidden:
            if (state.kind == GroupKind::Body)
                state.kind = GroupKind::Hidden;
            // Headers right in the document are set aside and get left-page
            // copies (see endCapture()); one in a deeper group does not.
            if (!m_facing && !m_capturing && (t.is("header") || t.is("footer")))
                m_tables.noteAllPagesHeader();
            if (HeaderKind kind{}; !m_capturing && headerKindOf(t, kind))
                m_headersInBody |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind));
            break;
        default:
            if (state.starred && state.kind == GroupKind::Body)
                state.kind = GroupKind::Hidden;
            break;
        }
    }
    switch (meaning.action) {
    case WordAction::Unicode: {
        if (!t.hasParam)
            break;
        m_out->writeUnicodeUnit(
            static_cast<char16_t>(static_cast<std::uint32_t>(t.param) & 0xFFFF));
        markVisible();
        m_skip = state.uc;
        return;
    }
    case WordAction::Plain:
        pass(t);
        m_out->writeWords(m_plainWords);
        state.font = &m_maps.defaultFont;
        return;
    case WordAction::Pard:
        pass(t);
        m_out->writeWords(m_pardWords);
        return;
    case WordAction::Break:
        if (state.kind != GroupKind::Body && t.is("sect"))
            return; // a section break in a header, a note, ... ends no section
        pass(t);
        if (state.kind == GroupKind::Body) {
            m_seen = true;
            m_lastBreak = true;
            if (t.is("sect"))
                m_bodyHeaders = 0; // the next section's own are still to come
        }
        return;
    case WordAction::Visible:
        pass(t);
        markVisible();
        return;
    case WordAction::DocFormat:
        documentWord(t);
        return;
    case WordAction::Section:
        pass(t);
        sectionWord(t);
        return;
    default:
        break;
    }
    if (meaning.ref != TableRef::None && t.hasParam) {
        if (meaning.ref == TableRef::Style && !m_maps.styles)
            return; // no style sheet: the reference names nothing
        std::int32_t value = t.param;
        ReferenceRenumberer renumberer(m_maps);
        renumberer.setStyles(m_maps.styles.get());
        if (!renumberer.renumber(meaning.ref, value))
            return;
        if (t.is("f"))
            state.font = &m_maps.font(t.param);
        m_out->writeWord(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)), true,
                         value);
        return;
    }
    pass(t);
}

void InputSplicer::hexByte(std::uint8_t b, const RtfToken *source) {
    const Group &state = top();
    if (m_lead >= 0) {
        const char32_t c = m_leadTable->pair(static_cast<std::uint8_t>(m_lead), b);
        m_lead = -1;
        m_out->writeCharacter(c ? c : U'?');
        markVisible();
        return;
    }
    if (state.kind == GroupKind::Verbatim || state.kind == GroupKind::Binary ||
        (state.font && state.font->symbol) || b < 0x80) {
        if (source)
            pass(*source);
        else
            m_out->writeHex(b);
        if (state.kind != GroupKind::Verbatim)
            markVisible();
        return;
    }
    CodePageTable *table = state.font ? state.font->table : m_maps.defaultFont.table;
    if (!table)
        table = m_codePages.table(m_documentCp);
    if (table->isLead(b)) {
        m_lead = b;
        m_leadTable = table;
        return;
    }
    m_out->writeCharacter(table->single(b));
    markVisible();
}

void InputSplicer::text(const RtfToken &t) {
    const char *p = t.text;
    const char *end = p + t.textLength;
    const bool body = top().kind == GroupKind::Body;
    while (p < end) {
        if (m_skip > 0 || m_lead >= 0) {
            const auto b = static_cast<std::uint8_t>(*p++);
            if (b == '\r' || b == '\n')
                continue;
            if (m_skip > 0) {
                --m_skip;
                continue;
            }
            hexByte(b);
            continue;
        }
        const char *run = p;
        p = plainRunEnd(p, end);
        if (p > run) {
            top().fresh = false;
            if (t.inBlock)
                m_out->keepSpan(run, p, false);
            else
                m_out->writeRaw(run, p - run);
            if (body && !onlyLineEnds(run, p))
                markVisible();
        }
        if (p < end) {
            const auto b = static_cast<std::uint8_t>(*p++);
            if (b != 0) {
                top().fresh = false;
                hexByte(b);
            }
        }
    }
    m_body->flushIfFull();
}

} // namespace plyndra

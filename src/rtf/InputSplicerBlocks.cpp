// The per-input splicer's block path: the loop over one input, which scans
// the lexer's block for the common body tokens and hands the rest to the
// token path (InputSplicer.cpp) one token at a time.

#include "rtf/InputSplicer.h"

#include "rtf/ByteScan.h"

namespace plyndra {

bool InputSplicer::run(bool &endsWithBreak) {
    RtfToken t;
    m_lexer.next(t); // the document's "{"
    while (!m_done) {
        if (m_started || m_capturing) {
            spliceBlock(t);
            if (m_done)
                break;
        }
        m_lexer.next(t);
        if (t.type == RtfTokenType::End)
            break;
        spliceToken(t);
    }
    m_out->flushRun();
    if (m_capturing) { // the input ends in a group set aside
        flushLead();
        closeOpenGroups();
        endCapture();
    }
    if (!m_started && !m_section.groups.isEmpty())
        startPiece(); // groups set aside and no body: they go in all the same
    if (m_first) {
        m_sections.documentIs(m_section.documentPage);
        RtfWriter settings;
        for (const DocumentWord &word : m_documentWords)
            settings.writeWord(
                std::string_view(word.name.constData(), static_cast<std::size_t>(word.name.size())),
                word.hasParam, word.param);
        m_tables.setDocumentSettings(settings.toByteArray(), m_section.documentPage.facingPages);
    }
    if (m_started) {
        flushLead();
        closeOpenGroups();
        m_body->markPieceOpen();
        if (m_sectionWordsInBody && (m_section.bringsPage || m_pageWordsInBody)) {
            // Readers take a section's settings at the top level when it
            // ends: the section the input ends in is stated there again.
            RtfWriter words;
            words.writeWord("sectd");
            m_bodyPage.write(words);
            words.writeWords(m_bodyWords.toByteArray());
            words.clearWordState();
            words.writeRaw("\r\n");
            m_body->setAfterPiece(words.toByteArray());
            m_sections.endedIn(m_bodyPage);
        }
        m_sections.headersWritten(m_headersInBody);
    }
    endsWithBreak = m_lastBreak;
    return m_seen;
}

void InputSplicer::closeOpenGroups() {
    // A truncated input: close what it left open as a "}" would (a {\bin}
    // group has no braces).
    m_out->clearWordState();
    for (; m_depth > 1; pop()) {
        if (!top().bare)
            m_out->writeRaw('}');
    }
}

void InputSplicer::spliceBlock(RtfToken &t) {
    // The common tokens of the body, read straight from the block: words
    // written as they are, braces, control symbols, 7-bit text and \'hh kept
    // as they are make one span of the output; words that act or are
    // renumbered go to word(), and bytes to decode to hexByte(), as the token
    // path hands them on. Left to the token path: groups right in the
    // document that may be header tables or are headers and footers, the
    // document's closing brace (and that of a group set aside),
    // groups opened in picture or object data, \bin and words too long to
    // scan here, escaped line ends, control symbols while fallback text is
    // skipped or a lead byte waits for its trail byte, braces while a lead
    // byte waits, and the last kControlWordRoom bytes of the block, where a
    // word may not be whole.
    const char *p = m_lexer.cursor();
    const char *limit = m_lexer.limit();
    if (limit - p < kControlWordRoom)
        return;
    const char *stop = limit - kControlWordRoom;
    // The "}" that closes the document, or a group being set aside, goes to
    // the token path (which sets groups aside: not in this loop).
    const std::int64_t closeDepth = m_capturing ? 2 : 1;
    const char *span = p;
    bool bare = false;
    while (p < stop) {
        const char c = *p;
        if (c == '\\') {
            const char n = p[1];
            if ((n | 0x20) >= 'a' && (n | 0x20) <= 'z') {
                const char *after = scanControlWord(p + 1, t);
                if (!after || t.type != RtfTokenType::Word)
                    break;
                const WordMeaning meaning = meaningOf(t);
                if (m_skip == 0 && m_lead < 0 && meaning.action == WordAction::None &&
                    (meaning.ref == TableRef::None || !t.hasParam)) {
                    Group &state = top();
                    if (state.fresh) {
                        state.fresh = false;
                        if (state.starred && state.kind == GroupKind::Body)
                            state.kind = GroupKind::Hidden;
                    }
                    p = after;
                    bare = after[-1] != ' ';
                    continue;
                }
                m_out->keepSpan(span, p, bare);
                t.start = p;
                t.end = after;
                t.inBlock = true;
                m_lexer.advanceTo(after);
                word(t, meaning);
                if (m_lexer.cursor() != after)
                    return;
                p = span = after;
                bare = false;
                continue;
            }
            if (n == '\'') {
                const int high = hexDigitValue(p[2]);
                const int low = hexDigitValue(p[3]);
                if (high < 0 || low < 0)
                    break;
                const auto b = static_cast<std::uint8_t>(high * 16 + low);
                Group &state = top();
                state.fresh = false;
                if (m_skip > 0 || m_lead >= 0) { // a fallback character, or a trail byte
                    m_out->keepSpan(span, p, bare);
                    p += 4;
                    span = p;
                    bare = false;
                    if (m_skip > 0)
                        --m_skip;
                    else
                        hexByte(b);
                    continue;
                }
                if (state.kind == GroupKind::Verbatim || state.kind == GroupKind::Binary ||
                    (state.font && state.font->symbol) || b < 0x80) {
                    if (state.kind != GroupKind::Verbatim)
                        markVisible();
                    p += 4;
                    bare = false;
                    continue;
                }
                m_out->keepSpan(span, p, bare);
                p += 4;
                span = p;
                bare = false;
                hexByte(b);
                continue;
            }
            if (m_skip > 0 || m_lead >= 0 || n < 0x20 || n >= 0x7F)
                break; // line ends are paragraphs; other controls are dropped
            Group &state = top();
            if (n == '*') {
                state.starred = state.fresh;
            } else {
                state.fresh = false;
                if (n == '~' || n == '_' || n == '{' || n == '}' || n == '\\')
                    markVisible();
            }
            p += 2;
            bare = false;
            continue;
        }
        if (c == '{') {
            if (m_lead >= 0 || top().kind == GroupKind::Binary)
                break;
            if (m_depth == 1) {
                // A group right in the document is body unless it is a header
                // table or destination (see groupAtTop()): text, or a word
                // that names none.
                const char n = p[1];
                if (n == '{' || n == '}' || limit - (p + 2) < kControlWordRoom)
                    break;
                if (n == '\\') {
                    if (!((p[2] | 0x20) >= 'a' && (p[2] | 0x20) <= 'z') ||
                        !scanControlWord(p + 2, t) || t.type != RtfTokenType::Word)
                        break;
                    const WordAction action = meaningOf(t).action;
                    HeaderKind kind{};
                    if (action == WordAction::Table || action == WordAction::Drop ||
                        t.is("ftnsep") ||
                        (action == WordAction::DestHidden && headerKindOf(t, kind)))
                        break;
                }
            }
            m_skip = 0;
            top().fresh = false;
            push();
            ++p;
            bare = false;
            continue;
        }
        if (c == '}') {
            if (m_depth <= closeDepth || m_lead >= 0 || top().bare)
                break;
            m_skip = 0;
            ++p;
            bare = false;
            if (m_depth == m_pictureDepth) {
                // The picture held back ends: it is judged on all of it.
                m_out->keepSpan(span, p, false);
                span = p;
            }
            pop();
            continue;
        }
        if (m_skip > 0 || m_lead >= 0) {
            // Fallback text of a \uN, or the trail byte of a character
            // (line ends between are no characters).
            m_out->keepSpan(span, p, bare);
            const auto b = static_cast<std::uint8_t>(*p++);
            span = p;
            bare = false;
            if (b == '\r' || b == '\n')
                continue;
            if (m_skip > 0)
                --m_skip;
            else
                hexByte(b);
            continue;
        }
        const char *end = plainTextEnd(p, stop);
        if (end != p) {
            top().fresh = false;
            if (top().kind == GroupKind::Body && !onlyLineEnds(p, end))
                markVisible();
            p = end;
            bare = false;
            continue;
        }
        // A byte to decode, or a NUL to drop.
        m_out->keepSpan(span, p, bare);
        const auto b = static_cast<std::uint8_t>(*p++);
        span = p;
        bare = false;
        if (b != 0) {
            top().fresh = false;
            hexByte(b);
        }
    }
    m_out->keepSpan(span, p, bare);
    m_lexer.advanceTo(p);
    m_body->flushIfFull();
}

} // namespace plyndra

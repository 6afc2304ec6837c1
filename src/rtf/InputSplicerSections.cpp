// The per-input splicer's sections: the words held before the body (the
// first section's words told from the rest), the groups set aside (headers,
// footers and other destinations before the body, headers and footers in
// it), the input's document settings, and the section words of its body.

#include "rtf/InputSplicer.h"

#include <algorithm>
#include <string_view>

namespace plyndra {

namespace {

/// A word that belongs to the page border word before it
/// (\pgbrdrl\brdrs\brdrw20\brsp80...): a border word \brdr..., or \brsp.
bool isBorderWord(const RtfToken &t) {
    const std::string_view name(t.name, static_cast<std::size_t>(t.nameLength));
    return name.starts_with("brdr") || name == "brsp";
}

bool isPageBorderWord(const RtfToken &t) {
    return t.nameLength >= 6 && std::string_view(t.name, 6) == "pgbrdr";
}

bool isBreakTypeWord(const RtfToken &t) {
    return t.nameLength >= 3 && std::string_view(t.name, 3) == "sbk";
}

/// Whether `t`, a token held before the body, is a section word: the
/// section's own, or a border word after a page border word (`inBorder`
/// says whether the words before were such).
bool isSectionWord(const RtfToken &t, bool &inBorder) {
    if (t.type != RtfTokenType::Word) {
        inBorder = false;
        return false;
    }
    if (meaningOf(t).action == WordAction::Section) {
        inBorder = isPageBorderWord(t);
        return true;
    }
    if (inBorder && isBorderWord(t))
        return true;
    inBorder = false;
    return false;
}

} // namespace

void InputSplicer::readFirstSection() {
    PageSetup page = m_section.documentPage;
    RtfWriter words;
    bool pageWords = m_section.bringsPage; // document page words so far
    const QByteArray held = m_heldSection.toByteArray();
    RtfLexer lexer(held.constData(), held.size());
    RtfToken h;
    for (lexer.next(h); h.type != RtfTokenType::End; lexer.next(h)) {
        if (page.readSectionWord(h)) {
            pageWords = true;
        } else if (!isBreakTypeWord(h)) {
            // How the section starts is the merge's to say.
            const WordMeaning meaning = meaningOf(h);
            std::int32_t value = h.param;
            if (meaning.ref == TableRef::None || !h.hasParam)
                writeToken(words, h, lexer);
            else if (ReferenceRenumberer(m_maps).renumber(meaning.ref, value))
                words.writeWord(std::string_view(h.name, static_cast<std::size_t>(h.nameLength)),
                                true, value);
        }
    }
    for (const HeldHeader &header : m_section.headers)
        pageWords = pageWords || header.size > 0;
    m_section.page = page;
    m_section.words = words.toByteArray();
    m_section.bringsPage = pageWords;
}

void InputSplicer::replayHeld(const QByteArray &held, SectionStart section) {
    if (held.isEmpty())
        return;
    RtfLexer lexer(held.constData(), held.size());
    RtfToken h;
    std::size_t group = 0;
    for (lexer.next(h); h.type != RtfTokenType::End; lexer.next(h)) {
        if (h.type == RtfTokenType::Word) {
            word(h);
        } else if (h.type == RtfTokenType::Text) {
            text(h);
        } else if (h.type == RtfTokenType::GroupOpen) {
            // The place of a group set aside: it goes there when the section
            // goes on, else it is written before the piece already.
            lexer.skipGroup();
            const auto [from, to] = m_groupsHeld[group++];
            if (section == SectionStart::FlowOn)
                writeGroup(m_section.groups, from, to - from, false, *m_body);
        }
    }
    m_out->flushRun(); // the held bytes go away
}

void InputSplicer::hold(const RtfToken &t) {
    const qsizetype from = m_held.bytes().size();
    // After a group set aside the body would have begun: what comes then is
    // kept as it came, as the body would have it.
    if (m_section.groups.isEmpty() || !t.inBlock)
        writeToken(m_held, t, m_lexer);
    else
        m_held.copySpan(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
    if (isSectionWord(t, m_heldInPageBorder)) {
        m_sectionWordsHeld.emplace_back(from, m_held.bytes().size());
        if (t.is("sectd"))
            m_heldSection.clear(); // back to the document page
        else
            writeToken(m_heldSection, t, m_lexer);
    }
    if (m_held.bytes().size() > kMaxHeldWords)
        startPiece();
}

QByteArray InputSplicer::heldWithoutSectionWords() const {
    QByteArray held;
    qsizetype at = 0;
    for (const auto &[from, to] : m_sectionWordsHeld) {
        held.append(m_held.bytes().constData() + at, from - at);
        at = to;
    }
    held.append(m_held.bytes().constData() + at, m_held.bytes().size() - at);
    return held;
}

void InputSplicer::beginCapture(int kind) {
    if (!m_tablesDone)
        finishTables(); // the group's references are renumbered
    m_groups.front().font = &m_maps.defaultFont;
    if (!m_capture) {
        m_capture.emplace([this](const char *data, qsizetype size) { captured(data, size); },
                          SpillBuffer::kMemoryLimit);
    }
    if (m_started)
        m_bodyGroup.emplace(m_sections.spillFolder());
    m_out->flushRun();
    m_body = &*m_capture;
    m_out = &m_capture->writer();
    m_capturing = true;
    m_captureKind = kind;
    m_captureStart = m_section.groups.size();
}

void InputSplicer::endCapture() {
    m_out->clearWordState();
    m_body->flush(); // all of it: the group's pictures are closed
    m_body = &m_bodyOutput;
    m_out = &m_bodyOutput.writer();
    m_capturing = false;
    if (!m_started) {
        if (m_captureKind >= 0) {
            m_section.headers[static_cast<std::size_t>(m_captureKind)] = m_sections.holdHeader(
                m_section.groups, m_captureStart, static_cast<HeaderKind>(m_captureKind));
        }
        // Its place among the words held.
        m_groupsHeld.emplace_back(m_captureStart, m_section.groups.size());
        m_held.clearWordState();
        m_held.writeRaw("{}");
        if (m_held.bytes().size() > kMaxHeldWords)
            startPiece();
        return;
    }
    // A header or footer in the body: written where it stands. One for all
    // pages of an input without facing pages gets a left-page copy, as a
    // section's do (SectionLayout): facing pages of another input would
    // otherwise keep it off left pages.
    const SpillBuffer &group = *m_bodyGroup;
    writeGroup(group, 0, group.size(), false, m_bodyOutput);
    const auto kind = static_cast<HeaderKind>(m_captureKind);
    const auto bit = [](HeaderKind k) {
        return static_cast<std::uint8_t>(1u << static_cast<unsigned>(k));
    };
    m_headersInBody |= bit(kind);
    m_bodyHeaders |= bit(kind);
    const HeaderKind left = leftPageKind(kind);
    if (left != kind && !m_facing && !(m_bodyHeaders & bit(left))) {
        writeGroup(group, 0, group.size(), true, m_bodyOutput);
        m_headersInBody |= bit(left);
    }
    m_bodyGroup.reset();
}

void InputSplicer::documentWord(const RtfToken &t) {
    if (t.is("facingp")) {
        m_facing = !t.hasParam || t.param != 0;
        if (!m_first && m_facing)
            m_tables.noteLaterFacingPages();
    }
    if (m_section.documentPage.readDocumentWord(t))
        m_section.bringsPage = true;
    if (m_first) {
        // The merged document's settings; numbers no reader could lay out
        // are brought into range as the page does. Readers take the last of
        // a word said again: each is kept once, with its last value (settings
        // repeated all through a document cost nothing).
        const std::int32_t low = t.is("paperw") || t.is("paperh") ? 144 : 0;
        const QByteArrayView name(t.name, t.nameLength);
        auto same = std::find_if(m_documentWords.begin(), m_documentWords.end(),
                                 [name](const DocumentWord &w) { return w.name == name; });
        if (same == m_documentWords.end())
            same = m_documentWords.insert(same, DocumentWord{name.toByteArray()});
        same->hasParam = t.hasParam;
        same->param = std::clamp<std::int32_t>(t.param, low, 158400);
    }
}

void InputSplicer::sectionWord(const RtfToken &t) {
    // Section words right in the body; those in headers and other
    // destinations (some writers have them there) mean nothing.
    if (m_capturing || m_depth != 1 || top().kind != GroupKind::Body)
        return;
    m_sectionWordsInBody = true;
    if (t.is("sectd")) {
        m_bodyPage = m_section.documentPage;
        m_bodyWords.clear();
        // \sectd goes back to the merged document's page: an input with a
        // page of its own states its document page again.
        if (m_section.bringsPage)
            m_section.documentPage.write(*m_out);
        return;
    }
    if (m_bodyPage.readSectionWord(t)) {
        m_pageWordsInBody = true;
        return;
    }
    if (m_bodyWords.bytes().size() < kMaxBodySectionWords)
        writeToken(m_bodyWords, t, m_lexer);
}

} // namespace plyndra

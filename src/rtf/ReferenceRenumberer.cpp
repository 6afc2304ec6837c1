// Table content (entries, default formats) written again with every
// reference renumbered.

#include "rtf/ReferenceRenumberer.h"

#include "rtf/RtfLexer.h"

#include <algorithm>
#include <string_view>

namespace plyndra {

void ReferenceRenumberer::write(RtfWriter &out, const QByteArray &raw) const {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    int textDepth = 0; // depth of a level text or a name, where blanks count
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth-- == textDepth)
                textDepth = 0;
        } else if (t.is("leveltext") || t.is("levelnumbers") || t.is("listname")) {
            textDepth = depth;
        } else if (m_dropBlanks && t.type == RtfTokenType::Text && !textDepth &&
                   std::all_of(t.text, t.text + t.textLength, [](char c) {
                       return c == ' ' || c == '\t' || c == '\r' || c == '\n';
                   })) {
            // Layout blanks between the words of a list: some readers take
            // them for text of the document.
            continue;
        }
        if (t.type == RtfTokenType::Word && t.hasParam) {
            const WordMeaning meaning = meaningOf(t);
            if (meaning.ref != TableRef::None) {
                std::int32_t value = t.param;
                if (!renumber(meaning.ref, value))
                    continue;
                out.writeWord(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)),
                              true, value);
                continue;
            }
        }
        // The bytes were written by writeToken() already, so a token kept
        // as it is reads as writeToken() would write it again.
        if (t.inBlock && t.type != RtfTokenType::Binary && t.type != RtfTokenType::Symbol)
            out.keepSpan(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            writeToken(out, t, lexer);
    }
    out.flushRun(); // the spans point into `raw`
}

} // namespace plyndra

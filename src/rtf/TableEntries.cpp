// Header tables taken apart into entries, and the font table taken out of
// an {\upr} group.

#include "rtf/TableEntries.h"

#include "rtf/RtfLexer.h"
#include "rtf/RtfWriter.h"

namespace plyndra {

// Counts brace depth, where depth 1 is the table's own group. Each "{" that reaches depth 2 opens
// a new entry, and that brace and its matching "}" are not written. Groups nested deeper are
// copied into the current entry with their braces. With keys {"f"}, "{\fonttbl{\f0 Arial;}{\f1
// Times;}}" gives two entries numbered 0 and 1.
std::vector<TableEntry>
readTableEntries(const QByteArray &raw, std::initializer_list<const char *> keys, bool splitNames) {
    std::vector<TableEntry> entries;
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    RtfWriter out;
    RtfWriter name;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            if (depth == 2) {
                entries.emplace_back();
                out.clear();
                name.clear();
                continue;
            }
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth == 2) {
                entries.back().bytes = out.toByteArray();
                entries.back().name = name.toByteArray();
                --depth;
                continue;
            }
            // Closing the table's own group, or a stray close at depth 1, ends the read; anything
            // after it is ignored.
            if (--depth <= 0)
                break;
        }
        // Tokens at depth 1, such as the table's own word, belong to no entry.
        if (depth < 2)
            continue;
        // Only the first key word with a parameter numbers an entry: once numbered is set, later
        // ones are skipped. Words inside nested groups never count.
        if (depth == 2 && t.type == RtfTokenType::Word && t.hasParam && !entries.back().numbered) {
            for (const char *key : keys) {
                if (t.isWord(key)) {
                    entries.back().number = t.param;
                    entries.back().numbered = true;
                }
            }
        }
        // Text inside nested groups stays in the bytes even with splitNames.
        if (splitNames && depth == 2 &&
            (t.type == RtfTokenType::Text || t.type == RtfTokenType::Hex)) {
            writeToken(name, t, lexer);
            continue;
        }
        writeToken(out, t, lexer);
    }
    // When the input ends before the current entry's group closes, that entry still keeps what was
    // gathered.
    if (depth >= 2 && !entries.empty()) { // truncated table: keep what is there
        entries.back().bytes = out.toByteArray();
        entries.back().name = name.toByteArray();
    }
    return entries;
}

// opened is true only for the token right after a "{", so \fonttbl counts only as a group's first
// word. Each finished table overwrites last, so the last one wins, and a table cut short never
// reaches it.
QByteArray innerFontTable(const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    RtfWriter table;
    QByteArray last;
    int depth = 0;
    int tableDepth = 0; // depth of the font table being copied, 0 when none
    bool opened = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            opened = true;
            if (tableDepth)
                writeToken(table, t, lexer);
            continue;
        }
        // While a table is being copied, tableDepth is non-zero, so a nested \fonttbl is copied
        // into it rather than starting a new table.
        if (opened && !tableDepth && t.is("fonttbl")) {
            tableDepth = depth;
            // The table's opening brace went by before its word was seen, so the copy starts with
            // it by hand.
            table.bytes() = "{";
            table.clearWordState();
        }
        opened = false;
        if (tableDepth)
            writeToken(table, t, lexer);
        if (t.type == RtfTokenType::GroupClose) {
            // The close at the table's own depth ends the copy; that brace was already written
            // just above.
            if (depth == tableDepth) {
                last = table.toByteArray();
                tableDepth = 0;
            }
            --depth;
        }
    }
    return last;
}

} // namespace plyndra

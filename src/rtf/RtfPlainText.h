#pragma once
// The text an RTF document shows, for the plain-text merge: what a reader
// displays, without formatting.
//
// Paragraphs (\par, \sect) and table rows (\row) end lines ("\n"); \tab and a
// table cell's end (\cell) are tabs; \line is a line of its own; \uN, \'hh
// and 8-bit text bytes are decoded with the code page of the font they are in
// (\fcharset, \cpg, else \ansicpg), double-byte characters included; a
// field's result is kept and its instruction dropped; header tables,
// document information, headers and footers, notes, comments, list-number
// fallbacks, pictures, objects, shapes and any \* destination are left out.
//
// It reads through the lexer a block at a time, keeps a stack of group
// states (groups nested deeper than a limit share the deepest state) and
// hands the text on in pieces: memory stays bounded whatever the input, and
// any bytes give some text.

#include "rtf/RtfLexer.h"

#include <QStringView>

#include <functional>

namespace plyndra {

class CodePageTables;

/// Reads an RTF document through `read` to its end (or to the end of its
/// outermost group) and hands its text to `text` in pieces, in order. The
/// byte tables of the code pages its fonts use are taken from `codePages`
/// (made there when first asked for), which many documents may share.
void readRtfPlainText(const RtfLexer::ReadFn &read,
                      const std::function<void(QStringView piece)> &text,
                      CodePageTables &codePages);

} // namespace plyndra

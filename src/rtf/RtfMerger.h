#pragma once
// The RTF merge: many inputs (RTF documents, plain text, single lines) become
// one RTF document that keeps every input's formatting.
//
// The body streams to the caller's byte sink as the inputs come; the merged
// header tables (fonts, colours, styles, lists, list overrides) are complete
// only once every input is in. So the output is: the header (writeHeader()),
// then the body bytes (all handed out by finishBody()), then kTrailer. The
// merged tables stay in memory up to a megabyte each and go to unnamed
// temporary files beyond (see SpillBuffer).
//
// The first RTF input's document settings (page size, margins, ...) are the
// merged document's; an RTF input whose page or headers and footers differ
// from the section before it starts a section of its own (the rule is in
// SectionLayout.h).
//
// Every RTF input's table references are renumbered into the merged tables;
// its non-ASCII text becomes \uN decoded with the code page of the font it is
// written in, so inputs in different code pages mix. Each piece of the body is
// a group that starts from reset character formatting (and paragraph
// formatting, unless it goes on in the paragraph the document ends in), so
// nothing of one input leaks into the next. The output is 7-bit.
//
// No widgets: the caller supplies the bytes and takes the output. A
// change of the engine that is not meant to change its output is checked with
// bench/rtf/compare_outputs.py against a build from before the change.

#include "rtf/RtfLexer.h"
#include "rtf/SpillBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>

namespace plyndra {

class RtfWriter;

class RtfMerger {
public:
    using ByteSink = std::function<void(const char *data, qsizetype size)>;

    /// Closes the document after the body.
    static constexpr const char kTrailer[] = "}\r\n";

    /// `body` receives the body bytes in pieces of about `blockSize`; the
    /// merged tables spill into `spillFolder` (the system's temporary folder
    /// when empty). Where the engine cannot write its temporary files, it
    /// throws SpillError.
    explicit RtfMerger(ByteSink body, qsizetype blockSize = qsizetype(1) << 20,
                       const QString &spillFolder = {});
    ~RtfMerger();
    RtfMerger(const RtfMerger &) = delete;
    RtfMerger &operator=(const RtfMerger &) = delete;

    /// An input begins: the line appended next, if any, is its name line,
    /// which goes after a section break the input may start. Its writing
    /// waits until the input's body begins.
    void beginInput();

    /// Appends a line (no line breaks in it) in the default character format:
    /// when the document is empty or ends with a paragraph break, the text and
    /// a break; otherwise a break and the text, with no break after it.
    void appendLine(QStringView line);

    /// A plain-text input in the default character format, given in pieces:
    /// beginText(), addText()..., endText(). CR LF, CR and LF each become one
    /// paragraph break.
    void beginText();
    void addText(QStringView text);
    void endText();

    /// An RTF document (its bytes start with "{\rtf") read through `read`.
    void appendRtf(const RtfLexer::ReadFn &read);
    /// An RTF document given in chunks, read where they are.
    void appendRtf(const RtfLexer::ChunkFn &chunks);

    /// Ends the body: the last piece is closed and every byte handed to the sink.
    void finishBody();

    /// The output's header, everything before the body, handed to `into` in
    /// pieces: headerSize() bytes.
    void writeHeader(const ByteSink &into) const;
    qint64 headerSize() const;
    /// The header in one piece (for small outputs).
    QByteArray header() const;

private:
    class Private;
    /// Writes a line by the append rule; `before` writes what goes right
    /// before the line's own piece (a section break: after the break the
    /// rule puts before the line, which it takes the place of).
    void writeLine(QStringView line, const std::function<void(RtfWriter &)> &before = {});
    /// Writes the name line held back, if one is.
    void writeNameLine();

    std::unique_ptr<Private> d;
    bool m_endsWithBreak = true;
    bool m_afterCr = false; ///< plain text: the last character was a CR
};

} // namespace plyndra

#pragma once
// The plain-text merge: a sink of the merge frame that streams every input,
// a block at a time, into one text file in the output code page with every
// line ended by CR LF. In code page 65001 the file starts with a UTF-8
// byte-order mark.
//
// An input is decoded to UTF-16 and encoded again, except on two fast paths
// that give the same bytes: UTF-8 into UTF-8 is checked and copied
// (Utf8Lines), and unmarked input in the output's own legacy code page is
// copied through a table (CodePageLines). Under code page 65001 an unmarked
// input that is not UTF-8 is read in a legacy code page (UnmarkedInput). An
// input whose content starts with "{\rtf" gives the text a reader shows of
// it (readRtfPlainText), not its RTF source.

#include "codepage/CodePage.h"
#include "merge/CodePageLines.h"
#include "merge/MergeFrame.h"
#include "merge/OutputFile.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace plyndra {

class CodePageTables;

class TextSink final : public MergeSink {
public:
    /// How many bytes of an input are read at a time, unless told otherwise.
    static constexpr qsizetype kDefaultBlockSize = qsizetype(1) << 20;

    /// Starts the output at `destination` in code page `codePage`, the
    /// system code page. Inputs without a byte-order mark are read in it too,
    /// but under 65001 one that is not UTF-8 in the legacy code page its
    /// content tells, else in `languageCodePage` (the user's language's).
    /// Creates the staging file now: throws MergeError::createError when it
    /// cannot. `blockSize` (at least 1) bounds the memory held for one input.
    TextSink(const OutputDestination &destination, CodePageId codePage, CodePageId languageCodePage,
             qsizetype blockSize = kDefaultBlockSize);
    ~TextSink() override;

    /// Writes `line` and CR LF.
    void appendLine(const QString &line) override;
    /// Reads `input` to its end and writes its lines, each followed by CR LF.
    /// Content that starts with "{\rtf" is RTF: its text is written. Else a
    /// byte-order mark (EF BB BF, FF FE, FE FF) picks UTF-8, UTF-16 LE or
    /// UTF-16 BE and is dropped; otherwise the code page is used, as above.
    /// Lines end at CR LF, LF or CR; a final break adds no empty line; an
    /// empty text adds nothing. Malformed bytes become U+FFFD (one per
    /// malformed sequence), a final odd byte of UTF-16 is ignored, a NUL is
    /// kept like any character.
    void appendContent(InputFile &input) override;
    /// Writes what is left and puts the output in place of the target.
    void commit() override;

private:
    enum class Encoding { Rtf, Utf8, Utf16Le, Utf16Be, CodePage };

    /// Where a line stands at the end of what has been converted so far.
    struct LineState {
        bool afterCr = false;    ///< the last character was a CR (an LF next is its partner)
        bool atLineStart = true; ///< nothing of the current line has been written
    };

    Encoding readMark(InputFile &input, QByteArray &head);
    template <typename Copy>
    void copyBlocks(InputFile &input, const QByteArray &head, qsizetype roomPerByte, Copy copy);
    template <typename Copy>
    std::size_t copyPiece(const unsigned char *in, std::size_t size, bool final,
                          qsizetype roomPerByte, Copy copy);
    const CodePageLines *sameCodePageLines();
    void appendUnmarkedUnderUtf8(InputFile &input, QByteArray head);
    void appendRtfText(InputFile &input, const QByteArray &head);
    void appendText(QStringView text);
    void convertText(InputFile &input, CodePageId codePage, const QByteArray &head);
    void normaliseBreaks(QStringView text, QString &into);
    void endContent();
    void flushIfFull();
    void flush();

    OutputFile m_output;
    CodePageEncoder m_encoder;
    CodePageId m_codePage; ///< the encoder's: an unsupported code page falls back to UTF-8
    CodePageId m_languageCodePage;
    qsizetype m_blockSize;
    LineState m_line;
    QByteArray m_pending; ///< encoded output not yet written
    QByteArray m_block;   ///< a block of the input being read, kept for the next input
    std::shared_ptr<const CodePageLines> m_lines; ///< looked up for the first unmarked input
    bool m_linesLookedUp = false;
    std::unique_ptr<CodePageTables> m_rtfCodePages; ///< made for the first RTF input, shared
};

} // namespace plyndra

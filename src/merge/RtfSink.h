#pragma once
// The rich-text merge: a sink of the merge frame that joins every input into
// one RTF document keeping each input's formatting.
//
// Input rule: content that starts with "{\rtf" is taken in as RTF whatever the
// file is called; anything else is plain text (by its byte-order mark, else as
// the plain-text merge reads it: in the system code page, under 65001 text
// that is not UTF-8 in a legacy code page; CR LF, CR and LF each one
// paragraph break) in the default character format, Tahoma 10 pt, GB2312
// character set.
//
// The merged header tables are complete only after the last input, so the
// body goes to the output's staging file and commit() puts the header before
// it: for a body of 4 MiB or more, by inserting blocks at the start of that
// file where the file system can (Linux FALLOC_FL_INSERT_RANGE: ext4, XFS),
// the header padded with line ends to fill them; else by writing the header
// to a second staging file and copying the body after it, or, for an output
// that is a stream, by writing the header and then the body into it. Memory
// stays at a few blocks whatever the sizes of the inputs.

#include "codepage/CodePage.h"
#include "merge/BackgroundWriter.h"
#include "merge/MergeFrame.h"
#include "merge/OutputFile.h"
#include "rtf/RtfMerger.h"

#include <QString>

namespace plyndra {

class RtfSink final : public MergeSink {
public:
    /// Starts the output at `destination`; unmarked plain-text inputs are
    /// read in `codePage`, the system code page, as TextSink reads them (with
    /// `languageCodePage`, the user's language's). Creates the staging file
    /// now: throws MergeError::createError when it cannot.
    RtfSink(const OutputDestination &destination, CodePageId codePage, CodePageId languageCodePage);
    ~RtfSink() override;

    /// An input begins: its header line waits until the merge knows whether
    /// the input starts a section of its own, which goes before it.
    void beginInput() override;
    /// A header or separator line by the append rule.
    void appendLine(const QString &line) override;
    /// One input by the input rule.
    void appendContent(InputFile &input) override;
    /// Ends the body, puts the header before it (in place or by a copy, as
    /// above) and the document in place of the target.
    void commit() override;

    /// OutOfResources, "Failed to Save Stream": writing the output failed.
    static MergeError saveError();
    /// OutOfResources, "Failed to Load Stream": reading an input failed.
    static MergeError loadError();

private:
    void writeBody(const char *data, qsizetype size);
    qint64 read(InputFile &input, char *into, qint64 size);
    void appendText(InputFile &input, QByteArray head);

    OutputFile m_output;           ///< holds the body until commit() puts the header before it
    BackgroundWriter m_bodyWriter; ///< writes the body into m_output on a thread of its own
    CodePageId m_codePage;
    CodePageId m_languageCodePage;
    RtfMerger m_merger;
    QByteArray m_block; ///< a block of a plain-text input
    qint64 m_bodySize = 0;
};

} // namespace plyndra

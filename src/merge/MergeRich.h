#pragma once
// The rich-text merge: a sink of the merge frame that joins every input into
// one RTF document keeping each input's formatting.
//
// Input rule: content that starts with "{\rtf" is taken in as RTF whatever the
// file is called; anything else is plain text (by its byte-order mark, else in
// the system code page; CR LF, CR and LF each one paragraph break) in the
// default character format, Tahoma 10 pt, GB2312 character set.
//
// The body goes to a second temporary file as the inputs come, since the
// merged header tables are complete only after the last input; commit() writes
// the header, copies the body after it and puts the result in place. Memory
// stays at a few blocks whatever the sizes of the inputs.

#include "codepage/CodePage.h"
#include "merge/MergeFrame.h"
#include "merge/OutputFile.h"
#include "rtf/RtfMerger.h"

#include <QString>

namespace plyndra::merge {

class MergeRich final : public MergeSink {
public:
    /// Starts the output at `outputPath`; unmarked plain-text inputs are read
    /// in `codePage`. Creates the temporary files now: throws
    /// MergeError::createError when it cannot.
    MergeRich(const QString &outputPath, CodePageId codePage);
    ~MergeRich() override;

    /// A header or separator line by the append rule.
    void appendLine(const QString &line) override;
    /// One input by the input rule.
    void appendContent(InputFile &input) override;
    /// Writes the document and puts it in place of the target.
    void commit() override;

    /// "EOutOfResources: Failed to Save Stream": a write of the output failed.
    static MergeError saveError();
    /// "EOutOfResources: Failed to Load Stream": an input could not be read.
    static MergeError loadError();

private:
    void writeBody(const char *data, qsizetype size);
    qint64 read(InputFile &input, char *into, qint64 size);
    void appendText(InputFile &input, QByteArray head);

    OutputFile m_output;
    OutputFile m_body; ///< never committed: removed with the sink
    CodePageId m_codePage;
    RtfMerger m_merger;
    QByteArray m_block; ///< plain-text inputs are read through it
    qint64 m_bodySize = 0;
};

} // namespace plyndra::merge

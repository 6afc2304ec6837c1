#pragma once
// The rich-text merge: a sink of the merge frame that joins every input into
// one RTF document keeping each input's formatting.
//
// Input rule: content that starts with "{\rtf" is taken in as RTF whatever the
// file is called; anything else is plain text (by its byte-order mark, else in
// the system code page; CR LF, CR and LF each one paragraph break) in the
// default character format, Tahoma 10 pt, GB2312 character set.
//
// The merged header tables are complete only after the last input, so the
// body goes to a temporary file of its own as the inputs come and commit()
// puts the header before it. A body of 4 MiB or more is not copied where the
// file system can insert blocks into a file (Linux fallocate with
// FALLOC_FL_INSERT_RANGE, as on ext4 and XFS): the header goes into room
// inserted at the start of the body file, padded with line ends to whole
// blocks, and that file becomes the output. Otherwise the header is written
// to a second temporary file and the body copied after it. Memory stays at a
// few blocks whatever the sizes of the inputs.

#include "codepage/CodePage.h"
#include "merge/MergeFrame.h"
#include "merge/OutputFile.h"
#include "rtf/RtfMerger.h"

#include <QString>

namespace plyndra {

class RtfSink final : public MergeSink {
public:
    /// Starts the output at `outputPath`; unmarked plain-text inputs are read
    /// in `codePage`. Creates the temporary files now: throws
    /// MergeError::createError when it cannot.
    RtfSink(const QString &outputPath, CodePageId codePage);
    ~RtfSink() override;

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

    OutputFile m_output; ///< header and a copy of the body, when not inserted in place
    OutputFile m_body;   ///< the body; committed itself when the header is inserted
    CodePageId m_codePage;
    rtf::RtfMerger m_merger;
    QByteArray m_block; ///< a block of a plain-text input, or of the body being copied
    qint64 m_bodySize = 0;
};

} // namespace plyndra

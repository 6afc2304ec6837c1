#pragma once
// The per-file frame shared by the plain-text and the rich-text merge: which
// rows take part, and in what order each one's header line, content and
// separator line go to the sink that writes the output.
//
// No widgets: the window gathers these values from its controls and shows the
// outcome; the merges throw MergeError and never show anything themselves.

#include "merge/InputFile.h"
#include "merge/MergeError.h"

#include <QString>

#include <vector>

namespace plyndra {

class MergeProgress;

/// One row of the file list as the merge sees it: the folder cell (ending in
/// the directory separator) and the file-name cell. Path = folder + name.
struct MergeRow {
    QString folder;
    QString name;

    QString path() const { return folder + name; }
};

struct MergeOptions {
    bool addFileName = true;  ///< header line (the name, see headerLine) before each file
    bool addBlankLine = true; ///< separator line "  " after each file
};

/// The separator line: exactly two spaces, not an empty line.
inline const QString kSeparatorLine = QStringLiteral("  ");

/// Where the frame sends each piece of the merged output, in order. A sink
/// writes to a temporary file beside the output and replaces the output only
/// in commit(); destroying a sink that was not committed removes the
/// temporary file and leaves any existing output untouched.
class MergeSink {
public:
    virtual ~MergeSink() = default;
    /// An input begins: its header line (if any) and its content come next.
    virtual void beginInput() {}
    /// A header or separator line (holds no line break).
    virtual void appendLine(const QString &line) = 0;
    /// The whole content of one input.
    virtual void appendContent(InputFile &input) = 0;
    /// Finishes the output and puts it in place of the target.
    virtual void commit() = 0;
};

/// A row left out of a merge because its path names no regular file (it
/// vanished after the drop, or is a folder, FIFO or device now).
struct SkippedRow {
    QString path;  ///< as listed
    QString cause; ///< the system's word for it ("No such file or directory")
};

/// Runs the frame: for every row in order whose path names an existing regular
/// file (others are skipped and returned, in list order), opens it, then tells
/// the sink an input begins and sends the header line (when addFileName), the
/// content, and the separator line (when addBlankLine) to it; finally commits
/// the sink. When rows were given and every one of them was skipped, nothing is
/// committed and MergeError::openError names the first. Any MergeError (and
/// MergeCancelled) propagates with the sink uncommitted; running out of
/// memory becomes MergeError::outOfMemory(), a thread or lock the system
/// refuses MergeError::unexpected(). The files are read ahead on a thread of
/// their own (InputPrefetcher), which ends with the frame. With `progress`,
/// the rows and the sizes of their files are reported at the start, every
/// finished row after it, and every read of an InputFile.
std::vector<SkippedRow> runMergeFrame(const std::vector<MergeRow> &rows,
                                      const MergeOptions &options, MergeSink &sink,
                                      MergeProgress *progress = nullptr);

/// The header line for a file-name cell: ASCII-lower-cased, then the leftmost
/// ".txt" removed, then the leftmost ".rtf" removed.
QString headerLine(const QString &fileName);

} // namespace plyndra

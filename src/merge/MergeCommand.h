#pragma once
// The merge command without its window: the checks on a request, and running
// the merge the request's output type asks for.

#include "codepage/CodePage.h"
#include "merge/MergeError.h"
#include "merge/MergeFrame.h"
#include "merge/MergeProgress.h"
#include "merge/OutputFile.h"
#include "merge/OutputType.h"

#include <QString>

#include <vector>

namespace plyndra {

/// The outcome of the checks, in the order they run.
enum class MergeCheck {
    Ok,
    NoFolder,   ///< the folder text is blank: focus goes to the folder field
    NoName,     ///< the name text is blank: focus goes to the name field
    TooFewRows, ///< fewer than two rows (missing files count as rows)
};

/// Runs the checks in order: folder text blank, name text blank, fewer than
/// two rows. Blank means empty once U+0000..U+0020 are removed at both ends;
/// the texts are used untrimmed afterwards.
MergeCheck checkMergeRequest(const QString &folderText, const QString &nameText,
                             qsizetype rowCount);

/// The status-line text for a refused check (empty for MergeCheck::Ok).
QString checkMessage(MergeCheck check);

/// The status-line text after a successful merge.
QString successMessage();

/// Everything a merge needs, as the window or the command line gathers it.
struct MergeRequest {
    std::vector<MergeRow> rows;
    MergeOptions options;
    QString folder;                      ///< output folder text, untrimmed
    QString name;                        ///< output name text, untrimmed
    OutputType type = OutputType::Text;  ///< from the type text by outputTypeFromText()
    CodePageId codePage = kCodePageUtf8; ///< the system code page
    MergeProgress *progress = nullptr;   ///< told how far the merge has come; may cancel it
};

/// Runs the merge of the request's type for a request that passed the
/// checks, writing to outputPath(folder, name, type). Throws MergeError on
/// any failure (running out of memory included), MergeCancelled when the
/// request's progress cancels it; the target file is then as it was before.
void runMerge(const MergeRequest &request);

/// As runMerge, but writes to `destination` (folder and name unused): a path
/// as given, or the program's standard output.
void runMergeTo(const MergeRequest &request, const OutputDestination &destination);

} // namespace plyndra

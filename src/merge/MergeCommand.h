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

/// What the status line adds to successMessage() when `count` listed files
/// were not found and were left out: "（2 个文件未找到，已跳过）"; empty for 0.
QString skippedNote(std::size_t count);

/// Everything a merge needs, as the window or the command line gathers it.
struct MergeRequest {
    std::vector<MergeRow> rows;
    MergeOptions options;
    QString folder;                      ///< output folder text, untrimmed
    QString name;                        ///< output name text, untrimmed
    OutputType type = OutputType::Text;  ///< from the type text by outputTypeFromText()
    CodePageId codePage = kCodePageUtf8; ///< the system code page
    /// The user's language's legacy code page (userLanguageCodePage()):
    /// under 65001, unmarked text that is not UTF-8 and whose code page its
    /// content does not tell is read in it.
    CodePageId languageCodePage = 1252;
    MergeProgress *progress = nullptr; ///< told how far the merge has come; may cancel it
};

/// Runs the merge of the request's type for a request that passed the
/// checks, writing to outputPath(folder, name, type), and returns the rows
/// left out because their files were not found. Throws MergeError on any
/// failure (running out of memory included, and not one row's file found),
/// MergeCancelled when the request's progress cancels it; the target file is
/// then as it was before.
std::vector<SkippedRow> runMerge(const MergeRequest &request);

/// As runMerge, but writes to `destination` (folder and name unused): a path
/// as given, or the program's standard output.
std::vector<SkippedRow> runMergeTo(const MergeRequest &request,
                                   const OutputDestination &destination);

} // namespace plyndra

/*
 * Runs one merge over the rows: reports totals to the progress, starts a prefetcher over every
 * row's path in list order, then walks the rows in that same order. For each row it asks the
 * prefetcher once whether the row names a regular file. Skipped rows are collected, and the others
 * are opened through the prefetcher and sent to the sink. The sink is committed only after the
 * last row, and only when some row took part.
 */
#include "merge/MergeFrame.h"

#include "merge/FileSystem.h"
#include "merge/InputPrefetcher.h"
#include "merge/MergeProgress.h"

#include <new>
#include <system_error>

namespace plyndra {

namespace {

/// The sizes of the rows' files that would take part now.
std::int64_t totalSize(const std::vector<MergeRow> &rows) {
    std::int64_t total = 0;
    for (const MergeRow &row : rows) {
        const QString path = row.path();
        // Rows that name no regular file now add nothing to the total.
        if (isRegularFile(path))
            total += fileSize(path);
    }
    return total;
}

} // namespace

std::vector<SkippedRow> runMergeFrame(const std::vector<MergeRow> &rows,
                                      const MergeOptions &options, MergeSink &sink,
                                      MergeProgress *progress) {
    try {
        // Reported before the prefetcher exists, so a cancel thrown from changed() here ends the
        // merge before any reading thread starts.
        if (progress != nullptr)
            progress->start(static_cast<std::int64_t>(rows.size()), totalSize(rows));
        std::vector<QString> paths;
        paths.reserve(rows.size());
        for (const MergeRow &row : rows)
            paths.push_back(row.path());
        InputPrefetcher prefetcher(std::move(paths));
        std::vector<SkippedRow> skipped;
        for (const MergeRow &row : rows) {
            // Called for every row, skipped or not, so the prefetcher's current file stays the row
            // at hand.
            if (QString cause = prefetcher.nextNotRegularFileCause(); !cause.isEmpty()) {
                skipped.push_back({row.path(), std::move(cause)});
            } else {
                // Opened before anything of this row is written.
                InputFile input(row.path(), prefetcher, progress);
                sink.beginInput();
                if (options.addFileName)
                    sink.appendLine(headerLine(row.name));
                sink.appendContent(input);
                if (options.addBlankLine)
                    sink.appendLine(kSeparatorLine);
            }
            // Skipped rows count as finished too, so filesDone ends equal to fileCount.
            if (progress != nullptr)
                progress->finishFile();
        }
        // Not one input: an output without content would pass for a merge.
        if (!rows.empty() && skipped.size() == rows.size())
            throw MergeError::openError(skipped.front().path, skipped.front().cause);
        sink.commit();
        return skipped;
    } catch (const std::bad_alloc &) {
        throw MergeError::outOfMemory();
    } catch (const std::system_error &error) {
        // A thread that could not be started, say: reported like any error.
        throw MergeError::unexpected(error);
    }
}

QString headerLine(const QString &fileName) {
    QString header = fileName;
    for (QChar &c : header) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    // Case is already ASCII-folded, so the match ignores it: "Notes.TXT.rtf" becomes
    // "notes.txt.rtf", ".txt" at index 5 goes to give "notes.rtf", then ".rtf" at 5 goes to give
    // "notes".
    for (QLatin1StringView extension : {QLatin1StringView(".txt"), QLatin1StringView(".rtf")}) {
        const qsizetype at = header.indexOf(extension);
        if (at >= 0)
            header.remove(at, extension.size());
    }
    return header;
}

} // namespace plyndra

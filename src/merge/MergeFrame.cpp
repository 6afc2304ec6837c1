#include "merge/MergeFrame.h"

#include "merge/FileSystem.h"
#include "merge/MergeProgress.h"

#include <new>

namespace plyndra {

namespace {

/// The sizes of the rows' files that would take part now.
std::int64_t totalSize(const std::vector<MergeRow> &rows) {
    std::int64_t total = 0;
    for (const MergeRow &row : rows) {
        const QString path = row.path();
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
        if (progress != nullptr)
            progress->start(static_cast<std::int64_t>(rows.size()), totalSize(rows));
        std::vector<SkippedRow> skipped;
        for (const MergeRow &row : rows) {
            const QString path = row.path();
            if (QString cause = notRegularFileCause(path); !cause.isEmpty()) {
                skipped.push_back({path, std::move(cause)});
            } else {
                InputFile input(path, progress); // opened before anything of this row is written
                if (options.addFileName)
                    sink.appendLine(headerLine(row.name));
                sink.appendContent(input);
                if (options.addBlankLine)
                    sink.appendLine(kSeparatorLine);
            }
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
    }
}

QString headerLine(const QString &fileName) {
    QString header = fileName;
    for (QChar &c : header) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    for (QLatin1StringView extension : {QLatin1StringView(".txt"), QLatin1StringView(".rtf")}) {
        const qsizetype at = header.indexOf(extension);
        if (at >= 0)
            header.remove(at, extension.size());
    }
    return header;
}

} // namespace plyndra

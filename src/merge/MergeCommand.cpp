/*
 * Checks a merge request's folder text, name text and row count in a fixed order, and maps each
 * outcome to its status-line text. Runs a merge by building the sink for the request's output type
 * and handing it to the shared frame. runMerge derives the destination from folder, name and type,
 * then defers to runMergeTo. Running out of memory and system errors that escape a sink's
 * construction or the frame become MergeError here.
 */
#include "merge/MergeCommand.h"

#include "merge/OutputPath.h"
#include "merge/RtfSink.h"
#include "merge/TextSink.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace plyndra {

namespace {

/// True when nothing but U+0000..U+0020 is left after trimming both ends.
bool isBlank(const QString &text) {
    // An empty text counts as blank, since all_of over no characters is true.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x20; });
}

std::vector<SkippedRow> runTextMerge(const MergeRequest &request,
                                     const OutputDestination &destination) {
    TextSink sink(destination, request.codePage, request.languageCodePage);
    // The sink lives only in this scope: if the frame throws, the sink is destroyed uncommitted,
    // which removes its temporary file and leaves an existing output untouched.
    return runMergeFrame(request.rows, request.options, sink, request.progress);
}

std::vector<SkippedRow> runRtfMerge(const MergeRequest &request,
                                    const OutputDestination &destination) {
    RtfSink sink(destination, request.codePage, request.languageCodePage);
    return runMergeFrame(request.rows, request.options, sink, request.progress);
}

} // namespace

MergeCheck checkMergeRequest(const QString &folderText, const QString &nameText,
                             qsizetype rowCount) {
    if (isBlank(folderText))
        return MergeCheck::NoFolder;
    if (isBlank(nameText))
        return MergeCheck::NoName;
    // Zero or one row is refused; a row whose file has gone still counts here and is skipped only
    // later by the frame.
    if (rowCount < 2)
        return MergeCheck::TooFewRows;
    return MergeCheck::Ok;
}

QString checkMessage(MergeCheck check) {
    switch (check) {
    case MergeCheck::NoFolder:
        return QStringLiteral("提示:请选择保存目录！");
    case MergeCheck::NoName:
        return QStringLiteral("提示:请输入新文件名 ！");
    case MergeCheck::TooFewRows:
        return QStringLiteral("提示:只有两个以上的文件才能合并呀！");
    case MergeCheck::Ok:
        break;
    }
    return {};
}

QString successMessage() {
    return QStringLiteral("提示: 合并成功！");
}

QString skippedNote(std::size_t count) {
    if (count == 0)
        return {};
    return QStringLiteral("（%1 个文件未找到，已跳过）").arg(count);
}

std::vector<SkippedRow> runMerge(const MergeRequest &request) {
    return runMergeTo(request, outputPath(request.folder, request.name, request.type));
}

std::vector<SkippedRow> runMergeTo(const MergeRequest &request,
                                   const OutputDestination &destination) {
    try {
        switch (request.type) {
        case OutputType::Text:
            return runTextMerge(request, destination);
        case OutputType::Rtf:
            return runRtfMerge(request, destination);
        }
    } catch (const std::bad_alloc &) {
        throw MergeError::outOfMemory();
    } catch (const std::system_error &error) {
        throw MergeError::unexpected(error); // the sink's thread refused, say
    }
    // Reached only when the type holds a value outside the two listed ones.
    return {};
}

} // namespace plyndra

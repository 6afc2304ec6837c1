/*
 * Helpers that turn a QString path into a std::filesystem path and ask the system what it names,
 * without throwing: each query uses the error_code overloads and maps failure to false, 0 or a
 * text. fileType is the shared step behind isRegularFile, isDirectory and notRegularFileCause, and
 * it turns down empty names and names holding a NUL before the system is asked. The last two
 * helpers only shape text for error messages.
 */
#include "merge/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace plyndra {

std::filesystem::path nativePath(const QString &path) {
#ifdef Q_OS_WIN
    // On Windows the wide string keeps any Unicode name; elsewhere QFile::encodeName gives the
    // bytes in the local file-name encoding.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

namespace {

std::filesystem::file_type fileType(const QString &path, std::error_code &ec) {
    // A NUL would end the name early once it reaches the system, so such a name is reported as
    // missing instead of naming some other file.
    if (path.isEmpty() || path.contains(QChar(0))) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::filesystem::file_type::not_found;
    }
    // status() follows symbolic links, so a dangling link comes back as not_found.
    return std::filesystem::status(nativePath(path), ec).type();
}

std::filesystem::file_type fileType(const QString &path) {
    std::error_code ec;
    return fileType(path, ec);
}

} // namespace

bool isRegularFile(const QString &path) {
    return fileType(path) == std::filesystem::file_type::regular;
}

std::int64_t fileSize(const QString &path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return 0;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(nativePath(path), ec);
    // Any error, a missing file for one, gives 0, so 0 does not tell an empty file from one that
    // could not be asked.
    return ec ? 0 : static_cast<std::int64_t>(size);
}

QString notRegularFileCause(const QString &path) {
    std::error_code ec;
    const std::filesystem::file_type type = fileType(path, ec);
    const auto systemText = [](std::errc code) {
        return QString::fromLocal8Bit(std::make_error_code(code).message());
    };
    switch (type) {
    case std::filesystem::file_type::regular:
        return {};
    case std::filesystem::file_type::directory:
        return systemText(std::errc::is_a_directory);
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::unknown:
        // status() leaves ec clear for a path that simply does not exist, so the generic text
        // stands in; ec is set by the guard in fileType and by failures of status().
        return ec ? QString::fromLocal8Bit(ec.message())
                  : systemText(std::errc::no_such_file_or_directory);
    default: // a FIFO, device or socket: reading it could wait forever or never end
        return QStringLiteral("Not a regular file");
    }
}

bool isDirectory(const QString &path) {
    return fileType(path) == std::filesystem::file_type::directory;
}

QString absolutePathText(const QString &path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString causeText(const QString &systemText) {
    qsizetype end = systemText.size();
    // Trims from the end only: "Access is denied.\r\n" becomes "Access is denied".
    while (end > 0) {
        const QChar c = systemText[end - 1];
        if (c != QLatin1Char('.') && c != QLatin1Char('\r') && c != QLatin1Char('\n') &&
            !c.isSpace())
            break;
        --end;
    }
    return systemText.left(end);
}

} // namespace plyndra

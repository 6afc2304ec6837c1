#include "merge/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace plyndra {

std::filesystem::path nativePath(const QString &path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

namespace {

std::filesystem::file_type fileType(const QString &path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::filesystem::file_type::not_found;
    std::error_code ec;
    return std::filesystem::status(nativePath(path), ec).type();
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
    return ec ? 0 : static_cast<std::int64_t>(size);
}

bool isDirectory(const QString &path) {
    return fileType(path) == std::filesystem::file_type::directory;
}

QString absolutePathText(const QString &path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString causeText(const QString &systemText) {
    qsizetype end = systemText.size();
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

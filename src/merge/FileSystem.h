#pragma once
// Small file-system helpers of the merge: what a path names, and paths and
// system texts as error messages show them.

#include <QString>

#include <cstdint>
#include <filesystem>

namespace plyndra {

/// `path` as the standard library's file-system calls take it.
std::filesystem::path nativePath(const QString &path);

/// True when `path` names a regular file, following symbolic links. False for
/// folders, FIFOs, devices, sockets, dangling links, missing files and empty
/// or invalid names.
bool isRegularFile(const QString &path);

/// The size of the file `path` names, following symbolic links; 0 when it
/// cannot be read.
std::int64_t fileSize(const QString &path);

/// Why `path` names no regular file, as the system says it ("No such file or
/// directory", "Is a directory", ...); empty when it names one.
QString notRegularFileCause(const QString &path);

/// True when `path` names a folder, following symbolic links.
bool isDirectory(const QString &path);

/// `path` made absolute against the current directory, cleaned of "." and
/// ".." parts, with the platform's separators.
QString absolutePathText(const QString &path);

/// A system error text as the error box shows it: trailing blanks, line
/// breaks and full stops removed.
QString causeText(const QString &systemText);

} // namespace plyndra

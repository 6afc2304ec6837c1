#pragma once
// Where a merge writes: the output folder, name and type texts joined.

#include <QString>

namespace plyndra::merge {

/// folder + name + type, untrimmed, with a directory separator put between
/// folder and name when the folder text does not end with one ("/" and, on
/// Windows, "\\" count). A relative result is relative to the current folder.
/// An empty folder is returned as name + type (the checks never let it through).
QString outputPath(const QString &folder, const QString &name, const QString &type);

} // namespace plyndra::merge

#pragma once
// Where a merge writes: the output folder and name texts and the type joined.

#include "merge/OutputType.h"

#include <QString>

namespace plyndra {

/// folder + name + the type text (".txt" or ".rtf"), untrimmed, with a
/// directory separator put between folder and name when the folder text does
/// not end with one ("/" and, on Windows, "\\" count). A relative result is
/// relative to the current folder. An empty folder is returned as name +
/// type text (the checks never let it through).
QString outputPath(const QString &folder, const QString &name, OutputType type);

} // namespace plyndra

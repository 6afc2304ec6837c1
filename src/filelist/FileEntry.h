#pragma once
// One file of the list: what a row shows and where the file is.

#include <QString>

namespace plyndra {

struct FileEntry {
    int number = 0;   // given at the drop (rows + 1), renewed when a row is removed
    QString name;     // the file name with its extension, no folder
    QString sizeText; // as shown, e.g. "1.50 KB" (formatSizeText)
    QString folder;   // ending in a directory separator; empty for a bare name

    /// The file's path as it was dropped.
    QString path() const { return folder + name; }
};

} // namespace plyndra

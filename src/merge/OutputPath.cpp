/*
 * Joins folder, name and type text into one path, adding a directory separator between folder and
 * name only when the folder text lacks one.
 */
#include "merge/OutputPath.h"

#include <QDir>

namespace plyndra {

namespace {

bool endsWithSeparator(const QString &folder) {
    if (folder.endsWith(QLatin1Char('/')))
        return true;
    return folder.endsWith(QDir::separator());
}

} // namespace

QString outputPath(const QString &folder, const QString &name, OutputType type) {
    const QString typeText = outputTypeText(type);
    // Folder "out/" with name "a" and Rtf gives "out/a.rtf", with no separator added.
    if (folder.isEmpty() || endsWithSeparator(folder))
        return folder + name + typeText;
    return folder + QDir::separator() + name + typeText;
}

} // namespace plyndra

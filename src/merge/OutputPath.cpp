#include "merge/OutputPath.h"

#include <QDir>

namespace plyndra::merge {

namespace {

bool endsWithSeparator(const QString &folder) {
    if (folder.endsWith(QLatin1Char('/')))
        return true;
    return folder.endsWith(QDir::separator());
}

} // namespace

QString outputPath(const QString &folder, const QString &name, const QString &type) {
    if (folder.isEmpty() || endsWithSeparator(folder))
        return folder + name + type;
    return folder + QDir::separator() + name + type;
}

} // namespace plyndra::merge

#include "app/DesktopIdentity.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

namespace plyndra {

void setDesktopIdentity() {
    // Every size built in (see src/app/CMakeLists.txt), so that a task bar or
    // title bar takes the one drawn for its size instead of scaling another.
    QIcon icon;
    const QDir icons(QStringLiteral(":/icons"));
    for (const QString &name : icons.entryList(QDir::Files))
        icon.addFile(icons.filePath(name));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral(PLYNDRA_APP_ID));
}

} // namespace plyndra

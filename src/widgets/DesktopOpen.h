#pragma once
// Opening a file, a folder or a web address with the desktop's default action.

#include <QString>
#include <QUrl>

namespace plyndra {

/// The URL the desktop is asked to open for `target`: a web address
/// ("http:", "https:", "mailto:", any letter case) as it is, anything else as
/// a local path (also "C:\..." on Windows, whose drive letter is no scheme).
QUrl desktopUrlFor(const QString &target);

/// Asks the desktop to open `target` with its default action: a document with
/// the program registered for its type, a folder with the file manager, a web
/// address with the default browser. Reports nothing, whatever happens.
void openWithDesktop(const QString &target);

} // namespace plyndra

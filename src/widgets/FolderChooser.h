#pragma once
// The output-folder chooser: the dialog behind a small seam (so tests can
// answer it without a human), the rule that turns the chosen folder into the
// text of the output-folder field, and what a "~" in that text means.

#include <QChar>
#include <QDir>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace plyndra {

/// Asks the user for a folder, modal to `parent`, starting at `startFolder`.
/// Returns the chosen folder as a native path, or nullopt when the user
/// cancelled or no dialog could open.
using FolderChooser =
    std::function<std::optional<QString>(QWidget *parent, const QString &startFolder)>;

/// The desktop's folder dialog: title "Select a directory", folders only, no
/// button for making a new folder, nothing preselected, modal to `parent`.
/// It opens at `startFolder` when that is a folder, else at the home folder.
std::optional<QString> chooseFolderWithDialog(QWidget *parent, const QString &startFolder);

/// The folder that the text of the output-folder field means: a "~" alone,
/// or followed by a separator, at its very start stands for the home folder
/// `home`; any other text is the folder as it is.
QString expandedHomeFolder(const QString &text, const QString &home = QDir::homePath());

/// `folder` with exactly one trailing `separator`: the separator is appended
/// and then the first doubled separator is made single, so "D:\" stays "D:\"
/// and "/" stays "/", while "/home/a" gives "/home/a/". A network path that
/// begins with two separators ("\\server\share") keeps them: the search for a
/// doubled separator starts after them. An empty folder gives the empty text.
QString folderWithTrailingSeparator(const QString &folder, QChar separator = QDir::separator());

} // namespace plyndra

#pragma once
// The output-folder chooser: the dialog behind a small seam (so tests can
// answer it without a human), and the rule that turns the chosen folder into
// the text of the output-folder field.

#include <QChar>
#include <QDir>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace plyndra {

/// Asks the user for a folder, modal to `parent`. Returns the chosen folder as
/// a native path, or nullopt when the user cancelled or no dialog could open.
using FolderChooser = std::function<std::optional<QString>(QWidget *parent)>;

/// The desktop's folder dialog: title "Select a directory", folders only, no
/// button for making a new folder, nothing preselected, modal to `parent`.
std::optional<QString> chooseFolderWithDialog(QWidget *parent);

/// `folder` with exactly one trailing `separator`: the separator is appended
/// and then the first doubled separator is made single, so "D:\" stays "D:\"
/// and "/" stays "/", while "/home/a" gives "/home/a/". A network path that
/// begins with two separators ("\\server\share") keeps them: the search for a
/// doubled separator starts after them. An empty folder gives the empty text.
QString folderWithTrailingSeparator(const QString &folder, QChar separator = QDir::separator());

} // namespace plyndra

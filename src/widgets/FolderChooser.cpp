// The output-folder chooser: the dialog, and the folder text it gives.
#include "widgets/FolderChooser.h"

#include <QFileDialog>
#include <QToolButton>

namespace plyndra {

std::optional<QString> chooseFolderWithDialog(QWidget *parent) {
    // Qt's own dialog: the platform dialogs cannot be told to hide their
    // new-folder button. ReadOnly disables making, renaming and deleting
    // folders; the disabled button is then hidden as well.
    QFileDialog dialog(parent, QStringLiteral("Select a directory"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog |
                      QFileDialog::ReadOnly);
    if (auto *newFolder = dialog.findChild<QToolButton *>(QStringLiteral("newFolderButton")))
        newFolder->hide();
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen.first());
}

QString folderWithTrailingSeparator(const QString &folder, QChar separator) {
    if (folder.isEmpty())
        return QString();
    const QString doubled(2, separator);
    const qsizetype searchFrom = folder.startsWith(doubled) ? 2 : 0;
    QString result = folder + separator;
    const qsizetype at = result.indexOf(doubled, searchFrom);
    if (at >= 0)
        result.remove(at, 1);
    return result;
}

} // namespace plyndra

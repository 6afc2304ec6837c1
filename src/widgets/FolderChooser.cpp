// The output-folder chooser: the dialog, the folder text it gives, and the
// home folder behind a "~".
#include "widgets/FolderChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>

namespace plyndra {

std::optional<QString> chooseFolderWithDialog(QWidget *parent, const QString &startFolder) {
    // Qt's own dialog: the platform dialogs cannot be told to hide their
    // new-folder button. ReadOnly disables making, renaming and deleting
    // folders; the disabled button is then hidden as well. Left alone, it
    // would open at the process's working folder, which means nothing to
    // the user.
    const QString openAt = QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
    QFileDialog dialog(parent, QStringLiteral("Select a directory"), openAt);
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

QString expandedHomeFolder(const QString &text, const QString &home) {
    if (!text.startsWith(QLatin1Char('~')))
        return text;
    const QString rest = text.mid(1);
    const bool separatorNext =
        rest.startsWith(QLatin1Char('/')) || rest.startsWith(QDir::separator());
    if (!rest.isEmpty() && !separatorNext)
        return text; // "~user" and "~x" are names of their own
    return QDir::toNativeSeparators(home) + rest;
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

#pragma once
// The main window: the files box with the file list and its commands, the
// options box, the output box, the status line and the merge button; files
// dropped anywhere on it join the list.
//
// Every control carries an objectName for what it holds (fileList,
// mergeButton, keepOnTop, outputFolder, ...), so tests and tools can reach it.

#include "merge/MergeCommand.h"
#include "settings/Settings.h"
#include "widgets/FolderChooser.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QShortcut;

namespace plyndra {

class FileListModel;
class FileListView;

/// The product's web site, opened by the menu item "官方网站".
inline constexpr QLatin1StringView kProductWebSite("https://plyndra.example.org/");

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    /// Shows the error box of a failed merge, or of any error a handler of
    /// the window let out.
    using ErrorBox = std::function<void(const QString &text)>;

    /// Builds the window with its design values (all three options on,
    /// staying on top), then applies what `settings` holds. Building runs no
    /// option handler; applying runs one only for a box that changes, which
    /// writes its key back.
    explicit MainWindow(Settings settings = Settings(), QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Adds the files at `urls` as a drop of them on the window would, the
    /// refusal note included (a file manager's "Open With", the command
    /// line). Nothing at all for no URLs. An error shows in the error box.
    void openFiles(const QList<QUrl> &urls);

    /// Replaces the folder dialog behind "选择" (tests answer it themselves).
    void setFolderChooser(FolderChooser chooser);
    /// Replaces the window's error box (tests read its text instead).
    void setErrorBox(ErrorBox errorBox);
    /// Runs `hook` at every progress report of a merge, before anything else
    /// (tests slow a merge down with it); an empty hook removes it.
    void setProgressHook(std::function<void()> hook);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private Q_SLOTS:
    void keepOnTopToggled(bool on);
    void addFileNameToggled(bool on);
    void addBlankLineToggled(bool on);
    void openWebSite();
    void moveUp();
    void moveDown();
    void openCurrentFile();
    void deleteCurrentRow();
    void clearList();
    void chooseOutputFolder();
    void merge();

private:
    void createActions();
    void createMenus();
    void createFileBox();
    void createOptionsBox();
    void createOutputBox();
    void createCentralWidget();
    void setTabOrders();
    void connectSignals();
    void readSettings();

    /// Appends one numbered row per dropped path, in order, up to the first
    /// path that is neither ".txt" nor ".rtf" or whose name cannot be read,
    /// which ends the drop with a refusal on the status line (naming the
    /// path when it cannot be read).
    void addDroppedFiles(const QStringList &paths);
    /// Takes a drag or drop when it carries local files only.
    static bool acceptFileDrag(QDropEvent *event);
    /// The merge request as the controls and the list stand now.
    MergeRequest mergeRequest() const;
    void setStaysOnTop(bool on);
    /// `slot` as a handler for a signal: an exception it lets out is shown
    /// in the error box here, never passed into Qt's signal code.
    template <typename Slot> auto guarded(Slot slot);

    Settings m_settings;
    FolderChooser m_chooseFolder;
    ErrorBox m_showError;
    std::function<void()> m_progressHook;
    bool m_centred = false;

    FileListModel *m_files = nullptr;

    QGroupBox *m_filesBox = nullptr;
    QLabel *m_dropHint = nullptr;
    FileListView *m_fileList = nullptr;
    QShortcut *m_deleteKey = nullptr; // Delete in the list: as 删除
    QCheckBox *m_keepOnTop = nullptr;
    QPushButton *m_moveUpButton = nullptr;
    QPushButton *m_moveDownButton = nullptr;
    QPushButton *m_openButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_clearButton = nullptr;

    QGroupBox *m_optionsBox = nullptr;
    QCheckBox *m_addFileName = nullptr;
    QCheckBox *m_addBlankLine = nullptr;

    QGroupBox *m_outputBox = nullptr;
    QLabel *m_outputFolderLabel = nullptr;
    QLabel *m_outputNameLabel = nullptr;
    QLineEdit *m_outputFolder = nullptr;
    QLineEdit *m_outputName = nullptr;
    QPushButton *m_browseButton = nullptr;
    QComboBox *m_outputType = nullptr;

    QLabel *m_status = nullptr;
    QPushButton *m_mergeButton = nullptr;

    QAction *m_webSiteAction = nullptr;
    QMenu *m_listMenu = nullptr;
    QAction *m_moveUpAction = nullptr;
    QAction *m_moveDownAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_clearAction = nullptr;
};

} // namespace plyndra

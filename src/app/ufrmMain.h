#pragma once
// The main window: the drop box with the file list and its commands, the two
// options, the output fields, the status line and the merge button.
//
// Every control carries its name as objectName (vst1, btnMerge, chkKeepOnTop,
// edtOutputFolder, ...), so tests and tools can reach it.

#include "merge/MergeCommand.h"
#include "widgets/FolderChooser.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDropEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTableView;
class TVirtualTreeAdapter;

/// The product's web site, opened by the menu item "官方网站".
inline constexpr QLatin1StringView kProductWebSite("https://plyndra.example.org/");

/// The output folder shown when none is stored: "D:\" on Windows; elsewhere,
/// where no drive letters exist, the documents folder (else the home folder)
/// with a trailing separator.
QString DefaultOutputFolder();

/// The top-left corner that centres a window of outer size `outer` on
/// `desktop` (the rectangle enclosing all monitors); each half drops its
/// fraction, and a corner left of or above the desktop is moved onto it.
QPoint CentredTopLeft(const QRect &desktop, const QSize &outer);

/// The local paths of a drag, in order and in native form, when it carries
/// files only (a folder loses a trailing separator); empty for anything else
/// (text, web addresses, a mix), which the window refuses.
QStringList DroppedLocalPaths(const QMimeData *mime);

class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    /// Builds the window with its design values, then runs FormCreate: the
    /// file list, the drop registration and the stored settings.
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    /// The file list over vst1.
    TVirtualTreeAdapter &Adapter() const;

    /// The number of rows added by drops less those deleted or cleared;
    /// always equal to the list's row count.
    int DroppedCount() const { return m_droppedCount; }

    /// Replaces the folder dialog behind "选择" (tests answer it themselves).
    void SetFolderChooser(plyndra::FolderChooser chooser);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void chkKeepOnTopClick();
    void chkAddFileNameClick();
    void chkAddBlankLineClick();
    void miAngelClick();
    void miMoveUpClick();
    void miMoveDownClick();
    void miOpenClick();
    void miDeleteClick();
    void miCleanClick();
    void btnBrowseClick();
    void btnMergeClick();

private:
    void BuildDropBox();
    void BuildOptionsBox();
    void BuildOutputBox();
    void BuildWindowLayout();
    void BuildMenus();
    void ConnectHandlers();
    void SetTabOrder();
    void FormCreate();
    void InitColumns();
    void ApplyStoredOption(QCheckBox *box, const QString &key);
    /// The merge request as the controls and the list stand now.
    plyndra::MergeRequest GatherMergeRequest() const;
    void SetStaysOnTop(bool on);

    /// Takes a drag or drop when it carries local files only.
    static bool AcceptFileDrag(QDropEvent *event);
    /// Appends one numbered row per dropped path, in order, up to the first
    /// path that is neither ".txt" nor ".rtf", which ends the drop with a
    /// refusal on the status line.
    void WMDropFiles(const QStringList &paths);

    std::unique_ptr<TVirtualTreeAdapter> m_adapter;
    plyndra::FolderChooser m_folderChooser;
    int m_droppedCount = 0;
    bool m_centred = false;

    QGroupBox *gb1 = nullptr;
    QLabel *lbl1 = nullptr;
    QTableView *vst1 = nullptr;
    QCheckBox *chkKeepOnTop = nullptr;
    QPushButton *btnMoveUp = nullptr;
    QPushButton *btnMoveDown = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnClean = nullptr;
    QGroupBox *gb3 = nullptr;
    QCheckBox *chkAddFileName = nullptr;
    QCheckBox *chkAddBlankLine = nullptr;
    QGroupBox *gb2 = nullptr;
    QLabel *lbl2 = nullptr;
    QLabel *lbl3 = nullptr;
    QLineEdit *edtOutputFolder = nullptr;
    QLineEdit *edtOutputName = nullptr;
    QPushButton *btnBrowse = nullptr;
    QComboBox *cbbFileType = nullptr;
    QLabel *lblMsg = nullptr;
    QPushButton *btnMerge = nullptr;
    QAction *miAngel = nullptr;
    QMenu *pm1 = nullptr;
    QAction *miMoveUp = nullptr;
    QAction *miMoveDown = nullptr;
    QAction *miOpen = nullptr;
    QAction *miDelete = nullptr;
    QAction *miClean = nullptr;
};

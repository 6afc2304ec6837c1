/*
 * The program's main window, built in code with the design's sizes, texts and object names, over a
 * four-column file list (number, name, size, folder) held by a TVirtualTreeAdapter. The
 * constructor builds the three group boxes, the bottom line and the menus, fixes the tab order,
 * connects the handlers and only then runs FormCreate. FormCreate creates the adapter and reads
 * the stored settings, so each box it changes runs its handler and writes the setting back. Drags
 * on the window or on the list's viewport pass through AcceptFileDrag and DroppedLocalPaths to
 * WMDropFiles, which appends rows. The list commands and the merge read the cells, and
 * m_droppedCount is kept equal to the row count by drop, delete and clear.
 */
#include "app/ufrmMain.h"

#include "app/ErrorBox.h"
#include "app/MergeProgressDialog.h"
#include "codepage/CodePage.h"
#include "filelist/DropRules.h"
#include "filelist/uVirtualTreeHelper.h"
#include "merge/MergeCommand.h"
#include "settings/IniHelper.h"
#include "widgets/ShellHelper.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>

namespace {

// Every setting lives in this one section. The box handlers write only kTrue or kFalse to the
// option keys.
const QString kSection = QStringLiteral("Main");
const QString kKeyLastFolder = QStringLiteral("LastFolder");
const QString kKeyKeepOnTop = QStringLiteral("KeepOnTop");
const QString kKeyAddFileName = QStringLiteral("AddFileName");
const QString kKeyAddBlankLine = QStringLiteral("AddBlankLine");
const QString kKeyCodePage = QStringLiteral("CodePage");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
// Shown on the status line when a dropped name is refused; the rest of that drop is skipped.
const QString kRefusal = QStringLiteral("提示:只能合并.txt或.rtf文件！");

// Client area at the design size, at 96 pixels per inch.
constexpr int kClientWidth = 704;
// The constructor adds the menu bar's height to this, so the client area below the menu keeps the
// design size.
constexpr int kClientHeight = 472;

/// True when every character is at or below the space character.
bool IsBlank(const QString &text) {
    // An empty text counts as blank too, since all_of over no characters is true. For example,
    // both "" and " \t" give true.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x20; });
}

// Sized in pixels rather than points, so 13 means 13 pixels high whatever the font's point
// conversion would give.
QFont TahomaPixels(int pixels) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    return font;
}

// The fixed size keeps the layouts from stretching or shrinking a button.
QPushButton *MakeButton(const QString &name, const QString &text, QSize size, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(size);
    // A focused button takes Enter itself instead of passing it to the window.
    button->setAutoDefault(true);
    return button;
}

QCheckBox *MakeCheckBox(const QString &name, const QString &text, QWidget *parent) {
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    // Checked is the design state. The box is set before ConnectHandlers, so this writes no
    // setting.
    box->setChecked(true);
    return box;
}

QLabel *MakeLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *MakeEdit(const QString &name, const QString &text, QWidget *parent) {
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // The same height as the file-type combo box, so both rows of the output grid line up.
    edit->setFixedHeight(24);
    // Files dropped on a field go to the window like everywhere else.
    edit->setAcceptDrops(false);
    return edit;
}

QAction *MakeAction(const QString &name, const QString &text, QObject *parent) {
    auto *action = new QAction(text, parent);
    action->setObjectName(name);
    return action;
}

} // namespace

QString DefaultOutputFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("D:\\");
#else
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Empty when the platform reports no documents folder, which leaves the home folder.
    if (folder.isEmpty())
        folder = QDir::homePath();
    return plyndra::FolderWithTrailingSeparator(QDir::toNativeSeparators(folder));
#endif
}

// Example: desktop (0,0) 1920x1080 and outer 705x530 give left 960-352=608 and top 540-265=275. An
// outer width of 1000 on an 800-wide desktop gives left 400-500=-100, which is moved to 0, so the
// right side runs off and the title bar stays on the desktop.
QPoint CentredTopLeft(const QRect &desktop, const QSize &outer) {
    const int left = desktop.left() + desktop.width() / 2 - outer.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - outer.height() / 2;
    return QPoint(std::max(left, desktop.left()), std::max(top, desktop.top()));
}

// One URL that is not a local file refuses the whole drag by returning an empty list, never the
// local files before it.
QStringList DroppedLocalPaths(const QMimeData *mime) {
    if (mime == nullptr || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        QString path = url.toLocalFile();
        // Some file managers send a folder with a trailing separator.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        paths.append(QDir::toNativeSeparators(path));
    }
    return paths;
}

// The folder chooser starts as the real dialog until SetFolderChooser replaces it.
TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent), m_folderChooser(plyndra::ChooseFolderWithDialog) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Plyndra V1.2"));
    setFont(TahomaPixels(13));
    // Stay-on-top is the design state; recorded now, applied when the native
    // window is created.
    overrideWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    // The boxes must exist before BuildWindowLayout stacks them. The actions must exist before
    // ConnectHandlers, and every widget before SetTabOrder.
    BuildDropBox();
    BuildOptionsBox();
    BuildOutputBox();
    BuildWindowLayout();
    BuildMenus();
    SetTabOrder();
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    // Building the controls ran no handler; from here on a box set from code
    // runs its handler whenever its state changes, FormCreate included.
    ConnectHandlers();
    // Runs after ConnectHandlers on purpose: applying a stored option that differs from the design
    // state runs its handler.
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

// Valid only once FormCreate has created m_adapter, which the constructor always does.
TVirtualTreeAdapter &TfrmMain::Adapter() const {
    return *m_adapter;
}

void TfrmMain::SetFolderChooser(plyndra::FolderChooser chooser) {
    m_folderChooser = std::move(chooser);
}

// The group box has no parent yet; it is adopted when BuildWindowLayout installs it in the
// client's layout.
void TfrmMain::BuildDropBox() {
    gb1 = new QGroupBox(QStringLiteral("步骤1: 拖放框"));
    gb1->setObjectName(QStringLiteral("gb1"));
    lbl1 =
        MakeLabel(QStringLiteral("lbl1"), QStringLiteral("请把.txt 或.rtf 文件拖放到这里！"), gb1);
    chkKeepOnTop = MakeCheckBox(QStringLiteral("chkKeepOnTop"), QStringLiteral("前端显示"), gb1);
    const QSize listButton(70, 25);
    btnMoveUp = MakeButton(QStringLiteral("btnMoveUp"), QStringLiteral("上移"), listButton, gb1);
    btnMoveDown =
        MakeButton(QStringLiteral("btnMoveDown"), QStringLiteral("下移"), listButton, gb1);
    btnOpen = MakeButton(QStringLiteral("btnOpen"), QStringLiteral("打开"), listButton, gb1);
    btnDelete = MakeButton(QStringLiteral("btnDelete"), QStringLiteral("删除"), listButton, gb1);
    btnClean = MakeButton(QStringLiteral("btnClean"), QStringLiteral("清空"), listButton, gb1);

    vst1 = new QTableView(gb1);
    vst1->setObjectName(QStringLiteral("vst1"));
    // A right click emits customContextMenuRequested, which ConnectHandlers turns into the popup
    // menu pm1.
    vst1->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(lbl1);
    top->addStretch(1);
    top->addWidget(chkKeepOnTop);
    top->addWidget(btnMoveUp);
    top->addWidget(btnMoveDown);
    top->addWidget(btnOpen);
    top->addWidget(btnDelete);
    top->addWidget(btnClean);

    auto *box = new QVBoxLayout(gb1);
    box->setContentsMargins(7, 4, 7, 7);
    box->setSpacing(4);
    box->addLayout(top);
    // Stretch 1 makes the list take all extra height. The other two boxes have fixed heights.
    box->addWidget(vst1, 1);
}

void TfrmMain::BuildOptionsBox() {
    gb3 = new QGroupBox(QStringLiteral("步骤2: 选项"));
    gb3->setObjectName(QStringLiteral("gb3"));
    gb3->setFixedHeight(80);
    chkAddFileName = MakeCheckBox(QStringLiteral("chkAddFileName"),
                                  QStringLiteral("在文件内容前加注文件名"), gb3);
    chkAddBlankLine = MakeCheckBox(QStringLiteral("chkAddBlankLine"),
                                   QStringLiteral("在每个文件内容后加空行"), gb3);

    auto *box = new QVBoxLayout(gb3);
    box->setContentsMargins(12, 4, 12, 5);
    box->setSpacing(10);
    box->addWidget(chkAddFileName);
    box->addWidget(chkAddBlankLine);
    box->addStretch(1);
}

void TfrmMain::BuildOutputBox() {
    gb2 = new QGroupBox(QStringLiteral("步骤3: 文件输出"));
    gb2->setObjectName(QStringLiteral("gb2"));
    gb2->setFixedHeight(90);
    lbl2 = MakeLabel(QStringLiteral("lbl2"), QStringLiteral("保存目录:"), gb2);
    lbl3 = MakeLabel(QStringLiteral("lbl3"), QStringLiteral("文件名:"), gb2);
    edtOutputFolder = MakeEdit(QStringLiteral("edtOutputFolder"), DefaultOutputFolder(), gb2);
    edtOutputName = MakeEdit(QStringLiteral("edtOutputName"), QStringLiteral("NewText"), gb2);
    btnBrowse = MakeButton(QStringLiteral("btnBrowse"), QStringLiteral("选择"), QSize(75, 25), gb2);
    cbbFileType = new QComboBox(gb2);
    cbbFileType->setObjectName(QStringLiteral("cbbFileType"));
    // The merge reads the current text through outputTypeFromText, so these texts must stay as
    // they are.
    cbbFileType->addItems({QStringLiteral(".txt"), QStringLiteral(".rtf")});
    cbbFileType->setCurrentIndex(0);
    cbbFileType->setFixedSize(75, 24);

    auto *grid = new QGridLayout(gb2);
    grid->setContentsMargins(13, 4, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Column 0 holds the labels, column 1 the stretching fields, column 2 a 9-pixel gap and column
    // 3 the button and the combo box.
    grid->setColumnMinimumWidth(0, 65);
    grid->addWidget(lbl2, 0, 0);
    grid->addWidget(edtOutputFolder, 0, 1);
    grid->addWidget(btnBrowse, 0, 3);
    grid->addWidget(lbl3, 1, 0);
    grid->addWidget(edtOutputName, 1, 1);
    grid->addWidget(cbbFileType, 1, 3);
    grid->setColumnMinimumWidth(2, 9);
    grid->setColumnStretch(1, 1);
}

void TfrmMain::BuildWindowLayout() {
    // No parent yet: the label joins the client widget when the bottom layout is added to its
    // column.
    lblMsg = MakeLabel(QStringLiteral("lblMsg"), QStringLiteral("提示:"), nullptr);
    lblMsg->setFont(TahomaPixels(16));
    QPalette red = lblMsg->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(red);

    btnMerge = MakeButton(QStringLiteral("btnMerge"), QStringLiteral("最后一步: 合并"),
                          QSize(111, 25), nullptr);
    // The default button. keyPressEvent also clicks it on an Enter that reaches the window.
    btnMerge->setDefault(true);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(14, 8, 7, 8);
    bottom->addWidget(lblMsg, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(btnMerge);

    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(3, 3, 3, 0);
    column->setSpacing(8);
    column->addWidget(gb1, 1);
    column->addWidget(gb3);
    column->addWidget(gb2);
    column->addLayout(bottom);
    setCentralWidget(client);
}

void TfrmMain::BuildMenus() {
    // A bare action on the menu bar, with no submenu, so one click opens the web site.
    miAngel = MakeAction(QStringLiteral("miAngel"), QStringLiteral("官方网站"), this);
    menuBar()->setObjectName(QStringLiteral("mm1"));
    menuBar()->addAction(miAngel);

    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    miMoveUp = MakeAction(QStringLiteral("miMoveUp"), QStringLiteral("上移"), pm1);
    miMoveDown = MakeAction(QStringLiteral("miMoveDown"), QStringLiteral("下移"), pm1);
    miOpen = MakeAction(QStringLiteral("miOpen"), QStringLiteral("打开"), pm1);
    miDelete = MakeAction(QStringLiteral("miDelete"), QStringLiteral("删除"), pm1);
    miClean = MakeAction(QStringLiteral("miClean"), QStringLiteral("清空 "), pm1);
    pm1->addActions({miMoveUp, miMoveDown, miOpen, miDelete, miClean});
}

void TfrmMain::ConnectHandlers() {
    // toggled, not clicked: it fires on setChecked from code as well. FormCreate and
    // btnBrowseClick rely on this.
    connect(chkKeepOnTop, &QCheckBox::toggled, this, &TfrmMain::chkKeepOnTopClick);
    connect(chkAddFileName, &QCheckBox::toggled, this, &TfrmMain::chkAddFileNameClick);
    connect(chkAddBlankLine, &QCheckBox::toggled, this, &TfrmMain::chkAddBlankLineClick);
    connect(miAngel, &QAction::triggered, this, &TfrmMain::miAngelClick);

    // Each list command has one handler, shared by its button and its popup item.
    connect(btnMoveUp, &QPushButton::clicked, this, &TfrmMain::miMoveUpClick);
    connect(miMoveUp, &QAction::triggered, this, &TfrmMain::miMoveUpClick);
    connect(btnMoveDown, &QPushButton::clicked, this, &TfrmMain::miMoveDownClick);
    connect(miMoveDown, &QAction::triggered, this, &TfrmMain::miMoveDownClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmMain::miOpenClick);
    connect(miOpen, &QAction::triggered, this, &TfrmMain::miOpenClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMain::miDeleteClick);
    connect(miDelete, &QAction::triggered, this, &TfrmMain::miDeleteClick);
    connect(btnClean, &QPushButton::clicked, this, &TfrmMain::miCleanClick);
    connect(miClean, &QAction::triggered, this, &TfrmMain::miCleanClick);
    connect(vst1, &QTableView::customContextMenuRequested, this,
            [this](const QPoint &at) { pm1->popup(vst1->viewport()->mapToGlobal(at)); });

    connect(btnBrowse, &QPushButton::clicked, this, &TfrmMain::btnBrowseClick);
    connect(btnMerge, &QPushButton::clicked, this, &TfrmMain::btnMergeClick);
}

void TfrmMain::SetTabOrder() {
    QWidget *const order[] = {
        vst1,        btnMoveUp,      chkKeepOnTop,    btnClean,      btnDelete,
        btnMoveDown, btnOpen,        edtOutputFolder, edtOutputName, btnBrowse,
        cbbFileType, chkAddFileName, chkAddBlankLine, btnMerge};
    // Links each widget to the next: 13 links for 14 widgets, starting at the list.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::FormCreate() {
    m_adapter = std::make_unique<TVirtualTreeAdapter>(vst1, true);
    // Later code relies on this column order: 1 is the name and 3 the folder, which the open and
    // merge commands join.
    InitColumns();

    // Files may be dropped anywhere on the window, the list included.
    setAcceptDrops(true);
    vst1->viewport()->setAcceptDrops(true);
    // The viewport takes drags itself, so the filter routes them and double-clicks to the window's
    // own handling.
    vst1->viewport()->installEventFilter(this);

    QString folder = IniReadString(kSection, kKeyLastFolder, DefaultOutputFolder());
    // A stored value of only spaces would otherwise show an unusable folder.
    if (IsBlank(folder))
        folder = DefaultOutputFolder();
    edtOutputFolder->setText(folder);

    ApplyStoredOption(chkKeepOnTop, kKeyKeepOnTop);
    ApplyStoredOption(chkAddFileName, kKeyAddFileName);
    ApplyStoredOption(chkAddBlankLine, kKeyAddBlankLine);
}

// Example: a stored "true" does not match "True", so the checked box is cleared and its handler
// writes "False".
void TfrmMain::ApplyStoredOption(QCheckBox *box, const QString &key) {
    // Only the exact word turns an option on; a box that changes runs its
    // handler, which writes the key back.
    box->setChecked(IniReadString(kSection, key, kTrue) == kTrue);
}

void TfrmMain::InitColumns() {
    m_adapter->BeginUpdate();
    m_adapter->AddColumn(QStringLiteral("序号"), 50, true);
    m_adapter->AddColumn(QStringLiteral("文件名"), 255, true);
    m_adapter->AddColumn(QStringLiteral("文件大小"), 90, true);
    m_adapter->AddColumn(QStringLiteral("所在路径"), 200, true);
    m_adapter->EndUpdate();
}

void TfrmMain::SetStaysOnTop(bool on) {
    // Only the flag changes: the native window is neither hidden nor created
    // again, so it stays visible and keeps its drop registration. Before the
    // native window exists the flag is recorded and applied at its creation.
    overrideWindowFlags(on ? windowFlags() | Qt::WindowStaysOnTopHint
                           : windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, on);
}

void TfrmMain::chkKeepOnTopClick() {
    const bool on = chkKeepOnTop->isChecked();
    SetStaysOnTop(on);
    // Also writes on the temporary lift and restore in btnBrowseClick.
    IniWriteString(kSection, kKeyKeepOnTop, on ? kTrue : kFalse);
}

void TfrmMain::chkAddFileNameClick() {
    IniWriteString(kSection, kKeyAddFileName, chkAddFileName->isChecked() ? kTrue : kFalse);
}

void TfrmMain::chkAddBlankLineClick() {
    IniWriteString(kSection, kKeyAddBlankLine, chkAddBlankLine->isChecked() ? kTrue : kFalse);
}

void TfrmMain::miAngelClick() {
    ShellOpen(kProductWebSite);
}

void TfrmMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Centres only on the first show. Later shows keep wherever the window was moved.
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(CentredTopLeft(screen->virtualGeometry(), frameGeometry().size()));
}

void TfrmMain::keyPressEvent(QKeyEvent *event) {
    // Reaches the window only when the focused control passed Enter on; a
    // focused push button takes it itself. Enter presses the default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Dropping the keypad modifier lets the numeric keypad's Enter count as a plain Enter.
    // Shift+Enter or Ctrl+Enter still goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        event->accept();
        btnMerge->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TfrmMain::AcceptFileDrag(QDropEvent *event) {
    if (DroppedLocalPaths(event->mimeData()).isEmpty()) {
        // An ignored drag is refused, so no drop is offered for it.
        event->ignore();
        return false;
    }
    // Always a copy: a source told "move" would delete the user's files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *event) {
    AcceptFileDrag(event);
}

void TfrmMain::dragMoveEvent(QDragMoveEvent *event) {
    AcceptFileDrag(event);
}

void TfrmMain::dropEvent(QDropEvent *event) {
    if (AcceptFileDrag(event))
        WMDropFiles(DroppedLocalPaths(event->mimeData()));
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
    // Other watched objects get the base class's handling.
    if (watched != vst1->viewport())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        AcceptFileDrag(static_cast<QDropEvent *>(event));
        // Returns true so the view's own drag handling never runs on the list.
        return true;
    case QEvent::Drop:
        dropEvent(static_cast<QDropEvent *>(event));
        return true;
    case QEvent::MouseButtonDblClick:
        // Anywhere in the list, on a row or below the rows: the press before
        // it has already made a clicked row the current one.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            miOpenClick();
        // Returns false so the view still gets the double-click after the open.
        return false;
    default:
        return false;
    }
}

void TfrmMain::WMDropFiles(const QStringList &paths) {
    // Clears an earlier refusal. A drop that is refused again sets it anew below.
    lblMsg->setText(QString());
    // The system locale's first decimal-point character, passed to FormatSizeText for the size
    // column.
    const QChar decimalMark = QLocale::system().decimalPoint().front();
    for (const QString &path : paths) {
        const plyndra::DroppedPathParts parts = plyndra::SplitDroppedPath(path);
        if (!plyndra::IsAcceptedFileName(parts.name)) {
            lblMsg->setText(kRefusal);
            // Rows before the refused name stay. Example: a.txt, b.doc, c.txt adds a.txt only and
            // shows the refusal.
            break;
        }
        const QString sizeText =
            plyndra::FormatSizeText(plyndra::FileSizeForList(path), decimalMark);
        // Uses m_droppedCount as the next row index, which holds only while it equals the row
        // count. Column 0 is numbered from 1.
        const int row = m_droppedCount;
        m_adapter->BeginUpdate();
        m_adapter->AddRows(1);
        m_adapter->SetCell(0, row, QString::number(row + 1));
        m_adapter->SetCell(1, row, parts.name);
        m_adapter->SetCell(2, row, sizeText);
        m_adapter->SetCell(3, row, parts.folder);
        m_adapter->EndUpdate();
        ++m_droppedCount;
    }
}

void TfrmMain::miMoveUpClick() {
    const int k = m_adapter->CurrentRow().value_or(-1);
    // No current row gives -1. Row 0 has nothing above it.
    if (k <= 0)
        return;
    m_adapter->BeginUpdate();
    // Column 0 is not swapped, so the numbers stay 1, 2, 3 down the list while the files change
    // places.
    for (int col = 1; col <= 3; ++col) {
        const QString above = m_adapter->GetCell(col, k - 1);
        m_adapter->SetCell(col, k - 1, m_adapter->GetCell(col, k));
        m_adapter->SetCell(col, k, above);
    }
    // The selection follows the moved file, so repeated clicks keep moving it.
    m_adapter->SelectRow(k - 1, true);
    m_adapter->EndUpdate();
}

void TfrmMain::miMoveDownClick() {
    const int k = m_adapter->CurrentRow().value_or(-1);
    // The last row cannot move down. An empty list gives no current row.
    if (k < 0 || k >= m_adapter->RowCount() - 1)
        return;
    m_adapter->BeginUpdate();
    for (int col = 1; col <= 3; ++col) {
        const QString below = m_adapter->GetCell(col, k + 1);
        m_adapter->SetCell(col, k + 1, m_adapter->GetCell(col, k));
        m_adapter->SetCell(col, k, below);
    }
    m_adapter->SelectRow(k + 1, true);
    m_adapter->EndUpdate();
}

void TfrmMain::miOpenClick() {
    const int k = m_adapter->CurrentRow().value_or(-1);
    if (k < 0)
        return;
    // The path is the folder cell followed directly by the name cell; no separator is added here.
    ShellOpen(m_adapter->GetCell(3, k) + m_adapter->GetCell(1, k));
}

void TfrmMain::miDeleteClick() {
    const int k = m_adapter->CurrentRow().value_or(-1);
    if (k < 0)
        return;
    m_adapter->BeginUpdate();
    m_adapter->DeleteRow(k);
    // Deleting row 2 of 4 leaves 1, 3, 4, which the loop renumbers 1, 2, 3.
    --m_droppedCount;
    for (int row = 0; row < m_adapter->RowCount(); ++row)
        m_adapter->SetCell(0, row, QString::number(row + 1));
    m_adapter->EndUpdate();
}

void TfrmMain::miCleanClick() {
    m_adapter->Clear();
    // Keeps the count equal to the now empty list, so the next drop starts at row 0.
    m_droppedCount = 0;
}

void TfrmMain::btnBrowseClick() {
    // The dialog must not hide behind a window that stays on top; the box's
    // own handler lifts and restores that, and records it each time.
    const bool wasOnTop = chkKeepOnTop->isChecked();
    // Each setChecked runs chkKeepOnTopClick, so the stored KeepOnTop reads True again once the
    // dialog closes.
    if (wasOnTop)
        chkKeepOnTop->setChecked(false);
    // No value when the dialog is cancelled. The field and LastFolder then stay as they were.
    if (const std::optional<QString> folder = m_folderChooser(this)) {
        edtOutputFolder->setText(plyndra::FolderWithTrailingSeparator(*folder));
        // LastFolder is written only here, so a folder typed into the field is not stored.
        IniWriteString(kSection, kKeyLastFolder, edtOutputFolder->text());
    }
    if (wasOnTop)
        chkKeepOnTop->setChecked(true);
}

void TfrmMain::btnMergeClick() {
    using namespace plyndra;
    const MergeCheck check =
        checkMergeRequest(edtOutputFolder->text(), edtOutputName->text(), m_adapter->RowCount());
    switch (check) {
    case MergeCheck::NoFolder:
        lblMsg->setText(checkMessage(check));
        edtOutputFolder->setFocus();
        return;
    case MergeCheck::NoName:
        lblMsg->setText(checkMessage(check));
        edtOutputName->setFocus();
        return;
    case MergeCheck::TooFewRows:
        lblMsg->setText(checkMessage(check));
        // No field to focus: the user must drop more files.
        return;
    case MergeCheck::Ok:
        break;
    }
    try {
        // A long merge shows its progress and can be cancelled; the dialog
        // is gone before an error box appears.
        MergeProgressDialog progress(this);
        MergeRequest request = GatherMergeRequest();
        // Points at a dialog on this stack frame, valid only while runMerge runs.
        request.progress = &progress;
        runMerge(request);
        lblMsg->setText(successMessage());
    } catch (const MergeCancelled &) {
        // The user's own choice: no box, and the status line stays as it was.
    } catch (const MergeError &error) {
        ShowErrorBox(errorBoxText(error));
    } catch (const std::exception &error) {
        // Nothing may escape an event handler; whatever went wrong is shown.
        ShowErrorBox(errorBoxText(MergeError::unexpected(error)));
    }
}

plyndra::MergeRequest TfrmMain::GatherMergeRequest() const {
    plyndra::MergeRequest request;
    request.rows.reserve(static_cast<std::size_t>(m_adapter->RowCount()));
    for (int row = 0; row < m_adapter->RowCount(); ++row)
        request.rows.push_back({m_adapter->GetCell(3, row), m_adapter->GetCell(1, row)});
    request.options.addFileName = chkAddFileName->isChecked();
    request.options.addBlankLine = chkAddBlankLine->isChecked();
    request.folder = edtOutputFolder->text();
    request.name = edtOutputName->text();
    request.type = plyndra::outputTypeFromText(cbbFileType->currentText());
    request.codePage = plyndra::systemCodePage(
        plyndra::parseCodePageSetting(IniReadString(kSection, kKeyCodePage, QString())));
    return request;
}

// The main window: its controls and layout, the option handlers and
// keep-on-top, drops, the list commands on the current row, the folder
// chooser and the merge button.
#include "app/MainWindow.h"

#include "app/ErrorBox.h"
#include "app/MergeProgressDialog.h"
#include "app/WindowPlacement.h"
#include "codepage/CodePageDetection.h"
#include "filelist/DropRules.h"
#include "filelist/FileListModel.h"
#include "widgets/DesktopOpen.h"
#include "widgets/FileListView.h"
#include "widgets/NamedComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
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
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <type_traits>

namespace plyndra {

namespace {

const QString kRefusal = QStringLiteral("提示:只能合并.txt或.rtf文件！");
// A name made under another character set: no file can be opened by it.
const QString kUnreadableName = QStringLiteral("提示:无法读取的文件名：%1");

// Client area at the design size, at 96 pixels per inch.
constexpr int kClientWidth = 704;
constexpr int kClientHeight = 472;

QFont tahomaPixels(int pixels) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    return font;
}

QPushButton *makeButton(const QString &name, const QString &text, QSize size, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(size);
    // A focused button takes Enter itself instead of passing it to the window.
    button->setAutoDefault(true);
    return button;
}

QCheckBox *makeCheckBox(const QString &name, const QString &text, QWidget *parent) {
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(true);
    return box;
}

QLabel *makeLabel(const QString &name, const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLineEdit *makeEdit(const QString &name, const QString &text, QWidget *parent) {
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setFixedHeight(24);
    // Files dropped on a field go to the window like everywhere else.
    edit->setAcceptDrops(false);
    return edit;
}

QAction *makeAction(const QString &name, const QString &text, QObject *parent) {
    auto *action = new QAction(text, parent);
    action->setObjectName(name);
    return action;
}

} // namespace

MainWindow::MainWindow(Settings settings, QWidget *parent)
    : QMainWindow(parent), m_settings(std::move(settings)), m_chooseFolder(chooseFolderWithDialog),
      m_showError(showErrorBox), m_files(new FileListModel(this)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Plyndra V1.2"));
    setFont(tahomaPixels(13));
    // Stay-on-top is the design state; recorded now, applied when the native
    // window is created.
    overrideWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    createActions();
    createMenus();
    createFileBox();
    createOptionsBox();
    createOutputBox();
    createCentralWidget();
    setTabOrders();
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // Files may be dropped anywhere: no control but the window takes them,
    // so a drop on any of them reaches dropEvent().
    setAcceptDrops(true);

    // Building the controls ran no handler; from here on a box set from code
    // runs its handler whenever its state changes, readSettings() included.
    connectSignals();
    readSettings();
}

MainWindow::~MainWindow() = default;

void MainWindow::openFiles(const QList<QUrl> &urls) {
    if (urls.isEmpty())
        return;
    // Called from main() before the event loop, where nothing else would
    // catch: an error shows in the error box as one in a handler does.
    try {
        QMimeData files;
        files.setUrls(urls);
        addDroppedFiles(droppedLocalPaths(&files));
    } catch (...) {
        showErrorWith(m_showError, std::current_exception());
    }
}

void MainWindow::setFolderChooser(FolderChooser chooser) {
    m_chooseFolder = std::move(chooser);
}

void MainWindow::setErrorBox(ErrorBox errorBox) {
    m_showError = std::move(errorBox);
}

void MainWindow::setProgressHook(std::function<void()> hook) {
    m_progressHook = std::move(hook);
}

void MainWindow::createActions() {
    m_webSiteAction = makeAction(QStringLiteral("webSiteAction"), QStringLiteral("官方网站"), this);
    m_moveUpAction = makeAction(QStringLiteral("moveUpAction"), QStringLiteral("上移"), this);
    m_moveDownAction = makeAction(QStringLiteral("moveDownAction"), QStringLiteral("下移"), this);
    m_openAction = makeAction(QStringLiteral("openAction"), QStringLiteral("打开"), this);
    m_deleteAction = makeAction(QStringLiteral("deleteAction"), QStringLiteral("删除"), this);
    // The menu's item has a trailing space; the button beside the list has none.
    m_clearAction = makeAction(QStringLiteral("clearAction"), QStringLiteral("清空 "), this);
}

void MainWindow::createMenus() {
    menuBar()->setObjectName(QStringLiteral("menuBar"));
    menuBar()->addAction(m_webSiteAction);

    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("listMenu"));
    m_listMenu->addActions(
        {m_moveUpAction, m_moveDownAction, m_openAction, m_deleteAction, m_clearAction});
}

void MainWindow::createFileBox() {
    m_filesBox = new QGroupBox(QStringLiteral("步骤1: 拖放框"));
    m_filesBox->setObjectName(QStringLiteral("filesBox"));
    m_dropHint = makeLabel(QStringLiteral("dropHint"),
                           QStringLiteral("请把.txt 或.rtf 文件拖放到这里！"), m_filesBox);
    m_keepOnTop = makeCheckBox(QStringLiteral("keepOnTop"), QStringLiteral("前端显示"), m_filesBox);
    const QSize listButton(70, 25);
    m_moveUpButton =
        makeButton(QStringLiteral("moveUpButton"), QStringLiteral("上移"), listButton, m_filesBox);
    m_moveDownButton = makeButton(QStringLiteral("moveDownButton"), QStringLiteral("下移"),
                                  listButton, m_filesBox);
    m_openButton =
        makeButton(QStringLiteral("openButton"), QStringLiteral("打开"), listButton, m_filesBox);
    m_deleteButton =
        makeButton(QStringLiteral("deleteButton"), QStringLiteral("删除"), listButton, m_filesBox);
    m_clearButton =
        makeButton(QStringLiteral("clearButton"), QStringLiteral("清空"), listButton, m_filesBox);

    m_fileList = new FileListView(m_filesBox);
    m_fileList->setObjectName(QStringLiteral("fileList"));
    m_fileList->setModel(m_files);
    m_fileList->setAccessibleName(QStringLiteral("文件列表"));
    m_fileList->setAccessibleDescription(m_dropHint->text());
    m_deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), m_fileList, nullptr, nullptr,
                                Qt::WidgetShortcut);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_dropHint);
    top->addStretch(1);
    top->addWidget(m_keepOnTop);
    top->addWidget(m_moveUpButton);
    top->addWidget(m_moveDownButton);
    top->addWidget(m_openButton);
    top->addWidget(m_deleteButton);
    top->addWidget(m_clearButton);

    auto *box = new QVBoxLayout(m_filesBox);
    box->setContentsMargins(7, 4, 7, 7);
    box->setSpacing(4);
    box->addLayout(top);
    box->addWidget(m_fileList, 1);
}

void MainWindow::createOptionsBox() {
    m_optionsBox = new QGroupBox(QStringLiteral("步骤2: 选项"));
    m_optionsBox->setObjectName(QStringLiteral("optionsBox"));
    m_optionsBox->setFixedHeight(80);
    m_addFileName = makeCheckBox(QStringLiteral("addFileName"),
                                 QStringLiteral("在文件内容前加注文件名"), m_optionsBox);
    m_addBlankLine = makeCheckBox(QStringLiteral("addBlankLine"),
                                  QStringLiteral("在每个文件内容后加空行"), m_optionsBox);

    auto *box = new QVBoxLayout(m_optionsBox);
    box->setContentsMargins(12, 4, 12, 5);
    box->setSpacing(10);
    box->addWidget(m_addFileName);
    box->addWidget(m_addBlankLine);
    box->addStretch(1);
}

void MainWindow::createOutputBox() {
    m_outputBox = new QGroupBox(QStringLiteral("步骤3: 文件输出"));
    m_outputBox->setObjectName(QStringLiteral("outputBox"));
    m_outputBox->setFixedHeight(90);
    m_outputFolderLabel =
        makeLabel(QStringLiteral("outputFolderLabel"), QStringLiteral("保存目录:"), m_outputBox);
    m_outputNameLabel =
        makeLabel(QStringLiteral("outputNameLabel"), QStringLiteral("文件名:"), m_outputBox);
    m_outputFolder =
        makeEdit(QStringLiteral("outputFolder"), Settings::defaultOutputFolder(), m_outputBox);
    m_outputName = makeEdit(QStringLiteral("outputName"), QStringLiteral("NewText"), m_outputBox);
    m_browseButton = makeButton(QStringLiteral("browseButton"), QStringLiteral("选择"),
                                QSize(75, 25), m_outputBox);
    m_outputType = new NamedComboBox(m_outputBox);
    m_outputType->setObjectName(QStringLiteral("outputType"));
    m_outputType->addItems({outputTypeText(OutputType::Text), outputTypeText(OutputType::Rtf)});
    m_outputType->setCurrentIndex(0);
    m_outputType->setFixedSize(75, 24);

    // Named for screen readers as the labels say, not by the group's title
    // (both fields) or by the value (the type box).
    m_outputFolderLabel->setBuddy(m_outputFolder);
    m_outputNameLabel->setBuddy(m_outputName);
    m_outputFolder->setAccessibleName(QStringLiteral("保存目录"));
    m_outputName->setAccessibleName(QStringLiteral("文件名"));
    m_outputType->setAccessibleName(QStringLiteral("文件类型"));
    m_browseButton->setAccessibleName(QStringLiteral("选择保存目录"));

    auto *grid = new QGridLayout(m_outputBox);
    grid->setContentsMargins(13, 4, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setColumnMinimumWidth(0, 65);
    grid->addWidget(m_outputFolderLabel, 0, 0);
    grid->addWidget(m_outputFolder, 0, 1);
    grid->addWidget(m_browseButton, 0, 3);
    grid->addWidget(m_outputNameLabel, 1, 0);
    grid->addWidget(m_outputName, 1, 1);
    grid->addWidget(m_outputType, 1, 3);
    grid->setColumnMinimumWidth(2, 9);
    grid->setColumnStretch(1, 1);
}

void MainWindow::createCentralWidget() {
    m_status = makeLabel(QStringLiteral("status"), QStringLiteral("提示:"), nullptr);
    m_status->setFont(tahomaPixels(16));
    QPalette red = m_status->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_status->setPalette(red);

    m_mergeButton = makeButton(QStringLiteral("mergeButton"), QStringLiteral("最后一步: 合并"),
                               QSize(111, 25), nullptr);
    m_mergeButton->setDefault(true);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(14, 8, 7, 8);
    bottom->addWidget(m_status, 0, Qt::AlignLeft | Qt::AlignVCenter);
    bottom->addStretch(1);
    bottom->addWidget(m_mergeButton);

    // Only the files box takes extra height; the other two keep theirs.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(3, 3, 3, 0);
    column->setSpacing(8);
    column->addWidget(m_filesBox, 1);
    column->addWidget(m_optionsBox);
    column->addWidget(m_outputBox);
    column->addLayout(bottom);
    setCentralWidget(client);
}

void MainWindow::setTabOrders() {
    QWidget *const order[] = {m_fileList,     m_moveUpButton,   m_keepOnTop,  m_clearButton,
                              m_deleteButton, m_moveDownButton, m_openButton, m_outputFolder,
                              m_outputName,   m_browseButton,   m_outputType, m_addFileName,
                              m_addBlankLine, m_mergeButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

template <typename Slot> auto MainWindow::guarded(Slot slot) {
    // Takes the signal's arguments the slot takes (Qt tries fewer and fewer).
    return [ this, slot ]<typename... Arguments>(
        Arguments... arguments) requires std::is_invocable_v<Slot, MainWindow *, Arguments...> {
        try {
            std::invoke(slot, this, arguments...);
        } catch (...) {
            showErrorWith(m_showError, std::current_exception());
        }
    };
}

void MainWindow::connectSignals() {
    connect(m_keepOnTop, &QCheckBox::toggled, this, guarded(&MainWindow::keepOnTopToggled));
    connect(m_addFileName, &QCheckBox::toggled, this, guarded(&MainWindow::addFileNameToggled));
    connect(m_addBlankLine, &QCheckBox::toggled, this, guarded(&MainWindow::addBlankLineToggled));
    connect(m_webSiteAction, &QAction::triggered, this, guarded(&MainWindow::openWebSite));

    // A list button and the menu item with its caption run the same command.
    connect(m_moveUpButton, &QPushButton::clicked, this, guarded(&MainWindow::moveUp));
    connect(m_moveUpAction, &QAction::triggered, this, guarded(&MainWindow::moveUp));
    connect(m_moveDownButton, &QPushButton::clicked, this, guarded(&MainWindow::moveDown));
    connect(m_moveDownAction, &QAction::triggered, this, guarded(&MainWindow::moveDown));
    connect(m_openButton, &QPushButton::clicked, this, guarded(&MainWindow::openCurrentFile));
    connect(m_openAction, &QAction::triggered, this, guarded(&MainWindow::openCurrentFile));
    connect(m_fileList, &FileListView::openRequested, this, guarded(&MainWindow::openCurrentFile));
    connect(m_deleteButton, &QPushButton::clicked, this, guarded(&MainWindow::deleteCurrentRow));
    connect(m_deleteAction, &QAction::triggered, this, guarded(&MainWindow::deleteCurrentRow));
    connect(m_deleteKey, &QShortcut::activated, this, guarded(&MainWindow::deleteCurrentRow));
    connect(m_clearButton, &QPushButton::clicked, this, guarded(&MainWindow::clearList));
    connect(m_clearAction, &QAction::triggered, this, guarded(&MainWindow::clearList));
    connect(m_fileList, &FileListView::menuRequested, m_listMenu,
            [this](const QPoint &at) { m_listMenu->popup(at); });
    connect(m_fileList, &FileListView::sortFailed, this,
            [this] { showErrorWith(m_showError, std::make_exception_ptr(std::bad_alloc())); });

    connect(m_browseButton, &QPushButton::clicked, this, guarded(&MainWindow::chooseOutputFolder));
    connect(m_mergeButton, &QPushButton::clicked, this, guarded(&MainWindow::merge));
}

void MainWindow::readSettings() {
    m_outputFolder->setText(m_settings.lastFolder());
    // The boxes start ticked, so only an option stored as off runs its
    // handler, which writes the key back as "False".
    m_keepOnTop->setChecked(m_settings.keepOnTop());
    m_addFileName->setChecked(m_settings.addFileName());
    m_addBlankLine->setChecked(m_settings.addBlankLine());
}

void MainWindow::setStaysOnTop(bool on) {
    // Only the flag changes: the native window is neither hidden nor created
    // again, so it stays visible and keeps its drop registration. Before the
    // native window exists the flag is recorded and applied at its creation.
    overrideWindowFlags(on ? windowFlags() | Qt::WindowStaysOnTopHint
                           : windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (QWindow *window = windowHandle())
        window->setFlag(Qt::WindowStaysOnTopHint, on);
}

void MainWindow::keepOnTopToggled(bool on) {
    setStaysOnTop(on);
    m_settings.setKeepOnTop(on);
}

void MainWindow::addFileNameToggled(bool on) {
    m_settings.setAddFileName(on);
}

void MainWindow::addBlankLineToggled(bool on) {
    m_settings.setAddBlankLine(on);
}

void MainWindow::openWebSite() {
    openWithDesktop(kProductWebSite);
}

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredTopLeft(screen->virtualGeometry(), frameGeometry().size()));
}

void MainWindow::keyPressEvent(QKeyEvent *event) {
    // Reaches the window only when the focused control passed Enter on; a
    // focused push button takes it itself. Enter presses the default button.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        event->accept();
        m_mergeButton->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::acceptFileDrag(QDropEvent *event) {
    if (droppedLocalPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    // Always a copy: a source told "move" would delete the user's files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
    acceptFileDrag(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event) {
    acceptFileDrag(event);
}

void MainWindow::dropEvent(QDropEvent *event) {
    if (acceptFileDrag(event))
        addDroppedFiles(droppedLocalPaths(event->mimeData()));
}

void MainWindow::addDroppedFiles(const QStringList &paths) {
    const QChar decimalMark = QLocale::system().decimalPoint().front();
    const int firstAdded = m_files->rowCount();
    switch (m_files->addDroppedPaths(paths, decimalMark)) {
    case FileListModel::DropOutcome::AllAdded:
        m_status->setText(QString());
        break;
    case FileListModel::DropOutcome::StoppedAtRefusal:
        m_status->setText(kRefusal);
        break;
    case FileListModel::DropOutcome::StoppedAtUnreadableName: {
        // The drop stopped at the first path that cannot be read.
        const auto refused = std::find_if(paths.cbegin(), paths.cend(), hasUnreadablePart);
        m_status->setText(kUnreadableName.arg(shownUnreadablePart(*refused)));
        break;
    }
    }
    // The new rows come into view, the first of them at the top.
    if (m_files->rowCount() > firstAdded)
        m_fileList->scrollToRowAtTop(firstAdded);
}

void MainWindow::moveUp() {
    if (const std::optional<int> row = m_fileList->currentRow()) {
        if (const std::optional<int> movedTo = m_files->moveUp(*row))
            m_fileList->selectRowWithoutScrolling(*movedTo);
    }
}

void MainWindow::moveDown() {
    if (const std::optional<int> row = m_fileList->currentRow()) {
        if (const std::optional<int> movedTo = m_files->moveDown(*row))
            m_fileList->selectRowWithoutScrolling(*movedTo);
    }
}

void MainWindow::openCurrentFile() {
    if (const std::optional<int> row = m_fileList->currentRow())
        openWithDesktop(m_files->entry(*row).path());
}

void MainWindow::deleteCurrentRow() {
    // The list renumbers its rows and is left with no current row.
    if (const std::optional<int> row = m_fileList->currentRow())
        m_files->removeRow(*row);
}

void MainWindow::clearList() {
    m_files->clear();
}

void MainWindow::chooseOutputFolder() {
    // The dialog must not hide behind a window that stays on top; the box's
    // own handler lifts and restores that, and records it each time.
    const bool wasOnTop = m_keepOnTop->isChecked();
    if (wasOnTop)
        m_keepOnTop->setChecked(false);
    if (const std::optional<QString> folder =
            m_chooseFolder(this, expandedHomeFolder(m_outputFolder->text()))) {
        m_outputFolder->setText(folderWithTrailingSeparator(*folder));
        m_settings.setLastFolder(m_outputFolder->text());
    }
    if (wasOnTop)
        m_keepOnTop->setChecked(true);
}

void MainWindow::merge() {
    const MergeCheck check =
        checkMergeRequest(m_outputFolder->text(), m_outputName->text(), m_files->rowCount());
    switch (check) {
    case MergeCheck::NoFolder:
        m_status->setText(checkMessage(check));
        m_outputFolder->setFocus();
        return;
    case MergeCheck::NoName:
        m_status->setText(checkMessage(check));
        m_outputName->setFocus();
        return;
    case MergeCheck::TooFewRows:
        m_status->setText(checkMessage(check));
        return;
    case MergeCheck::Ok:
        break;
    }
    // A failed merge's error leaves here for the error box of the button's
    // handler (guarded), by which time its progress dialog is gone.
    try {
        // A long merge shows its progress and can be cancelled.
        MergeProgressDialog progress(this, m_progressHook);
        MergeRequest request = mergeRequest();
        request.progress = &progress;
        const std::vector<SkippedRow> skipped = runMerge(request);
        m_status->setText(successMessage() + skippedNote(skipped.size()));
    } catch (const MergeCancelled &) {
        // The user's own choice: no box, and the status line stays as it was.
    }
}

MergeRequest MainWindow::mergeRequest() const {
    MergeRequest request;
    request.rows.reserve(m_files->entries().size());
    for (const FileEntry &entry : m_files->entries())
        request.rows.push_back({entry.folder, entry.name});
    request.options.addFileName = m_addFileName->isChecked();
    request.options.addBlankLine = m_addBlankLine->isChecked();
    request.folder = expandedHomeFolder(m_outputFolder->text());
    request.name = m_outputName->text();
    request.type = outputTypeFromText(m_outputType->currentText());
    request.codePage = m_settings.codePage();
    request.languageCodePage = userLanguageCodePage();
    return request;
}

} // namespace plyndra

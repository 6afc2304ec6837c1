// The main window: start-up from the settings file, the option boxes, keep-on-top,
// Enter, the layout's resize rules, the menus, the error box and the progress
// dialog of a long merge.
#include "WindowFixture.h"

#include "app/ErrorBox.h"
#include "app/MergeProgressDialog.h"
#include "app/WindowPlacement.h"
#include "tests/rtf/RtfTestReader.h"
#include "widgets/DesktopOpen.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(std::optional<QByteArray>)

using namespace plyndra;

namespace {

/// Sets or clears the immutable attribute of `path`, which stops even root
/// from changing, replacing or removing the file. False where that cannot be
/// done (another system, a file system without it, no capability).
bool setImmutable(const QString &path, bool on) {
#ifdef Q_OS_LINUX
    // Opened read-only; the descriptor serves only the two flag calls, and a path that cannot be
    // opened gives false before either is tried.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current attribute flags are read first, so that only the immutable bit is changed and
    // every other attribute of the file is written back as it was.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Setting ORs the bit in and clearing masks it out, so asking for the state the file is
        // already in still succeeds.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    // True only when both the read and the write of the flags succeeded; the descriptor is closed
    // on every path that opened it.
    return done;
#else
    // No attempt is made on other systems; false lets the caller skip the row that needs an
    // unchangeable file.
    Q_UNUSED(path);
    Q_UNUSED(on);
    return false;
#endif
}

// Looks at the widget's own flags, not at its native window's; the tests check both, because
// either can be out of step with the other.
bool staysOnTop(const MainWindow &window) {
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

} // namespace

// Slots named with _data fill QTest's table of rows for the slot of the same name, which then runs
// once per row; each run builds its own WindowFixture, so nothing carries over between rows.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupFromSettings_data();
    void startupFromSettings();
    void listColumns();
    void accessibleNames_data();
    void accessibleNames();
    void optionClickWritesKey_data();
    void optionClickWritesKey();
    void keepOnTopTogglesWithoutRecreatingWindow();
    void unusableSettingsStillChangeTheWindow();
    void enterRunsMergeUnlessOnPushButton_data();
    void enterRunsMergeUnlessOnPushButton();
    void mergeCommand_data();
    void mergeCommand();
    void tabOrder_data();
    void tabOrder();
    void onlyDropBoxGrows();
    void centredTopLeft_data();
    void centredTopLeft();
    void centredOnOwner_data();
    void centredOnOwner();
    void centredAtFirstShowOnly();
    void webSiteItemOpensAddress();
    void shellTargets_data();
    void shellTargets();
    void errorBox();
    void badSettingsFile_data();
    void badSettingsFile();
    void inputChangedAfterDrop_data();
    void inputChangedAfterDrop();
    void noInputFoundFailsAndKeepsOutput();
    void longMergeShowsProgress_data();
    void longMergeShowsProgress();
    void progressDialogCentredEveryTime();
    void shortMergeShowsNoDialog();
};

// Each row gives the settings file's bytes at start-up (none for no file), the three boxes and the
// folder field as they should show, and the file's bytes afterwards, so a row proves both what is
// read and what is written back.
void TestMainWindow::startupFromSettings_data() {
    QTest::addColumn<std::optional<QByteArray>>("ini");
    QTest::addColumn<bool>("keepOnTop");
    QTest::addColumn<bool>("addFileName");
    QTest::addColumn<bool>("addBlankLine");
    QTest::addColumn<QString>("folder"); // empty: the default folder
    QTest::addColumn<std::optional<QByteArray>>("iniAfter");

    QTest::newRow("no settings file: all on, nothing written")
        << std::optional<QByteArray>() << true << true << true << QString()
        << std::optional<QByteArray>();
    // The exact text False is kept byte for byte: reading it must not rewrite the file.
    const QByteArray keepFalse("[Main]\nKeepOnTop=False\n");
    QTest::newRow("False keeps the window normal and the key as it was")
        << std::optional(keepFalse) << false << true << true << QString()
        << std::optional(keepFalse);
    // Only the exact spelling True turns a box on; any other value, lower-case true among them,
    // clears it, and the key is then rewritten as False.
    QTest::newRow("lower-case true clears each box and rewrites False")
        << std::optional(
               QByteArray("[Main]\nKeepOnTop=true\nAddFileName=true\nAddBlankLine=true\n"))
        << false << false << false << QString()
        << std::optional(
               QByteArray("[Main]\nKeepOnTop=False\nAddFileName=False\nAddBlankLine=False\n"));
    // An empty value clears the box and, like other values that are not True, is rewritten as
    // False; the keys not named keep their default of on.
    QTest::newRow("an empty value counts as off")
        << std::optional(QByteArray("[Main]\nAddBlankLine=\n")) << true << true << false
        << QString() << std::optional(QByteArray("[Main]\nAddBlankLine=False\n"));
    const QByteArray emptyFolder("[Main]\nLastFolder=\n");
    QTest::newRow("empty LastFolder shows the default, file unchanged")
        << std::optional(emptyFolder) << true << true << true << QString()
        << std::optional(emptyFolder);
    // Quotes and blanks alone count as no folder: the field shows the default and nothing is
    // written.
    const QByteArray blankFolder("[Main]\nLastFolder=\" \t \"\n");
    QTest::newRow("blanks-only LastFolder shows the default, file unchanged")
        << std::optional(blankFolder) << true << true << true << QString()
        << std::optional(blankFolder);
    // The section and key are written in lower case here, so they are found whatever their case;
    // the value keeps its blanks and is not checked for existence.
    const QByteArray oddFolder("[main]\nlastfolder=\" /no/such/folder \"\n");
    QTest::newRow("a stored folder is shown as read, untrimmed, unchecked")
        << std::optional(oddFolder) << true << true << true << QStringLiteral(" /no/such/folder ")
        << std::optional(oddFolder);
}

void TestMainWindow::startupFromSettings() {
    QFETCH(std::optional<QByteArray>, ini);
    QFETCH(bool, keepOnTop);
    QFETCH(bool, addFileName);
    QFETCH(bool, addBlankLine);
    QFETCH(QString, folder);
    QFETCH(std::optional<QByteArray>, iniAfter);

    // The fixture writes `ini` as the settings file before the window reads it; an empty optional
    // means no file at all.
    WindowFixture f(ini);
    QCOMPARE(f.control<QCheckBox>("keepOnTop")->isChecked(), keepOnTop);
    QCOMPARE(staysOnTop(f.window()), keepOnTop);
    QCOMPARE(f.control<QCheckBox>("addFileName")->isChecked(), addFileName);
    QCOMPARE(f.control<QCheckBox>("addBlankLine")->isChecked(), addBlankLine);
    QCOMPARE(f.control<QLineEdit>("outputFolder")->text(),
             folder.isEmpty() ? Settings::defaultOutputFolder() : folder);
    // Name, type and status have no settings key and start the same in every row.
    QCOMPARE(f.control<QLineEdit>("outputName")->text(), QStringLiteral("NewText"));
    QCOMPARE(f.control<QComboBox>("outputType")->currentText(), QStringLiteral(".txt"));
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示:"));
    // Compared after the window has read the file, so any rewrite the read causes shows here.
    QCOMPARE(f.iniBytes(), iniAfter);

    // The native window exists only once shown, so the keep-on-top hint can be checked on it only
    // from here on.
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    QCOMPARE(f.window().windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), keepOnTop);
}

void TestMainWindow::listColumns() {
    WindowFixture f;
    auto *list = f.control<QTableView>("fileList");
    // Captions and widths by column position; all four columns must be visible.
    const QStringList captions = strings({"序号", "文件名", "文件大小", "所在路径"});
    const QList<int> widths{50, 255, 90, 200};
    QCOMPARE(list->model()->columnCount(), 4);
    for (int column = 0; column < 4; ++column) {
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
        QCOMPARE(list->horizontalHeader()->sectionSize(column), widths[column]);
        QVERIFY(!list->isColumnHidden(column));
    }
}

void TestMainWindow::accessibleNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("label"); // the label that names it on the screen
    // `label` defaults to empty for controls that no on-screen label names, and then the buddy
    // check in the test is skipped.
    const auto row = [](const char *control, const char *name, QAccessible::Role role,
                        const char *label = "") {
        QTest::newRow(control) << QString::fromLatin1(control) << QString::fromUtf8(name) << role
                               << QString::fromLatin1(label);
    };
    row("fileList", "文件列表", QAccessible::Table);
    row("outputFolder", "保存目录", QAccessible::EditableText, "outputFolderLabel");
    row("outputName", "文件名", QAccessible::EditableText, "outputNameLabel");
    row("outputType", "文件类型", QAccessible::ComboBox);
    row("moveUpButton", "上移", QAccessible::Button);
    row("moveDownButton", "下移", QAccessible::Button);
    row("openButton", "打开", QAccessible::Button);
    row("deleteButton", "删除", QAccessible::Button);
    row("clearButton", "清空", QAccessible::Button);
    row("browseButton", "选择保存目录", QAccessible::Button);
    // The row name is the control's object name, which the test uses to find the widget.
    row("mergeButton", "最后一步: 合并", QAccessible::Button);
}

void TestMainWindow::accessibleNames() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, label);
    WindowFixture f;
    // The window is shown first, as the test reads each control's accessible interface from the
    // shown window.
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    auto *widget = f.control<QWidget>(control.toLatin1().constData());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(iface != nullptr);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->role(), role);
    // For the type box the value read out is its current entry, which starts as .txt.
    if (role == QAccessible::ComboBox)
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral(".txt"));
    if (label.isEmpty())
        return;
    // The label on the screen is the field's buddy, and says so to a reader.
    auto *onScreen = f.control<QLabel>(label.toLatin1().constData());
    // The buddy link is checked both ways: on the label's side, and as a Label relation that the
    // field's accessible interface reports.
    QCOMPARE(onScreen->buddy(), widget);
    QStringList labelledBy;
    for (const auto &relation : iface->relations(QAccessible::Label))
        labelledBy.append(relation.first->object()->objectName());
    QVERIFY2(labelledBy.contains(label), qPrintable(labelledBy.join(QLatin1Char(' '))));
}

void TestMainWindow::optionClickWritesKey_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");
    QTest::newRow("keep on top") << QStringLiteral("keepOnTop") << QStringLiteral("KeepOnTop");
    QTest::newRow("file-name header")
        << QStringLiteral("addFileName") << QStringLiteral("AddFileName");
    QTest::newRow("separator line")
        << QStringLiteral("addBlankLine") << QStringLiteral("AddBlankLine");
}

void TestMainWindow::optionClickWritesKey() {
    QFETCH(QString, box);
    QFETCH(QString, key);
    // The file starts with a comment and a section of its own, so the check proves a click adds
    // the [Main] section after them and keeps them byte for byte.
    WindowFixture f(QByteArray("; kept\n[Other]\nA=1\n"));
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    auto *check = f.control<QCheckBox>(box.toLatin1().constData());

    // Clicked five pixels from the left edge, on the box's indicator; all three boxes start on, so
    // the first click turns the option off.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QVERIFY(!check->isChecked());
    // The first write appends a new [Main] section holding just this key; the second click then
    // changes that same line in place to True.
    QCOMPARE(f.iniBytes(),
             QByteArray("; kept\n[Other]\nA=1\n[Main]\n" + key.toLatin1() + "=False\n"));

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QVERIFY(check->isChecked());
    QCOMPARE(f.iniBytes(),
             QByteArray("; kept\n[Other]\nA=1\n[Main]\n" + key.toLatin1() + "=True\n"));
}

void TestMainWindow::keepOnTopTogglesWithoutRecreatingWindow() {
    WindowFixture f;
    MainWindow &w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const WId native = w.winId();
    QWindow *handle = w.windowHandle();
    auto *check = f.control<QCheckBox>("keepOnTop");

    // Twenty-five toggles, alternating a real click (even i) with a direct setChecked call (odd
    // i), so both ways of changing the box must move the hint. The box starts on, so after step i
    // it is on exactly when i is odd, and after the last step, i = 24, it is off.
    for (int i = 0; i < 25; ++i) {
        if (i % 2 == 0)
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        else
            check->setChecked(!check->isChecked());
        const bool on = i % 2 == 1;
        QCOMPARE(check->isChecked(), on);
        QVERIFY(w.isVisible());
        // The same QWindow and native id on every step: the hint is changed on the existing native
        // window, which stays shown and keeps taking drops.
        QCOMPARE(w.windowHandle(), handle);
        QCOMPARE(w.winId(), native);
        QCOMPARE(handle->flags().testFlag(Qt::WindowStaysOnTopHint), on);
        QCOMPARE(staysOnTop(w), on);
        QVERIFY(w.acceptDrops());
    }
    // The last toggle left the box off, so the file holds False.
    QCOMPARE(f.iniBytes(), std::optional(QByteArray("[Main]\nKeepOnTop=False\n")));
    // A drop after all the toggles still reaches the list.
    QVERIFY(f.drop({f.makeFile(QStringLiteral("a.txt"))}));
    QCOMPARE(f.names(), QStringList{QStringLiteral("a.txt")});
}

void TestMainWindow::unusableSettingsStillChangeTheWindow() {
    // Reads fail and give empty texts: the options start cleared, the folder
    // field shows the default; clicks still change the boxes and the window.
    WindowFixture f(std::nullopt, WindowFixture::SettingsFile::Unusable);
    auto *check = f.control<QCheckBox>("keepOnTop");
    QVERIFY(!check->isChecked());
    QVERIFY(!f.control<QCheckBox>("addFileName")->isChecked());
    QCOMPARE(f.control<QLineEdit>("outputFolder")->text(), Settings::defaultOutputFolder());
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));

    // The box started cleared, so this click turns keep-on-top on, and the native window gets the
    // hint even though the setting cannot be stored.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    QVERIFY(check->isChecked());
    QVERIFY(f.window().windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // The failed write leaves the path a folder: it is neither replaced by a file nor removed.
    QVERIFY(QFileInfo(f.iniPath()).isDir());
}

void TestMainWindow::enterRunsMergeUnlessOnPushButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The number of clicks the merge button should see; `ownClick` names a button whose own
    // clicked signal must fire exactly once instead.
    QTest::addColumn<int>("merges");
    QTest::addColumn<QString>("ownClick"); // a button that runs its own action instead

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("folder field") << QStringLiteral("outputFolder") << none << 1 << QString();
    QTest::newRow("name field") << QStringLiteral("outputName") << none << 1 << QString();
    QTest::newRow("file list") << QStringLiteral("fileList") << none << 1 << QString();
    QTest::newRow("file type list") << QStringLiteral("outputType") << none << 1 << QString();
    QTest::newRow("option box") << QStringLiteral("addBlankLine") << none << 1 << QString();
    // The keypad row sends Key_Enter with the keypad modifier; every other row sends Return.
    QTest::newRow("keypad Enter counts too")
        << QStringLiteral("outputName") << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1
        << QString();
    QTest::newRow("shift+Enter does nothing")
        << QStringLiteral("outputName") << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0
        << QString();
    QTest::newRow("ctrl+Enter does nothing")
        << QStringLiteral("outputFolder") << Qt::KeyboardModifiers(Qt::ControlModifier) << 0
        << QString();
    QTest::newRow("a list button takes Enter itself")
        << QStringLiteral("moveUpButton") << none << 0 << QStringLiteral("moveUpButton");
    QTest::newRow("the folder button takes Enter itself")
        << QStringLiteral("browseButton") << none << 0 << QStringLiteral("browseButton");
    // With the merge button focused, Enter clicks it once and does not run the merge a second
    // time.
    QTest::newRow("the merge button runs once")
        << QStringLiteral("mergeButton") << none << 1 << QString();
}

void TestMainWindow::enterRunsMergeUnlessOnPushButton() {
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, merges);
    QFETCH(QString, ownClick);

    WindowFixture f;
    // The folder chooser is replaced by one that returns no folder, so Enter on the browse button
    // ends without a real dialog blocking the test.
    f.window().setFolderChooser(
        [](QWidget *, const QString &) { return std::optional<QString>(); });
    f.window().show();
    // The window must be active for setFocus to take, which the next check confirms.
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
    auto *target = f.control<QWidget>(focus.toLatin1().constData());
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);

    QSignalSpy merge(f.control<QPushButton>("mergeButton"), &QPushButton::clicked);
    std::unique_ptr<QSignalSpy> own;
    if (!ownClick.isEmpty())
        own = std::make_unique<QSignalSpy>(f.control<QPushButton>(ownClick.toLatin1().constData()),
                                           &QPushButton::clicked);
    // Key_Enter is the keypad's key, Key_Return the main keyboard's.
    const Qt::Key key = modifiers.testFlag(Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return;
    QTest::keyClick(target, key, modifiers);
    QCOMPARE(merge.count(), merges);
    if (own)
        QCOMPARE(own->count(), 1);
}

void TestMainWindow::mergeCommand_data() {
    // Rows b.txt ("B") and a.txt ("A") in that order, as UTF-8 with a
    // byte-order mark; separator lines off. "$" in the folder is the
    // fixture's folder. `output` is the file's bytes, or for ".rtf" the text
    // an RTF reader reads from it, paragraphs joined by LF.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("error");

    const QString noMerge = QStringLiteral("提示:");
    const QString txt = QStringLiteral(".txt");
    // A folder of blanks only counts as none: no file is written and the folder field gets the
    // focus.
    QTest::newRow("blank folder: message and focus to the folder field")
        << QByteArray() << QStringLiteral(" \t ") << QStringLiteral("out") << txt << 2
        << QStringLiteral("提示:请选择保存目录！") << QStringLiteral("outputFolder") << QByteArray()
        << QString();
    QTest::newRow("blank name: message and focus to the name field")
        << QByteArray() << QStringLiteral("$") << QStringLiteral("  ") << txt << 2
        << QStringLiteral("提示:请输入新文件名 ！") << QStringLiteral("outputName") << QByteArray()
        << QString();
    // With a single row nothing is merged, the focus stays on the list and the status line holds
    // the message.
    QTest::newRow("one row: message, focus stays")
        << QByteArray() << QStringLiteral("$") << QStringLiteral("out") << txt << 1
        << QStringLiteral("提示:只有两个以上的文件才能合并呀！") << QStringLiteral("fileList")
        << QByteArray() << QString();
    // b.txt comes before a.txt because that is the list's order. Each file is preceded by its name
    // line, each line ends in CR LF, and the inputs' byte-order marks are dropped, leaving one at
    // the start of the output.
    QTest::newRow("two rows merged in list order with the boxes' options")
        << QByteArray() << QStringLiteral("$") << QStringLiteral("out") << txt << 2
        << QStringLiteral("提示: 合并成功！") << QStringLiteral("fileList")
        << QByteArray("\xEF\xBB\xBF"
                      "b\r\n\xE4\xB8\xAD"
                      "B\r\na\r\nA\r\n")
        << QString();
    // The name line "a" goes on a line of its own after "中B", which ends
    // without a break, and "A" follows it on that line.
    QTest::newRow("the type box's .rtf makes one RTF document of both")
        << QByteArray() << QStringLiteral("$") << QStringLiteral("out") << QStringLiteral(".rtf")
        << 2 << QStringLiteral("提示: 合并成功！") << QStringLiteral("fileList")
        << QByteArray("b\n\xE4\xB8\xAD"
                      "B\naA")
        << QString();
    // With CodePage=936 the output has no byte-order mark, and the row's non-ASCII text is written
    // in that code page instead of UTF-8.
    QTest::newRow("the CodePage setting picks the output's code page")
        << QByteArray("CodePage=936\n") << QStringLiteral("$") << QStringLiteral("out") << txt << 2
        << QStringLiteral("提示: 合并成功！") << QStringLiteral("fileList")
        << QByteArray("b\r\n\xD6\xD0"
                      "B\r\na\r\nA\r\n")
        << QString();
    // The folder does not exist, so the output cannot be created: one error box whose text starts
    // with the class name, and the status line is left as it was.
    QTest::newRow("a failed merge shows the error box, status unchanged")
        << QByteArray() << QStringLiteral("$missing/") << QStringLiteral("out") << txt << 2
        << noMerge << QStringLiteral("fileList") << QByteArray()
        << QStringLiteral("ClassName: EFCreateError\r");
}

void TestMainWindow::mergeCommand() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(int, rows);
    QFETCH(QString, status);
    QFETCH(QString, focus);
    QFETCH(QByteArray, output);
    QFETCH(QString, error);

    // The row's lines are appended to the [Main] section that turns separator lines off.
    WindowFixture f("[Main]\nAddBlankLine=False\n" + ini);
    f.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
    const QStringList files{f.makeFile(QStringLiteral("b.txt"), "\xEF\xBB\xBF\xE4\xB8\xAD"
                                                                "B"),
                            f.makeFile(QStringLiteral("a.txt"), "\xEF\xBB\xBF"
                                                                "A")};
    // `rows` takes the first one or both files, in list order.
    QVERIFY(f.drop(files.mid(0, rows)));
    // The status line is reset so that a row without a merge can check that it was left untouched.
    f.control<QLabel>("status")->setText(QStringLiteral("提示:"));
    // The fixture's folder is joined straight to the output name at the end of the test, so it
    // ends with a separator, which is why the missing-folder row writes "$missing/".
    folder.replace(QLatin1Char('$'), f.folder());
    f.control<QLineEdit>("outputFolder")->setText(folder);
    f.control<QLineEdit>("outputName")->setText(name);
    f.control<QComboBox>("outputType")->setCurrentText(type);
    // The check fails at once if the type box does not hold the row's type.
    QCOMPARE(f.control<QComboBox>("outputType")->currentText(), type);
    // The list has the focus before Enter, so the rows that expect no move of the focus expect the
    // list.
    f.control<QTableView>("fileList")->setFocus();

    QStringList boxes;
    f.window().setErrorBox([&boxes](const QString &text) { boxes.append(text); });
    // Enter is sent to the name field, not to the focused list; the window, not the field, must
    // turn it into a merge.
    QTest::keyClick(f.control<QLineEdit>("outputName"), Qt::Key_Return);

    QCOMPARE(f.control<QLabel>("status")->text(), status);
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QFile merged(folder + name + type);
    if (output.isEmpty()) {
        QVERIFY(!merged.exists());
    } else if (type == QLatin1String(".rtf")) {
        QVERIFY(merged.open(QIODevice::ReadOnly));
        const QByteArray rtf = merged.readAll();
        // The RTF must first be well formed, and only then is its text compared.
        QCOMPARE(plyndra::wellFormedProblem(rtf), QString());
        QCOMPARE(plyndra::readRtf(rtf).text(), QString::fromUtf8(output));
    } else {
        QVERIFY(merged.open(QIODevice::ReadOnly));
        QCOMPARE(merged.readAll(), output);
    }
    // Beside the inputs and the settings, the one output and nothing else.
    QStringList written = QDir(f.folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const char *kept : {"Config.ini", "a.txt", "b.txt"})
        written.removeOne(QString::fromUtf8(kept));
    QCOMPARE(written, output.isEmpty() ? QStringList() : QStringList(name + type));
    // Only the failing row expects a box, and its text need only begin with the row's prefix,
    // since the rest depends on the path.
    QCOMPARE(boxes.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(boxes.first().startsWith(error), qPrintable(boxes.first()));
}

void TestMainWindow::tabOrder_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("empty list") << 0;
    // With rows in the list, row 1 is made current without scrolling, and the tab walk must leave
    // it current.
    QTest::newRow("rows in the list, one of them current") << 3;
}

void TestMainWindow::tabOrder() {
    QFETCH(int, rows);
    WindowFixture f;
    f.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
    QStringList files;
    for (int row = 0; row < rows; ++row)
        files.append(f.makeFile(QStringLiteral("%1.txt").arg(row)));
    QVERIFY(rows == 0 || f.drop(files));
    auto *list = f.control<FileListView>("fileList");
    if (rows > 0)
        list->selectRowWithoutScrolling(1);
    // Fifteen names: fourteen Tab presses from the list go through every control and end on the
    // list again.
    const QStringList chain{QStringLiteral("fileList"),     QStringLiteral("moveUpButton"),
                            QStringLiteral("keepOnTop"),    QStringLiteral("clearButton"),
                            QStringLiteral("deleteButton"), QStringLiteral("moveDownButton"),
                            QStringLiteral("openButton"),   QStringLiteral("outputFolder"),
                            QStringLiteral("outputName"),   QStringLiteral("browseButton"),
                            QStringLiteral("outputType"),   QStringLiteral("addFileName"),
                            QStringLiteral("addBlankLine"), QStringLiteral("mergeButton"),
                            QStringLiteral("fileList")};
    // Keys through the window, as the desktop delivers them.
    const auto visit = [&f, list](Qt::Key key) {
        list->setFocus();
        QStringList visited{QApplication::focusWidget()->objectName()};
        for (int i = 1; i < 15; ++i) {
            // Sent to the native window, so the keys are delivered the way real ones are.
            QTest::keyClick(f.window().windowHandle(), key);
            visited.append(QApplication::focusWidget()->objectName());
        }
        return visited;
    };
    QCOMPARE(visit(Qt::Key_Tab), chain);
    QStringList backwards = chain;
    // Backtab must walk exactly the same chain in reverse.
    std::reverse(backwards.begin(), backwards.end());
    QCOMPARE(visit(Qt::Key_Backtab), backwards);
    if (rows > 0)
        QCOMPARE(list->currentRow(), std::optional<int>(1));
}

void TestMainWindow::onlyDropBoxGrows() {
    WindowFixture f;
    MainWindow &w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *filesBox = f.control<QGroupBox>("filesBox");
    auto *outputBox = f.control<QGroupBox>("outputBox");
    auto *optionsBox = f.control<QGroupBox>("optionsBox");
    auto *list = f.control<QTableView>("fileList");
    auto *msg = f.control<QLabel>("status");
    auto *merge = f.control<QPushButton>("mergeButton");
    auto *client = w.centralWidget();
    const auto inClient = [client](QWidget *widget) {
        return QRect(widget->mapTo(client, QPoint(0, 0)), widget->size());
    };
    // Fixed sizes at the start: the options box 80 high, the output box 90, and a client area 704
    // wide.
    QCOMPARE(optionsBox->height(), 80);
    QCOMPARE(outputBox->height(), 90);
    QCOMPARE(w.centralWidget()->width(), 704);

    // The gaps are measured from the client area's right and bottom edges, so they tell whether
    // the message and the merge button keep to their corners after the resize.
    const QRect filesBoxBefore = inClient(filesBox), listBefore = inClient(list);
    const int msgLeft = inClient(msg).left();
    const int msgBottomGap = client->height() - inClient(msg).bottom();
    const int mergeRightGap = client->width() - inClient(merge).right();
    const int mergeBottomGap = client->height() - inClient(merge).bottom();

    // A resize of 200 by 150 must go wholly to the files box and its list; the client grows from
    // 704 to 904 wide.
    w.resize(w.width() + 200, w.height() + 150);
    QTRY_COMPARE(client->width(), 904);
    QCOMPARE(inClient(filesBox).height(), filesBoxBefore.height() + 150);
    QCOMPARE(inClient(filesBox).width(), filesBoxBefore.width() + 200);
    QCOMPARE(inClient(list).height(), listBefore.height() + 150);
    QCOMPARE(inClient(list).width(), listBefore.width() + 200);
    QCOMPARE(optionsBox->height(), 80);
    QCOMPARE(outputBox->height(), 90);
    // QRect::bottom() is the last pixel row inside the box, so +1 is the next pixel and 8 the gap
    // left between the two boxes.
    QCOMPARE(inClient(optionsBox).top(), inClient(filesBox).bottom() + 1 + 8);
    QCOMPARE(inClient(msg).left(), msgLeft);
    QCOMPARE(client->height() - inClient(msg).bottom(), msgBottomGap);
    QCOMPARE(client->width() - inClient(merge).right(), mergeRightGap);
    QCOMPARE(client->height() - inClient(merge).bottom(), mergeBottomGap);
}

void TestMainWindow::centredTopLeft_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("topLeft");
    // Each edge is the desktop's centre less half the window, each half without its fraction: x =
    // 0 + 1280/2 - 720/2 = 280, y = 800/2 - 530/2 = 135.
    QTest::newRow("one screen") << QRect(0, 0, 1280, 800) << QSize(720, 530) << QPoint(280, 135);
    // Here the halves are 1281/2 = 640 and 721/2 = 360, so x is still 280; likewise 801/2 - 531/2
    // = 400 - 265 gives y = 135.
    QTest::newRow("halves drop their fractions")
        << QRect(0, 0, 1281, 801) << QSize(721, 531) << QPoint(280, 135);
    // The desktop's left edge counts: x = -1920 + 3200/2 - 720/2 = -680, and y = 1080/2 - 530/2 =
    // 275.
    QTest::newRow("desktop reaching left of the primary screen")
        << QRect(-1920, 0, 3200, 1080) << QSize(720, 530) << QPoint(-680, 275);
    // Centring would give a negative corner here, so the desktop's corner is used instead.
    QTest::newRow("a window larger than the desktop starts at its corner")
        << QRect(0, 0, 640, 480) << QSize(720, 530) << QPoint(0, 0);
}

void TestMainWindow::centredTopLeft() {
    QFETCH(QRect, desktop);
    QFETCH(QSize, outer);
    QFETCH(QPoint, topLeft);
    QCOMPARE(plyndra::centredTopLeft(desktop, outer), topLeft);
}

void TestMainWindow::centredOnOwner_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("topLeft");
    // On a screen of 1280 by 800 pixels.
    QTest::newRow("on the owner's middle")
        << QRect(100, 50, 720, 530) << QSize(351, 120) << QPoint(285, 255);
    // Centring gives x = -600 + 360 - 175 = -415, which is pulled to the screen's left edge; y =
    // 100 + 265 - 60 = 305 is kept.
    QTest::newRow("an owner partly off the left edge: kept on the screen")
        << QRect(-600, 100, 720, 530) << QSize(351, 120) << QPoint(0, 305);
    // Centring gives y = 600 + 265 - 60 = 805, which is pulled up to 800 - 120 = 680 so the
    // dialog's bottom stays on the screen; x = 485 is kept.
    QTest::newRow("an owner partly below the bottom edge: kept on the screen")
        << QRect(300, 600, 720, 530) << QSize(351, 120) << QPoint(485, 680);
    // A dialog larger than the screen cannot fit either way and starts at the screen's corner.
    QTest::newRow("a window larger than the screen starts at its corner")
        << QRect(0, 0, 1280, 800) << QSize(1400, 900) << QPoint(0, 0);
}

void TestMainWindow::centredOnOwner() {
    QFETCH(QRect, owner);
    QFETCH(QSize, outer);
    QFETCH(QPoint, topLeft);
    // Every row is placed on a 1280 by 800 screen at the origin.
    QCOMPARE(plyndra::centredOnOwner(owner, outer, QRect(0, 0, 1280, 800)), topLeft);
}

void TestMainWindow::centredAtFirstShowOnly() {
    WindowFixture f;
    MainWindow &w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The frame's whole outer rectangle is centred on the virtual desktop, not the client area.
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    QCOMPARE(w.frameGeometry().topLeft(),
             plyndra::centredTopLeft(screen, w.frameGeometry().size()));

    // Shown again after being moved, it stays where it was put.
    w.hide();
    // Moved while hidden, so the next show must not centre the window again.
    w.move(5, 7);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.pos(), QPoint(5, 7));
}

void TestMainWindow::webSiteItemOpensAddress() {
    WindowFixture f;
    const QList<QAction *> items = f.window().menuBar()->actions();
    // The menu bar holds exactly one item, a plain action with no menu of its own.
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->text(), QStringLiteral("官方网站"));
    QVERIFY(items.first()->menu() == nullptr);

    // The recorder catches the https addresses handed to the desktop, so nothing is opened for
    // real.
    UrlRecorder recorder(QStringLiteral("https"));
    items.first()->trigger();
    QCOMPARE(recorder.urls, QList<QUrl>{QUrl(kProductWebSite)});
}

void TestMainWindow::shellTargets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("url");
    QTest::newRow("web address") << QStringLiteral("https://example.org/a?b=1")
                                 << QUrl(QStringLiteral("https://example.org/a?b=1"));
    // The address is recognised whatever its case; QUrl then gives the scheme and host in lower
    // case.
    QTest::newRow("web address in capitals")
        << QStringLiteral("HTTP://EXAMPLE.ORG/") << QUrl(QStringLiteral("http://example.org/"));
    QTest::newRow("file with blanks and Chinese")
        << QStringLiteral("/tmp/a b/文件.txt")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/a b/文件.txt"));
    // A path containing "http:" is still a local file, as it does not begin with an address
    // scheme.
    QTest::newRow("file whose name looks like an address")
        << QStringLiteral("/tmp/http:x.txt")
        << QUrl::fromLocalFile(QStringLiteral("/tmp/http:x.txt"));
}

void TestMainWindow::shellTargets() {
    QFETCH(QString, target);
    QFETCH(QUrl, url);
    QCOMPARE(desktopUrlFor(target), url);
}

void TestMainWindow::errorBox() {
    // The real box: modal, captioned, critical, one OK button.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    // A zero timer fires only once the modal box runs its own event loop; it copies the box's
    // properties and accepts it, so showErrorBox returns.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // With no modal box up, the timer does nothing and the checks below fail on the empty
        // title.
        if (box == nullptr)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        modality = box->windowModality();
        box->accept();
    });
    showErrorBox(QStringLiteral("ClassName: EFOpenError\rMessage: x"));
    QCOMPARE(title, QStringLiteral("错误"));
    QCOMPARE(text, QStringLiteral("ClassName: EFOpenError\rMessage: x"));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(modality, Qt::ApplicationModal);
    // After OK nothing modal is left behind.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestMainWindow::badSettingsFile_data() {
    // The window starts over the file, reads AddFileName (False: the box is
    // cleared), and a click on the box writes True; `after` is the whole
    // file then.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("immutable");
    QTest::addColumn<QByteArray>("after");

    // The length is given explicitly so that the leading NUL and the bytes after it stay in the
    // array.
    const QByteArray garbage("\x00\xFF\xFE\x80junk\r\x01=\x1B[\n\xC3(", 17);
    const QByteArray main("[Main]\r\nAddFileName=False\r\nNote=\xE5\x80\xBC\r\n");
    // The expected file is the same bytes with only this one value changed, so any other byte
    // rewritten shows as a difference.
    const auto turnedOn = [](QByteArray bytes) {
        return bytes.replace("AddFileName=False", "AddFileName=True");
    };
    QTest::newRow("garbage bytes around the section are kept")
        << garbage + "\r\n" + main + garbage << false
        << turnedOn(garbage + "\r\n" + main + garbage);
    // 10 << 20 is ten mebibytes of 'x' on a single line ahead of [Main].
    const QByteArray big = "[Big]\r\nK=" + QByteArray(10 << 20, 'x') + "\r\n" + main;
    QTest::newRow("a 10 MB file is kept") << big << false << turnedOn(big);
    const QString text = QString::fromUtf8(main);
    // A UTF-16 file, made of the QString's 16-bit units after the byte-order mark FF FE; after the
    // click it must be the UTF-8 text with CR LF kept.
    QTest::newRow("UTF-16 with a byte-order mark is rewritten as UTF-8, lines kept")
        << "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)
        << false << turnedOn(main);
    // With the immutable attribute set, the click still checks the box, but the file keeps every
    // byte.
    QTest::newRow("a file that cannot be changed is read and left as it is")
        << main << true << main;
}

void TestMainWindow::badSettingsFile() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, immutable);
    QFETCH(QByteArray, after);
    WindowFixture f(ini);
    auto *box = f.control<QCheckBox>("addFileName");
    QVERIFY(!box->isChecked());
    QVERIFY(f.control<QCheckBox>("addBlankLine")->isChecked());
    // Clears the attribute when the test leaves by any path, the skip and a failed check included,
    // so the temporary folder can still be removed.
    struct Release {
        QString path;
        bool held = false;
        ~Release() {
            if (held)
                setImmutable(path, false);
        }
    } release{f.iniPath()};
    if (immutable) {
        // `held` is set only when the attribute was really set, so the destructor clears only what
        // was set.
        release.held = setImmutable(f.iniPath(), true);
        if (!release.held)
            QSKIP("files cannot be made immutable here");
    }
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(box->isChecked());
    QCOMPARE(f.iniBytes(), std::optional(after));
    // The only file with Config in its name is the settings file: no temporary or backup copy is
    // left beside it.
    QCOMPARE(QDir(QFileInfo(f.iniPath()).absolutePath())
                 .entryList(QDir::Files | QDir::Hidden)
                 .filter(QStringLiteral("Config")),
             QStringList(QStringLiteral("Config.ini")));
}

void TestMainWindow::inputChangedAfterDrop_data() {
    // Rows a.txt, b.txt and c.txt are dropped; then b.txt changes. The
    // merge must not hang, fail or lose a.txt and c.txt, and the status line
    // says when b.txt was left out.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("fromB");
    QTest::addColumn<QString>("status");
    // The status text when one listed file was not found; the link row, in which the file is read,
    // expects the plain success text.
    const QString skippedOne = QStringLiteral("提示: 合并成功！（1 个文件未找到，已跳过）");
    QTest::newRow("vanished: skipped") << QStringLiteral("vanish") << QByteArray() << skippedOne;
    QTest::newRow("turned into a folder: skipped")
        << QStringLiteral("folder") << QByteArray() << skippedOne;
    QTest::newRow("turned into a FIFO: skipped, no hang")
        << QStringLiteral("fifo") << QByteArray() << skippedOne;
    QTest::newRow("turned into a link to nothing: skipped")
        << QStringLiteral("dangling") << QByteArray() << skippedOne;
    QTest::newRow("turned into a link to a file: read through it")
        << QStringLiteral("link") << QByteArray("b\r\nC\r\n") << QStringLiteral("提示: 合并成功！");
}

void TestMainWindow::inputChangedAfterDrop() {
    QFETCH(QString, change);
    QFETCH(QByteArray, fromB);
    QFETCH(QString, status);
    WindowFixture f("[Main]\nAddBlankLine=False\n");
    // The inputs live under in/, so the merged output in the fixture's folder cannot be mistaken
    // for one of them.
    const QString b = f.makeFile(QStringLiteral("in/b.txt"), "B");
    const QString c = f.makeFile(QStringLiteral("in/c.txt"), "C");
    QVERIFY(f.drop({f.makeFile(QStringLiteral("in/a.txt"), "A"), b, c}));
    // b.txt is removed in every row; the "vanish" row leaves it gone and the others put something
    // else in its place.
    QVERIFY(QFile::remove(b));
    if (change == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(b));
    } else if (change == QLatin1String("fifo")) {
#ifdef Q_OS_UNIX
        // A FIFO with no writer: merely reading it would wait for ever, so the merge must skip it
        // and not hang.
        QCOMPARE(::mkfifo(QFile::encodeName(b).constData(), 0600), 0);
#else
        QSKIP("FIFOs are a POSIX feature");
#endif
    } else if (change == QLatin1String("dangling")) {
        // A relative target, taken from the link's folder, where no gone.txt exists.
        QVERIFY(QFile::link(QStringLiteral("gone.txt"), b));
    } else if (change == QLatin1String("link")) {
        // b.txt becomes a link to c.txt, so its name line comes with c.txt's content.
        QVERIFY(QFile::link(c, b));
    }
    f.control<QLineEdit>("outputFolder")->setText(f.folder());
    f.control<QLineEdit>("outputName")->setText(QStringLiteral("merged"));
    QStringList boxes;
    f.window().setErrorBox([&boxes](const QString &text) { boxes.append(text); });
    f.control<QPushButton>("mergeButton")->click();
    // A changed input is neither a failure nor a reason to show the error box.
    QCOMPARE(boxes, QStringList());
    QCOMPARE(f.control<QLabel>("status")->text(), status);
    QFile merged(f.folder() + QStringLiteral("merged.txt"));
    QVERIFY(merged.open(QIODevice::ReadOnly));
    // The other two files are there whole, with b.txt's part (if any) between them in list order.
    QCOMPARE(merged.readAll(), "\xEF\xBB\xBF"
                               "a\r\nA\r\n" +
                                   fromB + "c\r\nC\r\n");
}

void TestMainWindow::noInputFoundFailsAndKeepsOutput() {
    // Every listed file vanished: no output without content passes for a
    // merge; the error box names the first, and the old output stays.
    WindowFixture f(QByteArray("[Main]\n"));
    const QStringList files{f.makeFile(QStringLiteral("in/a.txt"), "A"),
                            f.makeFile(QStringLiteral("in/b.txt"), "B")};
    QVERIFY(f.drop(files));
    for (const QString &file : files)
        QVERIFY(QFile::remove(file));
    // An earlier output, which a merge with no content must leave untouched.
    const QString output = f.makeFile(QStringLiteral("merged.txt"), "old");
    f.control<QLineEdit>("outputFolder")->setText(f.folder());
    f.control<QLineEdit>("outputName")->setText(QStringLiteral("merged"));
    f.control<QLabel>("status")->setText(QStringLiteral("提示:"));
    QStringList boxes;
    f.window().setErrorBox([&boxes](const QString &text) { boxes.append(text); });
    f.control<QPushButton>("mergeButton")->click();
    // One box only, and it names the first missing file even though both are gone.
    QCOMPARE(boxes, QStringList(QStringLiteral("ClassName: EFOpenError\rMessage: Cannot open file "
                                               "\"%1\". No such file or directory")
                                    .arg(files.first())));
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示:"));
    QCOMPARE(readFile(output), QByteArray("old"));
    // Only the settings file and the old output remain; no staging file is left behind.
    QCOMPARE(QDir(f.folder()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("Config.ini"), QStringLiteral("merged.txt")}));
}

void TestMainWindow::longMergeShowsProgress_data() {
    // `cancelBy`: how the user cancels once the dialog is up ("" for not at all).
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("cancelBy");
    QTest::newRow("cancel keeps the old output, no temporary file, status as it was")
        << QStringLiteral(".txt") << QStringLiteral("button");
    QTest::newRow("Escape cancels too") << QStringLiteral(".txt") << QStringLiteral("Escape");
    QTest::newRow("left alone, the merge finishes and the dialog goes")
        << QStringLiteral(".txt") << QString();
    QTest::newRow("rich text: cancel keeps the old output, no temporary file")
        << QStringLiteral(".rtf") << QStringLiteral("button");
}

void TestMainWindow::longMergeShowsProgress() {
    QFETCH(QString, type);
    QFETCH(QString, cancelBy);
    const bool cancel = !cancelBy.isEmpty();
    WindowFixture f("[Main]\nAddFileName=False\nAddBlankLine=False\n");
    f.window().show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window()));
    // One line of 64 bytes, repeated 8 << 14 = 131072 times to make each input.
    const QByteArray content = QByteArray(63, 'x') + '\n';
    const QByteArray input = content.repeated(8 << 14); // 8 MiB: eight reads of the merge
    QVERIFY(f.drop({f.makeFile(QStringLiteral("in/a.txt"), input),
                    f.makeFile(QStringLiteral("in/b.txt"), input)}));
    const QString outFolder = f.makeFolder(QStringLiteral("out"));
    const QString out = f.makeFile(QStringLiteral("out/merged") + type, "old");
    f.control<QComboBox>("outputType")->setCurrentText(type);
    f.control<QLineEdit>("outputFolder")->setText(outFolder + QDir::separator());
    f.control<QLineEdit>("outputName")->setText(QStringLiteral("merged"));
    f.control<QLabel>("status")->setText(QStringLiteral("提示:"));

    // Every report takes a while: the merge runs well past the dialog's delay.
    int reports = 0;
    int reportsAtCancel = -1;
    // Each progress report sleeps 40 ms, so the merge lasts long enough for the dialog to come up.
    f.window().setProgressHook([&reports] {
        ++reports;
        QThread::msleep(40);
    });
    QStringList boxes;
    f.window().setErrorBox([&boxes](const QString &text) { boxes.append(text); });
    QString label;
    bool modal = false;
    QTimer watch;
    watch.setInterval(5);
    // Polls every 5 ms while the merge runs; it fires only when events are processed during the
    // merge. It acts once, the first time a progress dialog is the modal widget, and then leaves
    // `label` set.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !label.isEmpty())
            return;
        label = dialog->labelText();
        modal = dialog->isVisible() && dialog->windowModality() == Qt::ApplicationModal;
        // Keys through the dialog's window, as the desktop delivers them, so
        // that shortcuts see them. Enter, which started the merge, does not
        // cancel it.
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        // The report count just before the cancel; a cancelled merge must end with the same count.
        reportsAtCancel = reports;
        if (cancelBy == QLatin1String("button"))
            dialog->findChild<QPushButton *>()->click();
        else if (cancelBy == QLatin1String("Escape"))
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
    });
    watch.start();
    f.control<QPushButton>("mergeButton")->click();
    // click() returns only when the merge has ended, finished or cancelled.
    watch.stop();

    // The label reports files done out of 2 and the amount read so far.
    QVERIFY2(label.startsWith(QStringLiteral("已完成 ")) &&
                 label.contains(QStringLiteral(" / 2 个文件，已读取 ")),
             qPrintable(label));
    QVERIFY(modal);
    // No dialog is left once the merge is over.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(boxes, QStringList());
    QFile merged(out);
    QVERIFY(merged.open(QIODevice::ReadOnly));
    if (cancel) {
        // Stopped right there: not one more read was reported.
        QCOMPARE(reports, reportsAtCancel);
        // A cancel leaves the old output and the status line as they were.
        QCOMPARE(merged.readAll(), QByteArray("old"));
        QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示:"));
    } else {
        // The sum of both inputs, plus one byte per line of each (the LF is written as CR LF, as
        // in the other rows' outputs), plus three for the byte-order mark at the start.
        QCOMPARE(merged.size(), 2 * input.size() + 2 * (input.size() / content.size()) + 3);
        QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示: 合并成功！"));
    }
    // Only the output remains in its folder, so a cancelled merge has removed its staging file.
    QCOMPARE(QDir(outFolder).entryList(QDir::Files | QDir::Hidden),
             QStringList(QStringLiteral("merged") + type));
}

void TestMainWindow::progressDialogCentredEveryTime() {
    WindowFixture f("[Main]\nKeepOnTop=False\n");
    MainWindow &w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Four reads of a mebibyte per file, 100 ms each: the dialog is up for
    // several reports.
    const QByteArray input = QByteArray(4 << 20, 'x');
    QVERIFY(f.drop(
        {f.makeFile(QStringLiteral("a.txt"), input), f.makeFile(QStringLiteral("b.txt"), input)}));
    f.control<QLineEdit>("outputFolder")->setText(f.makeFolder(QStringLiteral("out")));
    // Each report sleeps 100 ms, so the dialog lasts for several looks of the watch timer.
    w.setProgressHook([] { QThread::msleep(100); });

    // Where each dialog stands at every look while it is up; the window is
    // put at two places on the (800 by 600) screen, wholly on it.
    QList<QRect> places;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&places] {
        if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
            places.append(dialog->geometry());
    });
    watch.start();
    // Two window places, to show the dialog follows the window each time and does not keep its
    // first place.
    for (const QPoint at : {QPoint(10, 5), QPoint(90, 100)}) {
        w.move(at);
        // The move may reach the window later, so this waits until it has landed.
        QTRY_COMPARE(w.pos(), at);
        places.clear();
        f.control<QPushButton>("mergeButton")->click();
        // More than two looks, so the first and last compared below are different looks at the
        // dialog.
        QVERIFY(places.size() > 2);
        // Centred on the window from the first look on, at one size: the
        // gaps on either side differ by the odd pixel at most.
        const QRect owner = w.geometry(), dialog = places.first();
        // The left and top gap minus the right and bottom gap, per axis; zero when exactly
        // centred, one when the odd pixel falls to one side.
        const QPoint unevenBy =
            (dialog.topLeft() - owner.topLeft()) - (owner.bottomRight() - dialog.bottomRight());
        QVERIFY2(std::abs(unevenBy.x()) <= 1 && std::abs(unevenBy.y()) <= 1,
                 qPrintable(QStringLiteral("dialog at %1,%2").arg(dialog.x()).arg(dialog.y())));
        // The dialog neither moves nor resizes while it is up.
        QCOMPARE(places.last(), places.first());
    }
}

void TestMainWindow::shortMergeShowsNoDialog() {
    WindowFixture f;
    QVERIFY(f.drop(
        {f.makeFile(QStringLiteral("a.txt"), "A"), f.makeFile(QStringLiteral("b.txt"), "B")}));
    f.control<QLineEdit>("outputFolder")->setText(f.folder());
    f.control<QLineEdit>("outputName")->setText(QStringLiteral("merged"));
    int reports = 0;
    bool dialogSeen = false;
    // Checked at every report: a modal widget, or any progress dialog under the window even if
    // hidden, counts as a dialog seen.
    f.window().setProgressHook([&] {
        ++reports;
        dialogSeen = dialogSeen || QApplication::activeModalWidget() != nullptr ||
                     f.window().findChild<QProgressDialog *>() != nullptr;
    });
    f.control<QPushButton>("mergeButton")->click();
    // Reports did happen, so the check above ran at least once.
    QVERIFY(reports > 0);
    QVERIFY(!dialogSeen);
    // No progress dialog is left behind after a short merge either.
    QVERIFY(f.window().findChild<QProgressDialog *>() == nullptr);
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示: 合并成功！"));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

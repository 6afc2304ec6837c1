// Files into the list: drops on the real window, the five list commands, opening
// rows with the desktop, and the output-folder chooser.
#include "WindowFixture.h"

#include "app/QtTranslations.h"
#include "app/WindowCommandLine.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

namespace {

const QString kRefusal = QStringLiteral("提示:只能合并.txt或.rtf文件！");

// Turns a UTF-8 path written with forward slashes into the platform's own separators, so an
// expected text such as "/data/out/" becomes "\data\out\" on Windows and stays as written
// elsewhere.
QString native(const char *path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

/// A window showing rows a.txt (0 bytes), b.txt (1 KB), c.txt (2 KB).
struct ThreeRows {
    // The fixture that owns the window and its temporary folder; tests reach it as t.f for drops,
    // file making and row checks.
    WindowFixture f;
    // The window is shown and must become active before anything else, because click,
    // doubleClickRow and the Delete key all go through the native window handle. qFatal is used
    // because a constructor cannot report a QtTest failure.
    ThreeRows() {
        f.window().show();
        if (!QTest::qWaitForWindowActive(&f.window()))
            qFatal("window not active");
        // The sizes 0, 1024 and 2048 bytes give the size texts "0.00 KB", "1.00 KB" and "2.00 KB"
        // that the listCommands rows expect.
        f.drop({f.makeFile(QStringLiteral("a.txt")),
                f.makeFile(QStringLiteral("b.txt"), QByteArray(1024, 'b')),
                f.makeFile(QStringLiteral("c.txt"), QByteArray(2048, 'c'))});
    }
    QTableView *list() const { return f.control<QTableView>("fileList"); }
    // Gives the centre of the row's cell in column 1, in viewport coordinates; inWindow maps it on
    // to the window.
    QPoint rowCentre(int row) const {
        return list()->visualRect(list()->model()->index(row, 1)).center();
    }
    /// Clicks on a row through the native window, as the desktop delivers a
    /// click (a right click then also brings the context menu event).
    void click(int row, Qt::MouseButton button = Qt::LeftButton) const {
        // The event goes to the QWindow and not to the list widget, so Qt itself finds the widget
        // under the point as it would for real input.
        QTest::mouseClick(f.window().windowHandle(), button, {}, inWindow(row));
    }
    void doubleClickRow(int row) const {
        QTest::mouseDClick(f.window().windowHandle(), Qt::LeftButton, {}, inWindow(row));
    }
    // The native window's coordinates are those of the top-level widget, so the viewport point is
    // mapped up to the window before any event is sent there.
    QPoint inWindow(int row) const {
        return list()->viewport()->mapTo(&f.window(), rowCentre(row));
    }
    /// Runs a command by the name of its button ("...Button") or menu item
    /// ("...Action"), or "deleteKey": Delete pressed in the list.
    void run(const QString &command) const {
        if (command == QLatin1StringView("deleteKey")) {
            // The list takes focus first so that the key acts on it and not on whichever widget
            // last had focus.
            list()->setFocus();
            // Through the window, as the desktop delivers a key, so that
            // shortcuts see it.
            QTest::keyClick(f.window().windowHandle(), Qt::Key_Delete);
        } else if (command.endsWith(QLatin1StringView("Button")))
            f.control<QPushButton>(command.toLatin1().constData())->click();
        else
            f.control<QAction>(command.toLatin1().constData())->trigger();
    }
    // The view reports "no current row" as an empty optional; it becomes -1 here to match the -1
    // used in the data tables.
    int current() const { return f.listView()->currentRow().value_or(-1); }
    /// Rows as "number|name|size", the folder checked separately.
    QStringList rows() const {
        // Unlike the fixture's own rows(), these strings leave the folder out; a row in the wrong
        // folder adds an extra "wrong folder" line, so the comparison still fails.
        QStringList out;
        for (const plyndra::FileEntry &entry : f.files().entries()) {
            if (entry.folder != f.folder())
                out.append(QStringLiteral("wrong folder"));
            out.append(QString::number(entry.number) + QLatin1Char('|') + entry.name +
                       QLatin1Char('|') + entry.sizeText);
        }
        return out;
    }
};

} // namespace

class TestFilesIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each X_data function fills a table, and QtTest runs the slot X once per row of that table.
    void dropCases_data();
    void dropCases();
    void unreadableNameRefusedAtTheDrop();
    void dropAnywhereOnWindow_data();
    void dropAnywhereOnWindow();
    void nonFileDragsRefused_data();
    void nonFileDragsRefused();
    void cleanDropEmptiesRefusal();
    void dropScrollsToFirstAddedRow();
    void commandLineFiles();
    void commandLineFileUrls_data();
    void commandLineFileUrls();
    void commandLineOpensWindow_data();
    void commandLineOpensWindow();
    void numberingAfterDeleteAndClean();
    void listCommands_data();
    void listCommands();
    void commandsNeedAHighlightedRow_data();
    void commandsNeedAHighlightedRow();
    void rightClickKeepsCurrentRow();
    void deleteRenumbersAfterHeaderSort();
    void openUsesDesktop();
    void folderChooser_data();
    void folderChooser();
    void trailingSeparator_data();
    void trailingSeparator();
    void realFolderDialog_data();
    void realFolderDialog();
    void homeFolderFromTilde_data();
    void homeFolderFromTilde();
    void tildeInTheFolderField();
};

void TestFilesIn::dropCases_data() {
    // Entries ending in "/" are folders ("//": dropped with a trailing
    // separator, as some file managers send them); the rest files of 128 bytes.
    QTest::addColumn<QStringList>("dropped");
    // names and sizes are the rows expected in list order; status is the expected label text, and
    // an empty status means no refusal is shown.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("status");

    // Each file here is 128 bytes, and 128 / 1024 = 0.125 shows as "0.13 KB". b.doc is refused, so
    // c.txt after it is never added, even though its type is allowed.
    QTest::newRow("a refused file stops the drop and keeps earlier rows")
        << strings({"a.txt", "b.doc", "c.txt"}) << strings({"a.txt"}) << strings({"0.13 KB"})
        << kRefusal;
    QTest::newRow("extensions in any case, names kept as they are")
        << strings({"B.TXT", "notes.Rtf"}) << strings({"B.TXT", "notes.Rtf"})
        << strings({"0.13 KB", "0.13 KB"}) << QString();
    // ".rtf" counts as having the extension rtf and is taken. "txt" has no dot, so it is refused,
    // and that stops x.txt.
    QTest::newRow("a name that is only the extension is taken; txt is refused")
        << strings({".rtf", "txt", "x.txt"}) << strings({".rtf"}) << strings({"0.13 KB"})
        << kRefusal;
    QTest::newRow("a.text is refused")
        << strings({"a.text"}) << QStringList{} << QStringList{} << kRefusal;
    // A folder is judged by its name alone: old.txt passes and shows no size, while docs is
    // refused and so z.txt is never reached.
    QTest::newRow("folder old.txt, sent with a trailing separator, is taken with no size; folder "
                  "docs is refused")
        << strings({"old.txt//", "docs/", "z.txt"}) << strings({"old.txt"}) << strings({"0.00 KB"})
        << kRefusal;
    QTest::newRow("the same file twice gives two rows")
        << strings({"a.txt", "a.txt"}) << strings({"a.txt", "a.txt"})
        << strings({"0.13 KB", "0.13 KB"}) << QString();
    QTest::newRow("Chinese names and blanks")
        << strings({"合并 1.txt", "文件.rtf"}) << strings({"合并 1.txt", "文件.rtf"})
        << strings({"0.13 KB", "0.13 KB"}) << QString();
}

void TestFilesIn::dropCases() {
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, names);
    QFETCH(QStringList, sizes);
    QFETCH(QString, status);

    WindowFixture f;
    QStringList paths;
    // An entry ending in "//" loses both slashes and its folder path gets one '/' back, so it
    // arrives with a trailing separator. An entry ending in one '/' becomes a plain folder path.
    // Any other entry becomes a 128-byte file.
    for (const QString &entry : dropped) {
        if (entry.endsWith(QLatin1StringView("//")))
            paths.append(f.makeFolder(entry.chopped(2)) + QLatin1Char('/'));
        else if (entry.endsWith(QLatin1Char('/')))
            paths.append(f.makeFolder(entry.chopped(1)));
        else
            paths.append(f.makeFile(entry, QByteArray(128, 'x')));
    }
    // The drop itself is accepted even when a file in it is refused; only drags without local
    // files are turned away, as nonFileDragsRefused shows.
    QVERIFY(f.drop(paths));

    // The numbers count from 1 in list order, and the folder is the fourth field of the fixture's
    // rows().
    QStringList expected;
    for (qsizetype i = 0; i < names.size(); ++i)
        expected.append(QString::number(i + 1) + QLatin1Char('|') + names[i] + QLatin1Char('|') +
                        sizes[i] + QLatin1Char('|') + f.folder());
    QCOMPARE(f.rows(), expected);
    QCOMPARE(f.control<QLabel>("status")->text(), status);
}

void TestFilesIn::dropAnywhereOnWindow_data() {
    QTest::addColumn<QString>("over");
    QTest::newRow("the list") << QStringLiteral("fileList");
    QTest::newRow("the drop box's text") << QStringLiteral("dropHint");
    QTest::newRow("the option group") << QStringLiteral("optionsBox");
    QTest::newRow("an option box") << QStringLiteral("addFileName");
    QTest::newRow("the folder field") << QStringLiteral("outputFolder");
    QTest::newRow("the merge button") << QStringLiteral("mergeButton");
}

void TestFilesIn::dropAnywhereOnWindow() {
    // Delivered through the native window, which finds the widget under the
    // point, as a drop from another program is.
    QFETCH(QString, over);
    WindowFixture f;
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    auto *widget = f.control<QWidget>(over.toLatin1().constData());
    // The point is given in window coordinates because the events are sent to the native window,
    // not to the widget.
    const QPoint at = widget->mapTo(&f.window(), widget->rect().center());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(f.makeFile(QStringLiteral("a.txt"))),
                  QUrl::fromLocalFile(f.makeFile(QStringLiteral("b.rtf")))});
    QWindow *window = f.window().windowHandle();
    // Both copy and move are offered, as a file manager offers them.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QVERIFY(drop.isAccepted());
    // The window chooses to copy; a move would tell the program that started the drag to remove
    // its own files.
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    QCOMPARE(f.names(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.rtf")}));
    // A drop does not change the output folder; it stays at the default from the settings.
    QCOMPARE(f.control<QLineEdit>("outputFolder")->text(),
             plyndra::Settings::defaultOutputFolder());
}

// The rows are plain text naming a file but carrying no URL, a web URL, and a local file mixed
// with a web URL. One non-local URL makes the whole drag refused.
void TestFilesIn::nonFileDragsRefused_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain text") << QList<QUrl>{} << QStringLiteral("a.txt");
    QTest::newRow("a web address")
        << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.txt"))} << QString();
    QTest::newRow("a file and a web address")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                       QUrl(QStringLiteral("https://example.org/b.txt"))}
        << QString();
}

void TestFilesIn::nonFileDragsRefused() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    WindowFixture f;
    QMimeData mime;
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    // Nothing is listed, and the status stays at the bare prefix with no refusal text after it.
    QVERIFY(!f.dropMime(&mime));
    QCOMPARE(f.files().rowCount(), 0);
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示:"));
}

void TestFilesIn::cleanDropEmptiesRefusal() {
    WindowFixture f;
    QVERIFY(f.drop({f.makeFile(QStringLiteral("b.doc"))}));
    QCOMPARE(f.control<QLabel>("status")->text(), kRefusal);
    QCOMPARE(f.files().rowCount(), 0);

    // A path longer than 255 characters, kept whole.
    QString deep = QStringLiteral("d");
    // Each pass adds "/" and 60 x's, 61 characters in all, so the length goes 1, 62, 123, 184,
    // 245, 306 and the loop stops after five folders. "/long.txt" then adds 9 more.
    while (deep.size() < 300)
        deep += QStringLiteral("/") + QString(60, QLatin1Char('x'));
    const QString longPath = f.makeFile(deep + QStringLiteral("/long.txt"), "12345");
    QVERIFY(longPath.size() > 300);
    QVERIFY(f.drop({longPath}));
    QCOMPARE(f.control<QLabel>("status")->text(), QString());
    QCOMPARE(f.files().entry(0).path(), longPath);
    // Five bytes are about 0.005 KB, which shows as "0.00 KB".
    QCOMPARE(f.files().entry(0).sizeText, QStringLiteral("0.00 KB"));
}

void TestFilesIn::unreadableNameRefusedAtTheDrop() {
#ifdef Q_OS_UNIX
    // A file named in Latin-1 (byte E9), as an archive made on Windows leaves
    // it: its URL carries %E9, which Qt's path text would make U+FFFD of.
    WindowFixture f;
    const QString good = f.makeFile(QStringLiteral("good.txt"), "x");
    // The name is built as raw bytes, so the E9 byte reaches the file system as it is.
    const QByteArray badName = QFile::encodeName(f.folder()) + "caf\xE9.txt";
    QFile bad;
    // The file is created with POSIX open because a QString name could not hold the E9 byte.
    // AutoCloseHandle lets QFile close the descriptor.
    QVERIFY(bad.open(::open(badName.constData(), O_CREAT | O_WRONLY, 0600), QIODevice::WriteOnly,
                     QFileDevice::AutoCloseHandle));
    bad.write("y");
    bad.close();
    QMimeData mime;
    // The uri-list is written by hand so that the bad name keeps its raw %E9, with '/' left as it
    // is. The good file appears both before and after it.
    mime.setData(QStringLiteral("text/uri-list"),
                 QUrl::fromLocalFile(good).toEncoded() + "\r\nfile://" +
                     badName.toPercentEncoding("/") + "\r\n" +
                     QUrl::fromLocalFile(good).toEncoded() + "\r\n");
    // The drop is accepted, but only the first good.txt is listed; the unreadable name stops the
    // rest, and the status names it with '?' in place of the byte.
    QVERIFY(f.dropMime(&mime));
    // Refused at the drop and named, the rest of the drop with it; never
    // listed to be skipped at the merge.
    QCOMPARE(f.names(), QStringList(QStringLiteral("good.txt")));
    QCOMPARE(f.control<QLabel>("status")->text(),
             QStringLiteral("提示:无法读取的文件名：caf?.txt"));
#else
    QSKIP("file names are UTF-16 text on this system");
#endif
}

// Thirty rows are more than the list shows in this window, so row 29 starts off out of view. The
// second drop must scroll so that its rows 30 to 32 are visible.
void TestFilesIn::dropScrollsToFirstAddedRow() {
    WindowFixture f;
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    QStringList many, more;
    for (int i = 0; i < 30; ++i)
        many.append(f.makeFile(QStringLiteral("a%1.txt").arg(i)));
    for (int i = 0; i < 3; ++i)
        more.append(f.makeFile(QStringLiteral("b%1.txt").arg(i)));
    auto *list = f.control<QTableView>("fileList");
    // A row counts as shown only when its whole cell rectangle lies inside the viewport.
    const auto shown = [list](int row) {
        return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
    };
    QVERIFY(f.drop(many));
    QVERIFY(shown(0));
    QVERIFY(!shown(29));
    QVERIFY(f.drop(more));
    QVERIFY(shown(30));
    QVERIFY(shown(32));
}

void TestFilesIn::commandLineFiles() {
    // As the program starts with the files a file manager hands it.
    WindowFixture f;
    // Opening an empty list leaves the status at the bare prefix.
    f.window().openFiles({});
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示:"));
    // b.doc is refused, so c.rtf after it is never listed; a later open with only allowed files
    // clears the refusal and appends to the rows already there.
    f.window().openFiles({QUrl::fromLocalFile(f.makeFile(QStringLiteral("a.txt"))),
                          QUrl::fromLocalFile(f.makeFile(QStringLiteral("b.doc"))),
                          QUrl::fromLocalFile(f.makeFile(QStringLiteral("c.rtf")))});
    QCOMPARE(f.names(), QStringList(QStringLiteral("a.txt")));
    QCOMPARE(f.control<QLabel>("status")->text(), kRefusal);
    f.window().openFiles({QUrl::fromLocalFile(f.makeFile(QStringLiteral("c.rtf")))});
    QCOMPARE(f.names(), strings({"a.txt", "c.rtf"}));
    QCOMPARE(f.control<QLabel>("status")->text(), QString());
}

// The URLs are resolved against the working folder "/work", which is passed in as the third
// argument below.
void TestFilesIn::commandLineFileUrls_data() {
    QTest::addColumn<QByteArrayList>("arguments"); // after the program's name
    QTest::addColumn<QStringList>("files");        // as the parser gives them
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("a name in the working folder")
        << QByteArrayList{"a.txt"} << strings({"a.txt"}) << strings({"file:///work/a.txt"});
    QTest::newRow("an absolute name, blanks and Chinese")
        << QByteArrayList{"/data/b 文件.txt"} << strings({"/data/b 文件.txt"})
        << strings({"file:///data/b%20%E6%96%87%E4%BB%B6.txt"});
    QTest::newRow("after --, a name that looks like an option")
        << QByteArrayList{"--", "-x.txt"} << strings({"-x.txt"})
        << strings({"file:///work/-x.txt"});
    // The empty argument gives no URL; only a.txt remains.
    QTest::newRow("an empty name names nothing")
        << QByteArrayList{"", "a.txt"} << strings({"", "a.txt"}) << strings({"file:///work/a.txt"});
#ifndef Q_OS_WIN
    // Two names that decode alike, each taken with its own bytes.
    const QByteArrayList latin1{"caf\xE9.txt", "caf\xE8.txt"};
    // The parser's column holds decodeName text, but the URLs must carry each name's original
    // byte, so the function reads the raw arguments as well.
    QTest::newRow("names that are not UTF-8 keep their bytes")
        << latin1 << QStringList{QFile::decodeName(latin1[0]), QFile::decodeName(latin1[1])}
        << strings({"file:///work/caf%E9.txt", "file:///work/caf%E8.txt"});
#endif
}

void TestFilesIn::commandLineFileUrls() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(QStringList, files);
    QFETCH(QStringList, urls);
    QStringList got;
    // The function takes the parsed names, the raw argument bytes and the working folder;
    // FullyEncoded shows non-ASCII bytes as percent escapes, as in the %E6%96%87 row.
    for (const QUrl &url : plyndra::commandLineFileUrls(files, arguments, QStringLiteral("/work")))
        got.append(url.toString(QUrl::FullyEncoded));
    QCOMPARE(got, urls);
}

void TestFilesIn::commandLineOpensWindow_data() {
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<bool>("window");
    QTest::newRow("nothing") << QStringList() << true;
    QTest::newRow("files") << strings({"a.txt", "b.rtf"}) << true;
    QTest::newRow("--help") << strings({"a.txt", "--help"}) << false;
    QTest::newRow("-h") << strings({"-h"}) << false;
    QTest::newRow("--help-all") << strings({"--help-all"}) << false;
    QTest::newRow("--version") << strings({"--version"}) << false;
    QTest::newRow("-v") << strings({"-v"}) << false;
    // After "--", "--help" is taken as a file name, so the window still opens.
    QTest::newRow("after --, a file named --help") << strings({"--", "--help"}) << true;
    // The test expects a window here even though --version follows Qt's -style option and its
    // value.
    QTest::newRow("Qt's own option, left to the application")
        << strings({"-style", "fusion", "--version"}) << true;
}

void TestFilesIn::commandLineOpensWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, window);
    // The program's name is put in front because the function takes a whole argument list, as
    // QCoreApplication::arguments() gives it.
    QCOMPARE(plyndra::commandLineOpensWindow(QStringList(QStringLiteral("plyndra")) + arguments),
             window);
}

// After deleting b.txt the numbers close up to 1 and 2, and the next dropped file becomes 3.
// Cleaning the list makes numbering start again at 1.
void TestFilesIn::numberingAfterDeleteAndClean() {
    ThreeRows t;
    t.click(1);
    t.run(QStringLiteral("deleteButton"));
    QCOMPARE(t.f.numbers(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    t.f.drop({t.f.makeFile(QStringLiteral("d.rtf"))});
    QCOMPARE(t.f.numbers(), (strings({"1", "2", "3"})));
    QCOMPARE(t.f.names(), (strings({"a.txt", "c.txt", "d.rtf"})));

    t.run(QStringLiteral("clearButton"));
    QCOMPARE(t.f.files().rowCount(), 0);
    t.f.drop({t.f.makeFile(QStringLiteral("e.txt")), t.f.makeFile(QStringLiteral("f.txt"))});
    QCOMPARE(t.f.numbers(), (strings({"1", "2"})));
}

void TestFilesIn::listCommands_data() {
    QTest::addColumn<int>("current"); // -1: no row clicked yet
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("currentAfter");

    // The three rows as ThreeRows leaves them, for cases where nothing should change.
    const QStringList abc = strings({"1|a.txt|0.00 KB", "2|b.txt|1.00 KB", "3|c.txt|2.00 KB"});
    // From row 2, two moves up reach the top, and the third does nothing. The current row follows
    // c.txt, ending at 0.
    QTest::newRow("up from the last row, twice, then the top stops it")
        << 2 << strings({"moveUpButton", "moveUpAction", "moveUpButton"})
        << strings({"1|c.txt|2.00 KB", "2|a.txt|0.00 KB", "3|b.txt|1.00 KB"}) << 0;
    // The numbers stay with the positions and not with the files: after the move c.txt is number
    // 2.
    QTest::newRow("one up keeps the numbers")
        << 2 << strings({"moveUpButton"})
        << strings({"1|a.txt|0.00 KB", "2|c.txt|2.00 KB", "3|b.txt|1.00 KB"}) << 1;
    QTest::newRow("down on the last row does nothing")
        << 2 << strings({"moveDownButton"}) << abc << 2;
    QTest::newRow("down from the first row")
        << 0 << strings({"moveDownAction"})
        << strings({"1|b.txt|1.00 KB", "2|a.txt|0.00 KB", "3|c.txt|2.00 KB"}) << 1;
    QTest::newRow("no current row: move, open and delete do nothing")
        << -1
        << strings({"moveUpButton", "moveDownAction", "openButton", "deleteAction", "deleteKey"})
        << abc << -1;
    // After a delete no row is current, so currentAfter is -1.
    QTest::newRow("the Delete key removes the current row as 删除 does")
        << 1 << strings({"deleteKey"}) << strings({"1|a.txt|0.00 KB", "2|c.txt|2.00 KB"}) << -1;
    QTest::newRow("delete the middle row renumbers; a second delete does nothing")
        << 1 << strings({"deleteButton", "deleteAction"})
        << strings({"1|a.txt|0.00 KB", "2|c.txt|2.00 KB"}) << -1;
    QTest::newRow("delete the first row")
        << 0 << strings({"deleteAction"}) << strings({"1|b.txt|1.00 KB", "2|c.txt|2.00 KB"}) << -1;
    QTest::newRow("clean from the menu empties the list")
        << 1 << strings({"clearAction"}) << QStringList{} << -1;
}

void TestFilesIn::listCommands() {
    QFETCH(int, current);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, rows);
    QFETCH(int, currentAfter);

    ThreeRows t;
    // Records the file URLs handed to the desktop to open; none of these commands may open
    // anything.
    UrlRecorder opened(QStringLiteral("file"));
    if (current >= 0)
        t.click(current);
    // Checks first that the click really made the row current, so the commands start from the
    // state the row describes.
    QCOMPARE(t.current(), current);
    for (const QString &command : commands)
        t.run(command);
    QCOMPARE(t.rows(), rows);
    QCOMPARE(t.current(), currentAfter);
    // When a row is current, exactly that one row must be selected as well.
    const QModelIndexList selected = t.list()->selectionModel()->selectedRows();
    if (currentAfter >= 0) {
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), currentAfter);
    }
    QVERIFY(opened.urls.isEmpty());
}

void TestFilesIn::commandsNeedAHighlightedRow_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("nothing clicked, the list focused by Tab") << QStringLiteral("tab");
    QTest::newRow("a row clicked, then the blank below the rows") << QStringLiteral("click below");
}

void TestFilesIn::commandsNeedAHighlightedRow() {
    QFETCH(QString, before);
    ThreeRows t;
    UrlRecorder opened(QStringLiteral("file"));
    // A point 5 pixels above the bottom of the viewport, below the three rows, mapped to window
    // coordinates.
    const QPoint below =
        t.list()->viewport()->mapTo(&t.f.window(), QPoint(20, t.list()->viewport()->height() - 5));
    // Tab from the merge button moves focus into the list without making any row current.
    if (before == QLatin1String("tab")) {
        t.f.control<QPushButton>("mergeButton")->setFocus();
        QTest::keyClick(t.f.window().windowHandle(), Qt::Key_Tab);
        QVERIFY(t.list()->hasFocus());
    } else {
        t.click(1);
        // A click on blank space below the rows clears the current row that the click on row 1
        // set.
        QTest::mouseClick(t.f.window().windowHandle(), Qt::LeftButton, {}, below);
    }
    for (const char *command :
         {"moveUpButton", "moveDownButton", "openButton", "deleteButton", "deleteKey"})
        t.run(QString::fromLatin1(command));
    // A double click on the blank below the rows must not open anything either.
    QTest::mouseDClick(t.f.window().windowHandle(), Qt::LeftButton, {}, below);
    QCOMPARE(t.rows(), strings({"1|a.txt|0.00 KB", "2|b.txt|1.00 KB", "3|c.txt|2.00 KB"}));
    QVERIFY(opened.urls.isEmpty());
    QCOMPARE(t.current(), -1);
}

void TestFilesIn::rightClickKeepsCurrentRow() {
    ThreeRows t;
    t.click(0);
    // The right click shows the menu but leaves row 0 current; the menu commands then act on row
    // 0.
    t.click(2, Qt::RightButton);
    auto *menu = t.f.control<QMenu>("listMenu");
    // The menu is shown by a later context menu event, so the check retries until it is visible.
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(t.current(), 0);
    // The item texts are compared exactly, including the blank after the last one.
    const QStringList items = strings({"上移", "下移", "打开", "删除", "清空 "});
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    QCOMPARE(texts, items);

    // The menu's delete removes a.txt, the current row, and not c.txt, the row that was
    // right-clicked.
    t.run(QStringLiteral("deleteAction"));
    menu->close();
    QCOMPARE(t.rows(), (strings({"1|b.txt|1.00 KB", "2|c.txt|2.00 KB"})));
}

void TestFilesIn::deleteRenumbersAfterHeaderSort() {
    WindowFixture f;
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    f.drop({f.makeFile(QStringLiteral("b.txt")), f.makeFile(QStringLiteral("c.txt")),
            f.makeFile(QStringLiteral("a.txt"))});
    auto *list = f.control<QTableView>("fileList");
    QHeaderView *header = list->horizontalHeader();
    // The x position is the middle of header section 1, in the header viewport's coordinates.
    const int x = header->sectionViewportPosition(1) + header->sectionSize(1) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(f.names(), (strings({"c.txt", "b.txt", "a.txt"})));
    // Sorting reorders the rows, but each keeps its drop number: c.txt is 2, b.txt is 1 and a.txt
    // is 3.
    QCOMPARE(f.numbers(), (strings({"2", "1", "3"})));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    f.control<QPushButton>("deleteButton")->click();
    QCOMPARE(f.names(), (strings({"b.txt", "a.txt"})));
    // After the delete the numbers follow the order now shown, 1 and 2, and not the old drop
    // order.
    QCOMPARE(f.numbers(), (strings({"1", "2"})));

    // The next dropped file goes to the end, numbered after the others.
    f.drop({f.makeFile(QStringLiteral("0.txt"))});
    QCOMPARE(f.names(), (strings({"b.txt", "a.txt", "0.txt"})));
    QCOMPARE(f.numbers(), (strings({"1", "2", "3"})));
}

void TestFilesIn::openUsesDesktop() {
    ThreeRows t;
    // A folder named old.txt is accepted by its name and becomes row 3.
    const QString folderTxt = t.f.makeFolder(QStringLiteral("old.txt"));
    t.f.drop({folderTxt});
    UrlRecorder opened(QStringLiteral("file"));

    // The open button and the open action on row 1 each open b.txt, and the double click on row 2
    // opens c.txt.
    t.click(1);
    t.run(QStringLiteral("openButton"));
    t.run(QStringLiteral("openAction"));
    t.doubleClickRow(2);
    // Below the rows: no row is current there, so nothing opens.
    const QPoint below =
        t.list()->viewport()->mapTo(&t.f.window(), QPoint(20, t.list()->viewport()->height() - 5));
    // The double click below the rows clears the current row, so the open button after it opens
    // nothing.
    QTest::mouseDClick(t.f.window().windowHandle(), Qt::LeftButton, {}, below);
    QCOMPARE(t.current(), -1);
    t.run(QStringLiteral("openButton"));
    // A right double click opens nothing; it only brings up the menu, which is then closed.
    QTest::mouseDClick(t.f.window().windowHandle(), Qt::RightButton, {}, t.inWindow(0));
    t.f.control<QMenu>("listMenu")->close();
    // The folder row is opened like a file, as a local file URL.
    t.click(3);
    t.run(QStringLiteral("openButton"));

    const auto url = [&t](const char *name) {
        return QUrl::fromLocalFile(t.f.folder() + QString::fromUtf8(name));
    };
    QCOMPARE(opened.urls, (QList<QUrl>{url("b.txt"), url("b.txt"), url("c.txt"),
                                       QUrl::fromLocalFile(folderTxt)}));
    // Opening removes no row.
    QCOMPARE(t.f.files().rowCount(), 4);
}

void TestFilesIn::folderChooser_data() {
    QTest::addColumn<bool>("keepOnTop");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field"); // empty: unchanged

    // The chosen folder gets one trailing separator, but the root keeps its single "/".
    QTest::newRow("on top, folder below the root")
        << true << true << native("/data/out") << native("/data/out/");
    QTest::newRow("on top, the root") << true << true << native("/") << native("/");
    QTest::newRow("on top, cancelled") << true << false << QString() << QString();
    QTest::newRow("normal window, folder")
        << false << true << native("/data/合并") << native("/data/合并/");
    QTest::newRow("normal window, cancelled") << false << false << QString() << QString();
}

void TestFilesIn::folderChooser() {
    QFETCH(bool, keepOnTop);
    QFETCH(bool, confirm);
    QFETCH(QString, chosen);
    QFETCH(QString, field);

    // With no KeepOnTop entry the window stays on top; the other case writes KeepOnTop=False.
    const QByteArray ini = keepOnTop ? QByteArray("[Main]\nLastFolder=/before/\n")
                                     : QByteArray("[Main]\nLastFolder=/before/\nKeepOnTop=False\n");
    WindowFixture f(ini);
    f.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window()));
    auto *folder = f.control<QLineEdit>("outputFolder");
    // The typed text, not LastFolder, must be the folder the chooser starts at.
    folder->setText(QStringLiteral("typed by hand"));
    QSignalSpy toggles(f.control<QCheckBox>("keepOnTop"), &QCheckBox::toggled);

    int calls = 0;
    // Replaces the real dialog with a lambda that records its arguments and returns the row's
    // answer.
    f.window().setFolderChooser(
        [&](QWidget *parent, const QString &startFolder) -> std::optional<QString> {
            ++calls;
            // While the dialog is open the window is a normal one, and says so.
            [&] {
                QCOMPARE(startFolder, QStringLiteral("typed by hand"));
                QCOMPARE(parent, &f.window());
                QVERIFY(!f.window().windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
                // By the time the dialog opens, the switch to a normal window is already written
                // to the settings file.
                QVERIFY(f.iniBytes()->contains("KeepOnTop=False"));
            }();
            return confirm ? std::optional(chosen) : std::nullopt;
        });
    f.control<QPushButton>("browseButton")->click();

    QCOMPARE(calls, 1);
    // When on top, the check box is switched off for the dialog and back on after it, two toggles;
    // a normal window is never toggled.
    QCOMPARE(toggles.count(), keepOnTop ? 2 : 0);
    QCOMPARE(f.window().windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), keepOnTop);
    QCOMPARE(folder->text(), field.isEmpty() ? QStringLiteral("typed by hand") : field);
    // LastFolder takes the new field text, or keeps "/before/" when cancelled; KeepOnTop is
    // written back to its value from before the dialog.
    const QByteArray stored = field.isEmpty() ? QByteArray("/before/") : field.toUtf8();
    QCOMPARE(f.iniBytes(),
             std::optional(QByteArray("[Main]\nLastFolder=" + stored +
                                      "\nKeepOnTop=" + (keepOnTop ? "True" : "False") + "\n")));
    // Changing window flags hides a widget in Qt, so the window must be shown again after the
    // dialog.
    QVERIFY(f.window().isVisible());
}

void TestFilesIn::trailingSeparator_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("result");
    // Adds one data row, turning the C strings into QString and QChar.
    const auto row = [](const char *name, const char *folder, char separator, const char *result) {
        QTest::newRow(name) << QString::fromUtf8(folder) << QChar(QLatin1Char(separator))
                            << QString::fromUtf8(result);
    };
    row("drive root keeps its one backslash", "D:\\", '\\', "D:\\");
    row("folder below a drive root gets one", "D:\\out", '\\', "D:\\out\\");
    row("root folder", "/", '/', "/");
    row("folder below the root", "/home/a", '/', "/home/a/");
    row("network share keeps its leading pair", "\\\\srv\\share", '\\', "\\\\srv\\share\\");
    row("network share with a trailing backslash", "\\\\srv\\share\\", '\\', "\\\\srv\\share\\");
    row("double-slash path keeps its start", "//srv/share", '/', "//srv/share/");
    // "/a//b" becomes "/a/b/": the doubled slash inside the path is made single, and one separator
    // is added at the end.
    row("only the first doubled separator is made single", "/a//b", '/', "/a/b/");
    row("nothing chosen stays empty", "", '/', "");
}

void TestFilesIn::trailingSeparator() {
    QFETCH(QString, folder);
    QFETCH(QChar, separator);
    QFETCH(QString, result);
    QCOMPARE(plyndra::folderWithTrailingSeparator(folder, separator), result);
}

void TestFilesIn::realFolderDialog_data() {
    QTest::addColumn<bool>("startExists");
    QTest::newRow("opens at the folder in the field") << true;
    QTest::newRow("opens at the home folder for a folder that is not there") << false;
}

void TestFilesIn::realFolderDialog() {
    QFETCH(bool, startExists);
    // As the program starts: Qt's own texts in Chinese.
    QVERIFY(plyndra::installQtTranslations());
    QTemporaryDir start;
    // A subfolder that is never created, so the dialog must fall back to the home folder.
    const QString startFolder = startExists ? start.path() : start.filePath(QStringLiteral("gone"));
    QWidget owner;
    owner.show();
    QString title, openedAt, cancelText;
    bool foldersOnly = false, newFolderShown = true, modal = false, nothingSelected = false;
    // A zero timer fires once the dialog's modal loop is running; it reads the dialog's state and
    // then rejects it.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // With no modal file dialog, every value keeps its starting value, and each of these makes
        // a check below fail.
        if (dialog == nullptr)
            return;
        title = dialog->windowTitle();
        openedAt = dialog->directory().absolutePath();
        foldersOnly = dialog->fileMode() == QFileDialog::Directory &&
                      dialog->testOption(QFileDialog::ShowDirsOnly);
        const auto *button = dialog->findChild<QToolButton *>(QStringLiteral("newFolderButton"));
        // A missing button counts as shown, so the test passes only when the button exists and is
        // hidden.
        newFolderShown = button == nullptr || button->isVisible();
        modal = dialog->windowModality() == Qt::ApplicationModal && dialog->parent() == &owner;
        // Nothing is selected when the only selected path is the open folder itself.
        nothingSelected = dialog->selectedFiles().value(0) == dialog->directory().absolutePath();
        if (auto *buttons = dialog->findChild<QDialogButtonBox *>())
            cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
        dialog->reject();
    });
    // The dialog was rejected, so the chooser returns an empty optional.
    QCOMPARE(plyndra::chooseFolderWithDialog(&owner, startFolder), std::optional<QString>());
    QCOMPARE(title, QStringLiteral("Select a directory"));
    QCOMPARE(openedAt, startExists ? QDir(startFolder).absolutePath() : QDir::homePath());
    QVERIFY(foldersOnly);
    QVERIFY(!newFolderShown);
    QVERIFY(modal);
    QVERIFY(nothingSelected);
    QCOMPARE(cancelText, QStringLiteral("取消"));
}

void TestFilesIn::homeFolderFromTilde_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("home"); // the "~" stands for the home folder
    QTest::newRow("~ alone") << QStringLiteral("~") << true;
    QTest::newRow("~/ and more") << QStringLiteral("~/out/") << true;
    QTest::newRow("~user is a name of its own") << QStringLiteral("~user/out") << false;
    QTest::newRow("only at the start") << QStringLiteral("/data/~/out") << false;
    QTest::newRow("a blank before it keeps it") << QStringLiteral(" ~/out") << false;
}

void TestFilesIn::homeFolderFromTilde() {
    QFETCH(QString, text);
    QFETCH(bool, home);
    const QString homeFolder = QStringLiteral("/home/u");
    // Only a leading "~" that is alone or followed by "/" is replaced: "~/out/" becomes
    // "/home/u/out/" on Unix. Every other text comes back unchanged.
    QCOMPARE(plyndra::expandedHomeFolder(text, homeFolder),
             home ? QDir::toNativeSeparators(homeFolder) + text.mid(1) : text);
}

void TestFilesIn::tildeInTheFolderField() {
    // A home folder of its own for the window: "~/out" is <home>/out, for
    // the folder chooser and for the merge.
    WindowFixture f("[Main]\nKeepOnTop=False\nAddFileName=False\nAddBlankLine=False\n");
    const QString home = f.makeFolder(QStringLiteral("home"));
    f.makeFolder(QStringLiteral("home/out"));
    const QByteArray oldHome = qgetenv("HOME");
    // The guard puts HOME back even when a check below ends the test early.
    const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
    // Points HOME at the temporary folder, so "~" means that folder to the window.
    qputenv("HOME", QFile::encodeName(home));
    QVERIFY(f.drop(
        {f.makeFile(QStringLiteral("a.txt"), "A"), f.makeFile(QStringLiteral("b.txt"), "B")}));
    f.control<QLineEdit>("outputFolder")->setText(QStringLiteral("~/out"));

    QString startedAt;
    f.window().setFolderChooser([&](QWidget *, const QString &startFolder) {
        startedAt = startFolder;
        return std::optional<QString>();
    });
    f.control<QPushButton>("browseButton")->click();
    // The chooser is given the expanded folder, with native separators.
    QCOMPARE(startedAt, home + native("/out"));

    f.control<QPushButton>("mergeButton")->click();
    QCOMPARE(f.control<QLabel>("status")->text(), QStringLiteral("提示: 合并成功！"));
    // NewText.txt is the name the merge is expected to write in the expanded folder.
    QFile merged(home + native("/out/NewText.txt"));
    QVERIFY(merged.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark, and each source text is followed by CRLF.
    QCOMPARE(merged.readAll(), QByteArray("\xEF\xBB\xBF"
                                          "A\r\nB\r\n"));
}

// Creates the application object and runs every private slot of TestFilesIn, with each data row in
// turn.
QTEST_MAIN(TestFilesIn)
#include "tst_filesin.moc"

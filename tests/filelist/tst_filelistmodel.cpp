// The file list without widgets: the list commands on the model (drops,
// moves, removal, clearing, the header sort), the comparison behind the sort,
// and the rules for dropped files.

#include "filelist/CellComparison.h"
#include "filelist/DropRules.h"
#include "filelist/FileListModel.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace plyndra;

namespace {

/// Three dropped files, each in a folder of its own: x/a.txt (0 bytes),
/// y/b.txt (1 KB), z/c.txt (2 KB).
struct ThreeFiles {
    QTemporaryDir dir;
    FileListModel model;

    // Writes real files of 0, 1024 and 2048 bytes so the size column shows 0.00, 1.00 and 2.00 KB,
    // and gives each its own folder so the folder column tells the rows apart; all three go in one
    // drop and are numbered 1 to 3 in that order.
    ThreeFiles() {
        QStringList paths;
        for (const auto &[relative, size] :
             {std::pair{"x/a.txt", 0}, {"y/b.txt", 1024}, {"z/c.txt", 2048}}) {
            const QString path = dir.filePath(QString::fromUtf8(relative));
            // The parent folder has to exist before the file can be written into it.
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFile(path, QByteArray(size, 'x'));
            // Native separators, as a drop delivers them; rows() turns them back into slashes for
            // the expected texts.
            paths.append(QDir::toNativeSeparators(path));
        }
        model.addDroppedPaths(paths, QLatin1Char('.'));
    }

    /// A path in the temporary folder, for a drop.
    QString path(const QString &relative) const {
        return QDir::toNativeSeparators(dir.filePath(relative));
    }

    /// The rows as "number|name|size|folder", the folder relative to the
    /// temporary folder.
    QStringList rows() const {
        // Folders are stored with a trailing separator, so stripping the temporary folder plus one
        // separator leaves, for example, "y/" for y/b.txt.
        const QString base = QDir::toNativeSeparators(dir.path()) + QDir::separator();
        QStringList out;
        for (const FileEntry &entry : model.entries()) {
            const QString folder =
                entry.folder.startsWith(base) ? entry.folder.mid(base.size()) : entry.folder;
            out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg(entry.number)
                           .arg(entry.name, entry.sizeText, QDir::fromNativeSeparators(folder)));
        }
        return out;
    }
};

/// A model holding one row per name (no such files: size text 0.00 KB).
void dropNames(FileListModel &model, const QStringList &names) {
    QStringList paths;
    for (const QString &name : names)
        paths.append(QStringLiteral("/d/") + name);
    model.addDroppedPaths(paths, QLatin1Char('.'));
}

// The numbers in row order, as text, so that a whole expected order fits in one QCOMPARE.
QStringList numbersOf(const FileListModel &model) {
    QStringList out;
    for (const FileEntry &entry : model.entries())
        out.append(QString::number(entry.number));
    return out;
}

} // namespace

class TestFileListModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows pin the accepted form: ASCII digits with at most one full stop that has digits on
    // both sides. Signs, spaces, commas, unit text, full-width digits and the empty text are
    // refused.
    void isNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("digit") << QStringLiteral("7") << true;
        QTest::newRow("leading zero") << QStringLiteral("012") << true;
        QTest::newRow("one inner stop") << QStringLiteral("12.5") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("leading stop") << QStringLiteral(".5") << false;
        QTest::newRow("trailing stop") << QStringLiteral("5.") << false;
        QTest::newRow("two stops") << QStringLiteral("1.2.3") << false;
        QTest::newRow("minus sign") << QStringLiteral("-3") << false;
        QTest::newRow("leading space") << QStringLiteral(" 1") << false;
        QTest::newRow("comma") << QStringLiteral("1,5") << false;
        QTest::newRow("size text") << QStringLiteral("3 KB") << false;
        QTest::newRow("full-width digits") << QStringLiteral("\uFF11\uFF12") << false;
    }
    void isNumber() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(plyndra::isNumber(text), number);
    }

    // The value of the result matters, not just its sign. For two numbers it is their difference
    // rounded half to even, so 1 against 2.5 gives -1.5, which becomes -2. Otherwise it is the
    // first differing code unit after ASCII letters are upper-cased, or the length difference when
    // one text is a prefix of the other.
    void compare_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("numbers by value: 9 before 10")
            << QStringLiteral("9") << QStringLiteral("10") << -1;
        QTest::newRow("leading zeros do not count")
            << QStringLiteral("012") << QStringLiteral("12") << 0;
        QTest::newRow("closer than a half is equal")
            << QStringLiteral("1") << QStringLiteral("1.4") << 0;
        QTest::newRow("exactly a half rounds to even 0")
            << QStringLiteral("1") << QStringLiteral("1.5") << 0;
        // The difference of 0.6 and 0.1 counts as exactly 0.5 and rounds to even 0; a result of 1
        // would mean the half had been missed.
        QTest::newRow("exact decimal half, not binary")
            << QStringLiteral("0.6") << QStringLiteral("0.1") << 0;
        QTest::newRow("-1.5 rounds to even -2")
            << QStringLiteral("1") << QStringLiteral("2.5") << -2;
        QTest::newRow("2.5 rounds to even 2") << QStringLiteral("2.5") << QStringLiteral("0") << 2;
        QTest::newRow("3.5 rounds to even 4") << QStringLiteral("3.5") << QStringLiteral("0") << 4;
        QTest::newRow("just over a half rounds up")
            << QStringLiteral("1.51") << QStringLiteral("1") << 1;
        // The difference is far above INT_MAX and is clamped to it rather than wrapping.
        QTest::newRow("huge difference saturates")
            << QStringLiteral("99999999999999999999") << QStringLiteral("1") << INT_MAX;
        // "9a" is not a number, so both are compared as text: '1' against '9' decides at the first
        // character.
        QTest::newRow("number against text compares as text")
            << QStringLiteral("10") << QStringLiteral("9a") << int(u'1' - u'9');
        QTest::newRow("ASCII case is folded")
            << QStringLiteral("A.txt") << QStringLiteral("a.TXT") << 0;
        // "a" is folded to "A" (0x41), which is below "_" (0x5F), so "_x.txt" sorts after "a.txt"
        // and the result is '_' minus 'A'.
        QTest::newRow("a counts as A, below underscore")
            << QStringLiteral("_x.txt") << QStringLiteral("a.txt") << int(u'_' - u'A');
        QTest::newRow("bracket sorts after folded letters")
            << QStringLiteral("[") << QStringLiteral("a") << int(u'[' - u'A');
        QTest::newRow("other letters are not folded")
            << QStringLiteral("\u00E9") << QStringLiteral("\u00C9") << 0xE9 - 0xC9;
        QTest::newRow("code units, not language rules")
            << QStringLiteral("\u5F20") << QStringLiteral("\u738B") << 0x5F20 - 0x738B;
        // After folding, "abc" matches the first three letters of "ABCDE", so the lengths decide:
        // 3 - 5 = -2.
        QTest::newRow("shorter prefix first")
            << QStringLiteral("abc") << QStringLiteral("ABCDE") << -2;
        QTest::newRow("empty texts are equal") << QString() << QString() << 0;
    }
    void compare() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(compareCellTexts(a, b), result);
    }

    // compareSizeTexts reads "N.NN KB" texts by value. Only the sign of its result is checked, and
    // swapping the arguments has to flip that sign.
    void compareSizes_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result"); // its sign
        QTest::newRow("by size, not as text: 9.00 KB before 10.00 KB")
            << QStringLiteral("9.00 KB") << QStringLiteral("10.00 KB") << -1;
        QTest::newRow("100.00 KB after 9.00 KB")
            << QStringLiteral("100.00 KB") << QStringLiteral("9.00 KB") << 1;
        // 0.98 and 0.99 differ by less than a half and would be equal under compareCellTexts;
        // sizes are compared exactly.
        QTest::newRow("exact, not rounded like other numbers")
            << QStringLiteral("0.98 KB") << QStringLiteral("0.99 KB") << -1;
        QTest::newRow("the same size")
            << QStringLiteral("1.50 KB") << QStringLiteral("1.50 KB") << 0;
        // With a comma as the decimal mark, 1,50 is read as 1.5 and 1,05 as 1.05.
        QTest::newRow("a decimal comma")
            << QStringLiteral("1,50 KB") << QStringLiteral("1,05 KB") << 1;
        // These values lie past where integers stay exact in a double, yet the tenfold difference
        // still has to order them.
        QTest::newRow("beyond 64-bit integers") << QStringLiteral("9007199254740992.00 KB")
                                                << QStringLiteral("90071992547409920.00 KB") << -1;
        // Without the KB unit the texts fall back to text comparison, where '9' against '1' makes
        // 9 MB the larger.
        QTest::newRow("not a size text: compared as text")
            << QStringLiteral("9 MB") << QStringLiteral("10 MB") << 1;
    }
    void compareSizes() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        const int order = compareSizeTexts(a, b);
        // Folds the result to -1, 0 or 1, so only the sign is compared.
        QCOMPARE((order > 0) - (order < 0), result);
        QCOMPARE((compareSizeTexts(b, a) > 0) - (compareSizeTexts(b, a) < 0), -result);
    }

    // Rows are numbered in drop order, so upperFirst gives b.txt 1, A.txt 2 and a.txt 3. A.txt and
    // a.txt are equal after ASCII folding, so a stable sort keeps them in the order they came:
    // ascending gives 2, 3, 1 and descending gives 1, 2, 3.
    void stableSort_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("numbersAfter");
        const QStringList upperFirst{QStringLiteral("b.txt"), QStringLiteral("A.txt"),
                                     QStringLiteral("a.txt")};
        const QStringList lowerFirst{QStringLiteral("b.txt"), QStringLiteral("a.txt"),
                                     QStringLiteral("A.txt")};
        QTest::newRow("ascending, A.txt above a.txt stays above")
            << upperFirst << true
            << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
        QTest::newRow("ascending, a.txt above A.txt stays above")
            << lowerFirst << true
            << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
        QTest::newRow("descending keeps ties in their order too")
            << upperFirst << false
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    }
    void stableSort() {
        QFETCH(QStringList, names);
        QFETCH(bool, ascending);
        QFETCH(QStringList, numbersAfter);
        FileListModel model;
        dropNames(model, names);
        model.sort(FileListModel::NameColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        // Whole rows move: the numbers travel with their names.
        QCOMPARE(numbersOf(model), numbersAfter);
        // Each name still sits under the number it was dropped with, so no row's cells were split
        // apart.
        for (const FileEntry &entry : model.entries())
            QCOMPARE(entry.name, names[entry.number - 1]);
    }

    // As text, "9" would come after "12"; the number column has to order by value, giving 12, 11,
    // 10, 9 when descending.
    void numberColumnSortsNumerically() {
        FileListModel model;
        QStringList names;
        for (int i = 1; i <= 12; ++i)
            names.append(QStringLiteral("f%1.txt").arg(i));
        dropNames(model, names);
        model.sort(FileListModel::NumberColumn, Qt::DescendingOrder);
        QCOMPARE(numbersOf(model).mid(0, 4), strings({"12", "11", "10", "9"}));
        model.sort(FileListModel::NumberColumn, Qt::AscendingOrder);
        QCOMPARE(numbersOf(model),
                 strings({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    }

    // Row 1 of ThreeFiles is b.txt: number 2, with 1024 bytes shown as 1.00 KB.
    void cells() {
        ThreeFiles t;
        const FileListModel &model = t.model;
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.rowCount(), 3);
        const QStringList captions = strings({"序号", "文件名", "文件大小", "所在路径"});
        for (int column = 0; column < 4; ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), captions[column]);
        const FileEntry &b = model.entry(1);
        const QStringList texts{QStringLiteral("2"), QStringLiteral("b.txt"),
                                QStringLiteral("1.00 KB"), b.folder};
        for (int column = 0; column < 4; ++column) {
            const QModelIndex at = model.index(1, column);
            QCOMPARE(at.data().toString(), texts[column]);
            // The whole text, for the view to show when the cell cuts it off.
            QCOMPARE(at.data(Qt::ToolTipRole).toString(), texts[column]);
            QVERIFY(!(model.flags(at) & Qt::ItemIsEditable));
            QVERIFY(model.flags(at) & Qt::ItemIsSelectable);
        }
        // The path is the folder plus the name; because the folder ends in a separator, the result
        // is y/b.txt under the temporary folder.
        QCOMPARE(b.path(), t.path(QStringLiteral("y/b.txt")));
        QVERIFY(b.folder.endsWith(QDir::separator()));
        // Out of range: no cell, no text.
        QVERIFY(!model.index(3, 0).isValid());
        QVERIFY(!model.index(0, 4).isValid());
        // The model gives display and tooltip texts only; the edit role yields nothing, which
        // matches the missing ItemIsEditable flag.
        QVERIFY(!model.data(model.index(0, 0), Qt::EditRole).isValid());
    }

    // Row 0 holds c.txt. The ascending sort takes it to row 2, and the persistent index has to
    // follow it there rather than stay on row 0.
    void sortKeepsPersistentIndexesOnTheirRows() {
        FileListModel model;
        dropNames(model, strings({"c.txt", "a.txt", "b.txt"}));
        const QPersistentModelIndex c = model.index(0, FileListModel::NameColumn);
        model.sort(FileListModel::NameColumn, Qt::AscendingOrder);
        QCOMPARE(c.row(), 2);
        QCOMPARE(c.data().toString(), QStringLiteral("c.txt"));
    }

    void listCommands_data() {
        // Commands on ThreeFiles: "up N", "down N", "remove N" and "sort
        // COLUMN asc|desc" on row or column N, "clear", and "drop NAME..."
        // (files that do not exist, in the folder w/). Each command's result
        // goes to `results`: the row a move went to ("-": nothing moved), a
        // removal's true/false, a drop's "all" or "stopped".
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("results");

        // The untouched list, expected whenever the commands change nothing.
        const QStringList abc =
            strings({"1|a.txt|0.00 KB|x/", "2|b.txt|1.00 KB|y/", "3|c.txt|2.00 KB|z/"});
        // "up 2" moves c.txt to row 1 and reports 1, and "up 1" moves it to row 0 and reports 0.
        // "up 0" has no row above it and reports "-". The numbers stay with the positions while
        // name, size and folder move.
        QTest::newRow("up from the last row, twice, then the top stops it")
            << strings({"up 2", "up 1", "up 0"})
            << strings({"1|c.txt|2.00 KB|z/", "2|a.txt|0.00 KB|x/", "3|b.txt|1.00 KB|y/"})
            << strings({"1", "0", "-"});
        QTest::newRow("down from the first row: name, size and folder move, numbers stay")
            << strings({"down 0"})
            << strings({"1|b.txt|1.00 KB|y/", "2|a.txt|0.00 KB|x/", "3|c.txt|2.00 KB|z/"})
            << strings({"1"});
        QTest::newRow("down on the last row does nothing")
            << strings({"down 2"}) << abc << strings({"-"});
        // Row indexes of 3 or more and below 0 are ignored: the moves report nothing and the
        // removals report false.
        QTest::newRow("rows out of range change nothing")
            << strings({"up 3", "up -1", "down -1", "down 5", "remove 3", "remove -1"}) << abc
            << strings({"-", "-", "-", "-", "false", "false"});
        QTest::newRow("removing the middle row renumbers")
            << strings({"remove 1"}) << strings({"1|a.txt|0.00 KB|x/", "2|c.txt|2.00 KB|z/"})
            << strings({"true"});
        QTest::newRow("removing the first row renumbers")
            << strings({"remove 0"}) << strings({"1|b.txt|1.00 KB|y/", "2|c.txt|2.00 KB|z/"})
            << strings({"true"});
        // The descending name sort leaves c.txt 3, b.txt 2, a.txt 1. Removing row 2 (a.txt)
        // renumbers the rest from the top as 1 and 2.
        QTest::newRow("a sort moves whole rows; a removal then numbers from the top")
            << strings({"sort 1 desc", "remove 2"})
            << strings({"1|c.txt|2.00 KB|z/", "2|b.txt|1.00 KB|y/"}) << strings({"true"});
        // After the sort gives c.txt 3, b.txt 2, a.txt 1, "up 2" swaps the contents of rows 1 and
        // 2. Numbers 2 and 1 stay on their rows, giving 3, 2, 1 with a.txt above b.txt.
        QTest::newRow("a move after a sort keeps the numbers where they are")
            << strings({"sort 1 desc", "up 2"})
            << strings({"3|c.txt|2.00 KB|z/", "2|a.txt|0.00 KB|x/", "1|b.txt|1.00 KB|y/"})
            << strings({"1"});
        // Sizes of 2048, 1024 and 0 bytes come in descending order; a sort reports nothing, so
        // results is empty.
        QTest::newRow("a sort by the size column, descending")
            << strings({"sort 2 desc"})
            << strings({"3|c.txt|2.00 KB|z/", "2|b.txt|1.00 KB|y/", "1|a.txt|0.00 KB|x/"})
            << QStringList{};
        // A drop does not re-sort: d.txt goes under the sorted rows with number 4. It has no file,
        // so its size text is 0.00 KB.
        QTest::newRow("a drop after a sort goes to the end, numbered on")
            << strings({"sort 1 desc", "drop d.txt"})
            << strings({"3|c.txt|2.00 KB|z/", "2|b.txt|1.00 KB|y/", "1|a.txt|0.00 KB|x/",
                        "4|d.txt|0.00 KB|w/"})
            << strings({"all"});
        // After the removal the two rows are numbered 1 and 2, so d.rtf, accepted for its .rtf
        // extension, gets number 3.
        QTest::newRow("a drop after a removal is numbered after the rows left")
            << strings({"remove 0", "drop d.rtf"})
            << strings({"1|b.txt|1.00 KB|y/", "2|c.txt|2.00 KB|z/", "3|d.rtf|0.00 KB|w/"})
            << strings({"true", "all"});
        // f.doc is refused, so the drop stops there. e.txt before it is kept, g.txt after it is
        // never added, and the outcome is "stopped".
        QTest::newRow("a refused name ends the drop, the rows before it stay")
            << strings({"clear", "drop e.txt f.doc g.txt"}) << strings({"1|e.txt|0.00 KB|w/"})
            << strings({"stopped"});
    }

    // Runs the commands in order on one ThreeFiles list, then checks the final rows and the
    // collected results together.
    void listCommands() {
        QFETCH(QStringList, commands);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, results);

        ThreeFiles t;
        QStringList seen;
        // Turns the row a move reports into text, with "-" for an empty optional.
        const auto moved = [](std::optional<int> row) {
            return row ? QString::number(*row) : QStringLiteral("-");
        };
        for (const QString &command : commands) {
            const QStringList words = command.split(QLatin1Char(' '));
            const QString &verb = words[0];
            // A missing second word, as in "clear", reads as 0; only "sort" uses a third word.
            const int n = words.value(1).toInt();
            if (verb == QLatin1String("up")) {
                seen.append(moved(t.model.moveUp(n)));
            } else if (verb == QLatin1String("down")) {
                seen.append(moved(t.model.moveDown(n)));
            } else if (verb == QLatin1String("remove")) {
                seen.append(t.model.removeRow(n) ? QStringLiteral("true")
                                                 : QStringLiteral("false"));
            } else if (verb == QLatin1String("sort")) {
                // A sort records no result, so results can be shorter than commands.
                t.model.sort(n, words[2] == QLatin1String("asc") ? Qt::AscendingOrder
                                                                 : Qt::DescendingOrder);
            } else if (verb == QLatin1String("clear")) {
                t.model.clear();
            } else if (verb == QLatin1String("drop")) {
                QStringList paths;
                for (const QString &name : words.mid(1))
                    paths.append(t.path(QStringLiteral("w/") + name));
                const auto outcome = t.model.addDroppedPaths(paths, QLatin1Char('.'));
                seen.append(outcome == FileListModel::DropOutcome::AllAdded
                                ? QStringLiteral("all")
                                : QStringLiteral("stopped"));
            } else {
                // An unknown verb fails the test, so a typo in the data cannot pass silently.
                QFAIL(qPrintable(command));
            }
        }
        QCOMPARE(t.rows(), rows);
        QCOMPARE(seen, results);
    }

    void dropIsOneInsertion() {
        // However many files a drop brings, the view is told once, so it lays
        // out and repaints once.
        FileListModel model;
        dropNames(model, strings({"a.txt"}));
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // a.txt is row 0. Of the five names, e.doc is refused, so the drop stops after b.txt,
        // c.txt and d.txt, which must arrive as one insertion of rows 1 to 3 with no dataChanged.
        dropNames(model, strings({"b.txt", "c.txt", "d.txt", "e.doc", "f.txt"}));
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries the parent, first row and last row; arguments 1 and 2 are the first
        // and last row.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(inserted.first().at(2).toInt(), 3);
        QCOMPARE(changed.size(), 0);
        // g.doc is refused first, so nothing is added, no signal is sent and h.txt never gets in.
        // That leaves one insertion and four rows.
        dropNames(model, strings({"g.doc", "h.txt"}));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.rowCount(), 4);
    }

    // The size is bytes divided by 1024, shown with two decimals and halves rounded up. For
    // example, 6 bytes is 0.00586 KB and shows as 0.01, while 128 bytes is exactly 0.125 and shows
    // as 0.13.
    void sizeText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00 KB");
        QTest::newRow("5 bytes round down") << qint64(5) << QStringLiteral("0.00 KB");
        QTest::newRow("6 bytes round up") << qint64(6) << QStringLiteral("0.01 KB");
        QTest::newRow("128 bytes: exact 0.125 goes half up")
            << qint64(128) << QStringLiteral("0.13 KB");
        QTest::newRow("384 bytes: exact 0.375 goes half up")
            << qint64(384) << QStringLiteral("0.38 KB");
        QTest::newRow("1536 bytes") << qint64(1536) << QStringLiteral("1.50 KB");
        QTest::newRow("1 MB, no thousands separator")
            << qint64(1048576) << QStringLiteral("1024.00 KB");
        // 2047 bytes is 1.999 KB; rounding to two places carries into the whole part, giving 2.00.
        QTest::newRow("rounding carries into the whole part")
            << qint64(2047) << QStringLiteral("2.00 KB");
        QTest::newRow("unknown size has no minus sign") << qint64(-1) << QStringLiteral("0.00 KB");
        // 9223372036854775807 bytes divided by 1024 is just under 9007199254740992, which rounds
        // up to that whole number.
        QTest::newRow("largest size")
            << std::numeric_limits<qint64>::max() << QStringLiteral("9007199254740992.00 KB");
    }
    void sizeText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatSizeText(bytes, QLatin1Char('.')), text);
    }

    void sizeTextUsesTheGivenDecimalMark() {
        QCOMPARE(formatSizeText(1536, QLatin1Char(',')), QStringLiteral("1,50 KB"));
    }

    // A regular file reports its byte count. A folder, even one whose name ends in .txt, and a
    // missing path both give -1, which formatSizeText shows as 0.00 KB.
    void fileSizeForList() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.txt")));
        QCOMPARE(plyndra::fileSizeForList(file.fileName()), qint64(1536));
        QCOMPARE(plyndra::fileSizeForList(dir.filePath(QStringLiteral("old.txt"))), qint64(-1));
        QCOMPARE(plyndra::fileSizeForList(dir.filePath(QStringLiteral("gone.txt"))), qint64(-1));
    }

    // The folder keeps its trailing separator, so folder plus name rebuilds the path; with no
    // separator the folder is empty.
    void splitDroppedPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("file in a folder") << QStringLiteral("/home/u/a.txt")
                                          << QStringLiteral("/home/u/") << QStringLiteral("a.txt");
        QTest::newRow("file in the root")
            << QStringLiteral("/x.txt") << QStringLiteral("/") << QStringLiteral("x.txt");
        QTest::newRow("no separator")
            << QStringLiteral("x.txt") << QString() << QStringLiteral("x.txt");
#ifdef Q_OS_WIN
        QTest::newRow("backslash")
            << QStringLiteral("D:\\x.txt") << QStringLiteral("D:\\") << QStringLiteral("x.txt");
#else
        // Outside Windows the backslash is an ordinary character, so only the slash splits the
        // path.
        QTest::newRow("backslash is part of a name here")
            << QStringLiteral("/d/a\\b.txt") << QStringLiteral("/d/") << QStringLiteral("a\\b.txt");
#endif
    }
    void splitDroppedPath() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const DroppedPathParts parts = plyndra::splitDroppedPath(path);
        QCOMPARE(parts.folder, folder);
        QCOMPARE(parts.name, name);
    }

    void unreadableNames_data() {
        // A drag's URI list as file managers send it, percent-encoded bytes.
        QTest::addColumn<QByteArray>("uriList");
        QTest::addColumn<QStringList>("names"); // the rows taken
        QTest::addColumn<int>("outcome");       // FileListModel::DropOutcome
        QTest::addColumn<QString>("shown");     // the refused path as the note names it
        // The outcome is kept as an int in the data and converted from the enum on both sides of
        // the comparison.
        const int unreadable = int(FileListModel::DropOutcome::StoppedAtUnreadableName);
        // The second path stops the drop: a.txt before it stays, b.txt after it is never added,
        // and the note shows the unreadable byte as "?".
        QTest::newRow("a Latin-1 name stops the drop, earlier rows stay")
            << QByteArray("file:///d/a.txt\r\nfile:///d/caf%E9.txt\r\nfile:///d/b.txt\r\n")
            << strings({"a.txt"}) << unreadable << QStringLiteral("caf?.txt");
        QTest::newRow("a GBK name: one ? per byte that is no UTF-8")
            << QByteArray("file:///d/%D6%D0%CE%C4.txt") << QStringList() << unreadable
            << QStringLiteral("????.txt");
        // When the unreadable byte is in a folder name, the shown path starts at that folder and
        // runs to the file name.
        QTest::newRow("a folder that cannot be read: named from that folder on")
            << QByteArray("file:///d/d%E9/x/ok.txt") << QStringList() << unreadable
            << QStringLiteral("d?/x/ok.txt");
        // Valid UTF-8, including a four-byte character and an encoded U+FFFD, counts as readable;
        // only invalid bytes stop a drop.
        QTest::newRow("UTF-8 names are taken, U+1F480 and a real U+FFFD too")
            << QByteArray("file:///d/caf%C3%A9.txt\r\nfile:///d/%F0%9F%92%80.txt\r\n"
                          "file:///d/%EF%BF%BD.txt")
            << strings({"caf\u00E9.txt", "\U0001F480.txt", "\uFFFD.txt"})
            << int(FileListModel::DropOutcome::AllAdded) << QString();
        // The name has an unreadable byte but also a .doc extension; the extension refusal is the
        // one reported.
        QTest::newRow("the extension is judged first")
            << QByteArray("file:///d/caf%E9.doc") << QStringList()
            << int(FileListModel::DropOutcome::StoppedAtRefusal) << QStringLiteral("caf?.doc");
    }
    // Builds the drop from a raw text/uri-list, so the paths pass through droppedLocalPaths as a
    // real drag's would.
    void unreadableNames() {
        QFETCH(QByteArray, uriList);
        QFETCH(QStringList, names);
        QFETCH(int, outcome);
        QFETCH(QString, shown);
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), uriList);
        const QStringList paths = droppedLocalPaths(&mime);
        FileListModel model;
        QCOMPARE(int(model.addDroppedPaths(paths, QLatin1Char('.'))), outcome);
        QStringList taken;
        for (const FileEntry &entry : model.entries())
            taken.append(entry.name);
        QCOMPARE(taken, names);
        // An empty `shown` marks a drop with nothing refused, where there is no refused path to
        // inspect.
        if (!shown.isEmpty()) {
            // The refused path is the one right after the rows taken, since a drop adds names in
            // order until it stops.
            const QString refused = paths.at(names.size());
            QVERIFY(hasUnreadablePart(refused));
            QCOMPARE(shownUnreadablePart(refused), shown);
        }
    }

    // Accepted names end in .txt or .rtf in any ASCII case, dot included, and ".rtf" alone counts.
    // Only the name is judged, so a folder named old.txt passes here.
    void acceptedFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a.txt") << QStringLiteral("a.txt") << true;
        QTest::newRow("upper case B.TXT") << QStringLiteral("B.TXT") << true;
        QTest::newRow("mixed case notes.Rtf") << QStringLiteral("notes.Rtf") << true;
        QTest::newRow("just the extension .rtf") << QStringLiteral(".rtf") << true;
        QTest::newRow("folder named old.txt") << QStringLiteral("old.txt") << true;
        QTest::newRow("no dot: txt") << QStringLiteral("txt") << false;
        QTest::newRow("longer extension a.text") << QStringLiteral("a.text") << false;
        QTest::newRow("folder docs") << QStringLiteral("docs") << false;
        QTest::newRow("b.doc") << QStringLiteral("b.doc") << false;
        // The non-ASCII letter is not folded to an ASCII one, so the extension does not match.
        QTest::newRow("only ASCII is folded") << QStringLiteral("a.\u0442xt") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void acceptedFileName() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedFileName(name), accepted);
    }
};

QTEST_GUILESS_MAIN(TestFileListModel)
#include "tst_filelistmodel.moc"

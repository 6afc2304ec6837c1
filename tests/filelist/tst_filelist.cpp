// The file list without widgets: numeric test, comparison, stable sort, the
// model's row handling, and the rules for dropped files.

#include "filelist/DropRules.h"
#include "filelist/uVirtualTreeHelper.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using namespace plyndra;

namespace {

// Builds rows with the number in cell 0 and the name at the same position in cell 1; `names` needs
// at least as many items as `numbers`, since it is indexed without a check.
std::vector<TGridData> rowsOf(const QStringList &numbers, const QStringList &names) {
    std::vector<TGridData> rows(size_t(numbers.size()));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        rows[size_t(i)].Cells[0] = numbers[i];
        rows[size_t(i)].Cells[1] = names[i];
    }
    return rows;
}

// The texts of column `col`, one per row in the rows' current order, so a comparison shows where
// sorting moved them.
QStringList column(const std::vector<TGridData> &rows, int col) {
    QStringList out;
    for (const TGridData &row : rows)
        out << row.Cells[size_t(col)];
    return out;
}

} // namespace

// Tests the plain functions and the grid model without showing any widget; each _data slot fills
// the QTest table for the slot of the same name without the suffix.
class TestFileList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // IsNumber accepts only ASCII digits, with at most one stop and that one only between digits;
    // a sign, a space, a comma, a unit or full-width digits each make it fail.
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
        QCOMPARE(IsNumber(text), number);
    }

    // When both texts are numbers, the result is their difference, rounded half to even and held
    // to the int range. Otherwise the texts compare code unit by code unit with only ASCII letters
    // folded to upper case, giving the first differing pair's difference or, on a common prefix,
    // the difference of the lengths.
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
        // 1 - 1.5 is -0.5, which rounds to the even 0; the rows below round 2.5 to 2 and 3.5 to 4,
        // so halves go to the even neighbour, not away from zero.
        QTest::newRow("exactly a half rounds to even 0")
            << QStringLiteral("1") << QStringLiteral("1.5") << 0;
        // 0.6 - 0.1 counts as the decimal half 0.5, which rounds to the even 0.
        QTest::newRow("exact decimal half, not binary")
            << QStringLiteral("0.6") << QStringLiteral("0.1") << 0;
        QTest::newRow("-1.5 rounds to even -2")
            << QStringLiteral("1") << QStringLiteral("2.5") << -2;
        QTest::newRow("2.5 rounds to even 2") << QStringLiteral("2.5") << QStringLiteral("0") << 2;
        QTest::newRow("3.5 rounds to even 4") << QStringLiteral("3.5") << QStringLiteral("0") << 4;
        QTest::newRow("just over a half rounds up")
            << QStringLiteral("1.51") << QStringLiteral("1") << 1;
        // A difference of about 1e20 lies beyond int, so the result is held at INT_MAX.
        QTest::newRow("huge difference saturates")
            << QStringLiteral("99999999999999999999") << QStringLiteral("1") << INT_MAX;
        // The space makes "9.00 KB" no number, so '9' meets '1' as text and their positive
        // difference puts "10.00 KB" first.
        QTest::newRow("size texts compare as text: 10.00 KB first")
            << QStringLiteral("9.00 KB") << QStringLiteral("10.00 KB") << int(u'9' - u'1');
        QTest::newRow("number against text compares as text")
            << QStringLiteral("10") << QStringLiteral("9a") << int(u'1' - u'9');
        QTest::newRow("ASCII case is folded")
            << QStringLiteral("A.txt") << QStringLiteral("a.TXT") << 0;
        // "a" folds to 'A' (0x41), which lies below '_' (0x5F), so the underscore name sorts after
        // the letter.
        QTest::newRow("a counts as A, below underscore")
            << QStringLiteral("_x.txt") << QStringLiteral("a.txt") << int(u'_' - u'A');
        QTest::newRow("bracket sorts after folded letters")
            << QStringLiteral("[") << QStringLiteral("a") << int(u'[' - u'A');
        // é and É are not folded, so the difference of their code points is the result; the next
        // row shows that other scripts also compare by code unit.
        QTest::newRow("other letters are not folded")
            << QStringLiteral("\u00E9") << QStringLiteral("\u00C9") << 0xE9 - 0xC9;
        QTest::newRow("code units, not language rules")
            << QStringLiteral("\u5F20") << QStringLiteral("\u738B") << 0x5F20 - 0x738B;
        // "abc" and "ABCDE" agree once folded, so the lengths decide: 3 - 5 = -2.
        QTest::newRow("shorter prefix first")
            << QStringLiteral("abc") << QStringLiteral("ABCDE") << -2;
        QTest::newRow("empty texts are equal") << QString() << QString() << 0;
    }
    void compare() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(CompareCellTexts(a, b), result);
    }

    // Rows are numbered 1 to 3 in the names' given order; A.txt and a.txt tie under ASCII folding,
    // so a stable sort keeps whichever came first above the other, in both directions.
    void stableSort_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("numbersAfter");
        const QStringList upperFirst{QStringLiteral("b.txt"), QStringLiteral("A.txt"),
                                     QStringLiteral("a.txt")};
        const QStringList lowerFirst{QStringLiteral("b.txt"), QStringLiteral("a.txt"),
                                     QStringLiteral("A.txt")};
        // Ascending, b.txt (number 1) goes last, after the tied pair 2 and 3.
        QTest::newRow("ascending, A.txt above a.txt stays above")
            << upperFirst << true
            << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
        QTest::newRow("ascending, a.txt above A.txt stays above")
            << lowerFirst << true
            << QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
        // Descending, b.txt (1) comes first and the tie 2, 3 keeps its order instead of being
        // reversed.
        QTest::newRow("descending keeps ties in their order too")
            << upperFirst << false
            << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    }
    void stableSort() {
        QFETCH(QStringList, names);
        QFETCH(bool, ascending);
        QFETCH(QStringList, numbersAfter);
        std::vector<TGridData> rows =
            rowsOf({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, names);
        SortGridRows(rows, 1, ascending ? TSortDirection::Ascending : TSortDirection::Descending);
        // Whole rows move: the numbers travel with their names.
        QCOMPARE(column(rows, 0), numbersAfter);
        // Each name must still be the one given for its row's original number, which shows that
        // the cells of a row never part.
        for (const TGridData &row : rows)
            QCOMPARE(row.Cells[1], names[row.Cells[0].toInt() - 1]);
    }

    // As text, "10" and "100" would come before "9"; numbers compare by value, giving 9, 10, 100.
    void numberColumnSortsNumerically() {
        std::vector<TGridData> rows = rowsOf(
            {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("100")}, {{}, {}, {}});
        SortGridRows(rows, 0, TSortDirection::Ascending);
        QCOMPARE(column(rows, 0),
                 (QStringList{QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("100")}));
    }

    void modelCells() {
        TGridModel model;
        model.appendColumn(QStringLiteral("A"));
        model.appendRows(2);
        model.setCell(3, 1, QStringLiteral("x")); // a cell without a column still holds text
        QCOMPARE(model.cell(3, 1), QStringLiteral("x"));
        QCOMPARE(model.cell(0, 1), QString());
        // Column 51, column -1, row 2 of two rows and row -1 are all out of range: the write is
        // dropped and the read gives empty text.
        for (auto [col, row] : {std::pair{51, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
            model.setCell(col, row, QStringLiteral("y"));
            QCOMPARE(model.cell(col, row), QString());
        }
        // The writes out of range added no rows.
        QCOMPARE(model.rowCount(), 2);
        model.setCell(0, 0, QStringLiteral("long"));
        // The tooltip role gives the cell's whole text.
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("long"));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    // Sorting c, a, b ascending moves "c" from row 0 to row 2, and a persistent index on it has to
    // follow it there together with its data.
    void sortKeepsPersistentIndexesOnTheirRows() {
        TGridModel model;
        model.appendColumn(QStringLiteral("A"));
        model.appendRows(3);
        model.setCell(0, 0, QStringLiteral("c"));
        model.setCell(0, 1, QStringLiteral("a"));
        model.setCell(0, 2, QStringLiteral("b"));
        const QPersistentModelIndex c = model.index(0, 0);
        model.sortRows(0, TSortDirection::Ascending);
        QCOMPARE(c.row(), 2);
        QCOMPARE(c.data().toString(), QStringLiteral("c"));
    }

    // Sizes are shown in KB with two decimals, and halves round up.
    void sizeText_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00 KB");
        QTest::newRow("5 bytes round down") << qint64(5) << QStringLiteral("0.00 KB");
        QTest::newRow("6 bytes round up") << qint64(6) << QStringLiteral("0.01 KB");
        // 128 / 1024 is exactly 0.125; rounding half up gives 0.13, where half to even would give
        // 0.12.
        QTest::newRow("128 bytes: exact 0.125 goes half up")
            << qint64(128) << QStringLiteral("0.13 KB");
        QTest::newRow("384 bytes: exact 0.375 goes half up")
            << qint64(384) << QStringLiteral("0.38 KB");
        QTest::newRow("1536 bytes") << qint64(1536) << QStringLiteral("1.50 KB");
        QTest::newRow("1 MB, no thousands separator")
            << qint64(1048576) << QStringLiteral("1024.00 KB");
        // 2047 / 1024 is about 1.999, which rounds to 2.00 and carries into the whole part.
        QTest::newRow("rounding carries into the whole part")
            << qint64(2047) << QStringLiteral("2.00 KB");
        // An unknown size, -1, shows as zero.
        QTest::newRow("unknown size has no minus sign") << qint64(-1) << QStringLiteral("0.00 KB");
        // 2^63 - 1 bytes are 2^53 - 1/1024 KB, about 9007199254740991.999, which rounds to
        // 9007199254740992.00.
        QTest::newRow("largest size")
            << std::numeric_limits<qint64>::max() << QStringLiteral("9007199254740992.00 KB");
    }
    void sizeText() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FormatSizeText(bytes, QLatin1Char('.')), text);
    }

    // The caller supplies the decimal mark, so a comma gives "1,50 KB".
    void sizeTextUsesTheGivenDecimalMark() {
        QCOMPARE(FormatSizeText(1536, QLatin1Char(',')), QStringLiteral("1,50 KB"));
    }

    // A file gives its byte count; a folder, even one named like a text file, and a missing path
    // both give -1, the unknown size.
    void fileSizeForList() {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("old.txt")));
        QCOMPARE(FileSizeForList(file.fileName()), qint64(1536));
        QCOMPARE(FileSizeForList(dir.filePath(QStringLiteral("old.txt"))), qint64(-1));
        QCOMPARE(FileSizeForList(dir.filePath(QStringLiteral("gone.txt"))), qint64(-1));
    }

    // The folder keeps its trailing separator and the name is what follows the last separator; a
    // path with no separator gives an empty folder.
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
        // On Windows the backslash separates folder from name.
        QTest::newRow("backslash")
            << QStringLiteral("D:\\x.txt") << QStringLiteral("D:\\") << QStringLiteral("x.txt");
#else
        // Elsewhere only the slash separates, so a backslash stays part of the name.
        QTest::newRow("backslash is part of a name here")
            << QStringLiteral("/d/a\\b.txt") << QStringLiteral("/d/") << QStringLiteral("a\\b.txt");
#endif
    }
    void splitDroppedPath() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        const DroppedPathParts parts = SplitDroppedPath(path);
        QCOMPARE(parts.folder, folder);
        QCOMPARE(parts.name, name);
    }

    // A name is accepted when it ends in .txt or .rtf in any ASCII letter case. The name alone
    // decides, so a folder named old.txt passes, while a non-ASCII letter in the extension is not
    // folded and fails.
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
        QTest::newRow("only ASCII is folded") << QStringLiteral("a.\u0442xt") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void acceptedFileName() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(IsAcceptedFileName(name), accepted);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"

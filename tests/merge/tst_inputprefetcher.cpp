// The read-ahead queue with a budget far below the files it reads, so that
// its thread keeps waiting for room: every file's bytes come out whole and
// in order, rows that name no regular file and files whose rest is skipped
// keep their places, and nothing waits for ever.

#include "merge/InputPrefetcher.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <vector>

using namespace plyndra;

class TestInputPrefetcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryFileInOrder_data();
    void readsEveryFileInOrder();
};

void TestInputPrefetcher::readsEveryFileInOrder_data() {
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<int>("skipEvery"); // every n-th file is left after its first piece; 0: none

    QTest::newRow("budget of a few files") << qint64(64 << 10) << 0;
    QTest::newRow("budget below one file") << qint64(1) << 0;
    QTest::newRow("rests skipped") << qint64(64 << 10) << 3;
}

void TestInputPrefetcher::readsEveryFileInOrder() {
    QFETCH(qint64, budget);
    QFETCH(int, skipEvery);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::mt19937 random(11);
    std::uniform_int_distribution<int> size(0, 3 << 20); // some over one piece of 1 MiB
    std::vector<QString> paths;
    std::vector<QByteArray> contents; // empty for the rows that name no regular file
    for (int i = 0; i < 120; ++i) {
        if (i % 17 == 5) { // a folder and a missing file among the rows
            paths.push_back(i % 2 ? dir.path() : dir.filePath(QStringLiteral("missing")));
            contents.emplace_back();
            continue;
        }
        QByteArray bytes(i % 10 == 0 ? size(random) : size(random) / 64, Qt::Uninitialized);
        for (char &c : bytes)
            c = static_cast<char>(random());
        const QString path = dir.filePath(QStringLiteral("in%1").arg(i));
        writeFile(path, bytes);
        paths.push_back(path);
        contents.push_back(bytes);
    }

    InputPrefetcher prefetcher(paths, budget);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString cause = prefetcher.nextNotRegularFileCause();
        const bool regular = paths[i].startsWith(dir.filePath(QStringLiteral("in")));
        QCOMPARE(cause.isEmpty(), regular);
        if (!regular)
            continue;
        QCOMPARE(prefetcher.nextPiece().kind, InputPrefetcher::Piece::Kind::Opened);
        QByteArray read;
        for (;;) {
            InputPrefetcher::Piece piece = prefetcher.nextPiece();
            if (piece.kind == InputPrefetcher::Piece::Kind::End)
                break;
            QCOMPARE(piece.kind, InputPrefetcher::Piece::Kind::Bytes);
            read += piece.bytes;
            if (skipEvery > 0 && i % static_cast<std::size_t>(skipEvery) == 0)
                break; // the next row skips the rest
        }
        if (skipEvery > 0 && i % static_cast<std::size_t>(skipEvery) == 0)
            QVERIFY(contents[i].startsWith(read));
        else
            QCOMPARE(read, contents[i]);
    }
}

QTEST_APPLESS_MAIN(TestInputPrefetcher)
#include "tst_inputprefetcher.moc"

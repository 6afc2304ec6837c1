// Every input a fuzz target once failed on, run again through the same entry
// function. A broken check in an entry aborts the test with its message.
#include "FuzzEntries.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Linear search through entries(). Each name's bytes are wrapped as Latin-1 and compared with the
// folder name; nullptr when no entry matches.
const plyndra::fuzz::Entry *entryNamed(const QString &name) {
    for (const plyndra::fuzz::Entry &entry : plyndra::fuzz::entries()) {
        if (QLatin1String(entry.name.data(), qsizetype(entry.name.size())) == name)
            return &entry;
    }
    return nullptr;
}

} // namespace

class TestFuzzReplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fails when there are no folders at all, or when any folder name has no entry, so a misnamed
    // folder's inputs cannot go unreplayed.
    void everyFolderNamesAnEntry() {
        const QDir root(QStringLiteral(PLYNDRA_FUZZ_REGRESSIONS));
        const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!folders.isEmpty());
        for (const QString &folder : folders)
            QVERIFY2(entryNamed(folder), qPrintable(folder));
    }

    // One data row per file in each folder, titled "folder/file", with files in name order.
    void replay_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("path");
        const QDir root(QStringLiteral(PLYNDRA_FUZZ_REGRESSIONS));
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir dir(root.filePath(folder));
            for (const QString &file : dir.entryList(QDir::Files, QDir::Name))
                QTest::newRow(qPrintable(folder + u'/' + file)) << folder << dir.filePath(file);
        }
    }

    void replay() {
        QFETCH(QString, entry);
        QFETCH(QString, path);
        const plyndra::fuzz::Entry *run = entryNamed(entry);
        QVERIFY(run);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        // The file's bytes pass through unchanged; an empty file gives a call with size 0.
        run->run(reinterpret_cast<const std::uint8_t *>(input.constData()),
                 static_cast<std::size_t>(input.size()));
    }
};

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "tst_fuzzreplay.moc"

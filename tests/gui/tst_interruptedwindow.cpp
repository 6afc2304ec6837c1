// A merge in the real window ended by a real signal: the window runs in a
// process of its own (plyndra_interrupt_harness) whose merge waits at its
// first progress report; the test then sends the signal and looks at the
// output folder.
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

/// The folder's entries, hidden ones included (a left-over staging file shows here).
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestInterruptedWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void interruptedMergeLeavesNothing_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("unnamed"); // the file system allows unnamed files
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL: an unnamed file is simply gone")
            << QStringLiteral(".txt") << true << int(SIGKILL);
        QTest::newRow("SIGTERM during an RTF merge")
            << QStringLiteral(".rtf") << true << int(SIGTERM);
        QTest::newRow("named files: SIGTERM removes them")
            << QStringLiteral(".rtf") << false << int(SIGTERM);
        QTest::newRow("named files: SIGINT removes them")
            << QStringLiteral(".txt") << false << int(SIGINT);
        QTest::newRow("named files: SIGHUP, as when the session ends")
            << QStringLiteral(".txt") << false << int(SIGHUP);
    }

    void interruptedMergeLeavesNothing() {
        QFETCH(QString, type);
        QFETCH(bool, unnamed);
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        const QString a = dir.filePath(QStringLiteral("a.txt"));
        const QString b = dir.filePath(QStringLiteral("b.txt"));
        writeFile(a, "a");
        writeFile(b, "b");
        writeFile(out + QStringLiteral("/merged") + type, "old");

        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        window.start(QStringLiteral(PLYNDRA_INTERRUPT_HARNESS),
                     {dir.filePath(QStringLiteral("Config.ini")), out, QStringLiteral("merged"),
                      type, unnamed ? QStringLiteral("unnamed") : QStringLiteral("named"), a, b});
        QVERIFY(window.waitForStarted());
        for (int wait = 0;
             wait < 300 && !window.canReadLine() && window.state() == QProcess::Running; ++wait)
            window.waitForReadyRead(100);
        QCOMPARE(window.readLine(), QByteArray("merging\n"));
        // The merge is writing: a named staging file shows, an unnamed one does not.
        QCOMPARE(entries(out).size(), unnamed ? 1 : 2);

        QCOMPARE(::kill(pid_t(window.processId()), signal), 0);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitStatus(), QProcess::CrashExit);
        QCOMPARE(entries(out), QStringList(QStringLiteral("merged") + type));
        QCOMPARE(readFile(out + QStringLiteral("/merged") + type), QByteArray("old"));
    }
};

QTEST_GUILESS_MAIN(TestInterruptedWindow)
#include "tst_interruptedwindow.moc"

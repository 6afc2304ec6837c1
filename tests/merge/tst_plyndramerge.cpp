// plyndra-merge run as scripts run it: arguments in, bytes, texts and exit
// codes out.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run plyndraMerge(const QStringList &args, const QString &workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(PLYNDRA_MERGE_EXE), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestPlyndraMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void mergesTwoFiles();
    void codePageSettingBesideTheProgram();
    void refusals_data();
    void refusals();
    void helpShowsTheInterface();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPlyndraMerge::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(m_dir->filePath(QStringLiteral("One.TXT")), "1\n2");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    writeFile(m_dir->filePath(QStringLiteral("sub/two.txt")), "\xEF\xBB\xBFtwo\r");
}

void TestPlyndraMerge::mergesTwoFiles() {
    const QStringList args{QStringLiteral("--name-lines"), QStringLiteral("--separator"),
                           QStringLiteral("--output"),     QStringLiteral("out/merged.txt"),
                           QStringLiteral("One.TXT"),      QStringLiteral("sub/two.txt"),
                           QStringLiteral("gone.txt")};

    const Run noFolder = plyndraMerge(args, m_dir->path());
    QCOMPARE(noFolder.exitCode, 1);
    QVERIFY2(noFolder.err.startsWith(
                 QStringLiteral("ClassName: EFCreateError\nMessage: Cannot create file \"%1\". ")
                     .arg(m_dir->filePath(QStringLiteral("out/merged.txt")))),
             qPrintable(noFolder.err));
    QVERIFY(noFolder.out.isEmpty());

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    const Run run = plyndraMerge(args, m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("提示: 合并成功！\n"));
    QVERIFY(run.err.isEmpty());
    // Runs under LC_ALL=C.UTF-8: code page 65001, so the output starts with its mark.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("out/merged.txt"))),
             QByteArray("\xEF\xBB\xBF"
                        "one\r\n1\r\n2\r\n  \r\ntwo\r\ntwo\r\n  \r\n"));
}

void TestPlyndraMerge::codePageSettingBesideTheProgram() {
    // A copy of the program with its own Config.ini, so no other test sees it.
    const QString program = m_dir->filePath(QStringLiteral("plyndra-merge"));
    QVERIFY(QFile::copy(QStringLiteral(PLYNDRA_MERGE_EXE), program));
    writeFile(m_dir->filePath(QStringLiteral("Config.ini")), "[Main]\r\nCodePage=936\r\n");
    writeFile(m_dir->filePath(QStringLiteral("gbk.txt")), "\xD6\xD0\n");

    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(program, {QStringLiteral("--output"), QStringLiteral("m.txt"),
                            QStringLiteral("gbk.txt"), QStringLiteral("sub/two.txt")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    // Unmarked GBK read and written as 936; the UTF-8 input converted; no mark.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("m.txt"))), QByteArray("\xD6\xD0\r\ntwo\r\n"));
}

void TestPlyndraMerge::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString one = QStringLiteral("One.TXT");
    const QString out = QStringLiteral("--output");
    QTest::newRow("one file") << QStringList{out, QStringLiteral("m.txt"), one} << 1
                              << QStringLiteral("提示:只有两个以上的文件才能合并呀！\n");
    QTest::newRow("no file name in the output")
        << QStringList{out, QStringLiteral("sub/"), one, one} << 1
        << QStringLiteral("提示:请输入新文件名 ！\n");
    QTest::newRow("input cannot be opened")
        << QStringList{out, QStringLiteral("m.txt"), one,
                       QStringLiteral("/proc/sys/vm/drop_caches")}
        << 1
        << QStringLiteral("ClassName: EFOpenError\nMessage: Cannot open file "
                          "\"/proc/sys/vm/drop_caches\". Permission denied\n");
    QTest::newRow("no output") << QStringList{one, one} << 2
                               << QStringLiteral("plyndra-merge: --output PATH is required\n");
    QTest::newRow("unknown type") << QStringList{QStringLiteral("--type"),
                                                 QStringLiteral(".doc"),
                                                 out,
                                                 QStringLiteral("m"),
                                                 one,
                                                 one}
                                  << 2
                                  << QStringLiteral(
                                         "plyndra-merge: --type is .txt or .rtf, not .doc\n");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("-x"), out, QStringLiteral("m"), one, one} << 2
        << QStringLiteral("plyndra-merge: unknown option -x\n");
}

void TestPlyndraMerge::refusals() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (args.contains(QStringLiteral("/proc/sys/vm/drop_caches")) &&
        QFile(QStringLiteral("/proc/sys/vm/drop_caches")).open(QIODevice::ReadOnly))
        QSKIP("no unreadable regular file on this system");
    const Run run = plyndraMerge(args, m_dir->path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.startsWith(message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("m.txt"))));
}

void TestPlyndraMerge::helpShowsTheInterface() {
    // Scripts rely on this exact synopsis; --help wins over a missing --output.
    const Run run = plyndraMerge({QStringLiteral("--help")}, m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.err.isEmpty());
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Usage: plyndra-merge [--name-lines] [--separator] [--type .txt|.rtf] "
                            "--output PATH [--] FILE..."));
    for (const char *option : {"--name-lines", "--separator", "--type", "--output", "--help"})
        QVERIFY2(run.out.contains(QStringLiteral("\n  ") + QLatin1String(option)), option);
}

QTEST_GUILESS_MAIN(TestPlyndraMerge)
#include "tst_plyndramerge.moc"

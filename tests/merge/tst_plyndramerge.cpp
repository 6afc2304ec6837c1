// plyndra-merge run as scripts run it: arguments in, bytes, texts and exit
// codes out.
#include "tests/support/TestFiles.h"
#include "tests/support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <filesystem>
#include <iterator>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes; ///< standard output as it came
};

// Waits at most thirty seconds for the process. One that does not end in time, or ends by a signal
// (CrashExit), is killed and waited for so that no child outlives the test, and the caller gets a
// default Run whose exitCode of -1 fails any comparison with 0, 1 or 2. Otherwise both channels
// are read exactly once.
Run finished(QProcess &process) {
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Read into a local first: a second readAllStandardOutput would return nothing, and both the
    // decoded text and the raw bytes need the same data.
    const QByteArray out = process.readAllStandardOutput();
    return {process.exitCode(), QString::fromUtf8(out),
            QString::fromUtf8(process.readAllStandardError()), out};
}

// Starts the program with the arguments as given and no shell between, so names with spaces,
// quotes or line breaks each arrive as one argument. The program defaults to the built one; a
// copied executable can be passed so that it runs beside a Config.ini of its own.
Run plyndraMerge(const QStringList &args, const QString &workingDirectory,
                 const QString &program = QStringLiteral(PLYNDRA_MERGE_EXE)) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, args);
    return finished(process);
}

/// Runs `script` with /bin/sh in `workingDirectory`; "$0" in it is plyndra-merge.
Run shell(const QString &script, const QString &workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // The word after the script becomes $0 of sh -c. That is how scripts call "$0" to run
    // plyndra-merge under limits, traps or pipes that the shell sets up.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral(PLYNDRA_MERGE_EXE)});
    return finished(process);
}

/// The folder's files, hidden ones included (a left-over temporary file shows here).
QStringList files(const QString &folder) {
    // Folders such as "sub" are never listed. Hidden brings in dot names and System brings in
    // FIFOs, sockets and devices, so a left-over staging file of any kind shows. Sorting by name
    // makes lists from two moments comparable with ==.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestPlyndraMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void mergesTwoFiles();
    void noInputFoundFailsAndKeepsOutput();
    void codePageSettingBesideTheProgram();
    void refusals_data();
    void refusals();
    void helpShowsTheInterface();
    void diskFullKeepsOldOutput_data();
    void diskFullKeepsOldOutput();
    void awkwardNames_data();
    void awkwardNames();
    void nonUtf8NamesRefused_data();
    void nonUtf8NamesRefused();
    void onlyRegularFilesRead();
    void standardOutput_data();
    void standardOutput();
    void filesFrom_data();
    void filesFrom();
    void interruptedMergeLeavesNothing_data();
    void interruptedMergeLeavesNothing();
    void settingsFileThatIsNoFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Each test gets a fresh folder with One.TXT ("1\n2", no final line break) and sub/two.txt (mark,
// "two", a lone carriage return). The expected outputs below show both normalized to CRLF-ended
// lines.
void TestPlyndraMerge::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    writeFile(m_dir->filePath(QStringLiteral("One.TXT")), "1\n2");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    writeFile(m_dir->filePath(QStringLiteral("sub/two.txt")), "\xEF\xBB\xBFtwo\r");
}

// The same arguments run twice: first with out/ missing, so creating the output fails with exit 1
// and nothing on standard output; then with the folder made, so the merge succeeds and the missing
// gone.txt only earns a warning on standard error.
void TestPlyndraMerge::mergesTwoFiles() {
    const QStringList args{QStringLiteral("--name-lines"), QStringLiteral("--separator"),
                           QStringLiteral("--output"),     QStringLiteral("out/merged.txt"),
                           QStringLiteral("One.TXT"),      QStringLiteral("sub/two.txt"),
                           QStringLiteral("gone.txt")};

    const Run noFolder = plyndraMerge(args, m_dir->path());
    QCOMPARE(noFolder.exitCode, 1);
    // The error names the output by its absolute path although it was given relative to the
    // working directory.
    QVERIFY2(noFolder.err.startsWith(
                 QStringLiteral("ClassName: EFCreateError\nMessage: Cannot create file \"%1\". ")
                     .arg(m_dir->filePath(QStringLiteral("out/merged.txt")))),
             qPrintable(noFolder.err));
    QVERIFY(noFolder.out.isEmpty());

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    const Run run = plyndraMerge(args, m_dir->path());
    QCOMPARE(run.exitCode, 0);
    // With a file as output the success text goes to standard output; standardOutput shows it
    // moving to standard error when the merge itself goes there.
    QCOMPARE(run.out, QStringLiteral("提示: 合并成功！\n"));
    QCOMPARE(run.err,
             QStringLiteral("plyndra-merge: skipped \"gone.txt\": No such file or directory\n"));
    // Runs under LC_ALL=C.UTF-8: code page 65001, so the output starts with its mark.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("out/merged.txt"))),
             QByteArray("\xEF\xBB\xBF"
                        "one\r\n1\r\n2\r\n  \r\ntwo\r\ntwo\r\n  \r\n"));
}

// gone.txt is missing and sub is a folder, so no input can be read: the run fails with an open
// error for gone.txt, prints nothing to standard output and leaves m.txt holding "old".
void TestPlyndraMerge::noInputFoundFailsAndKeepsOutput() {
    writeFile(m_dir->filePath(QStringLiteral("m.txt")), "old");
    const Run run = plyndraMerge({QStringLiteral("--output"), QStringLiteral("m.txt"),
                                  QStringLiteral("gone.txt"), QStringLiteral("sub")},
                                 m_dir->path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("ClassName: EFOpenError\nMessage: Cannot open file \"%1\". "
                                     "No such file or directory\n")
                          .arg(m_dir->filePath(QStringLiteral("gone.txt"))));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("m.txt"))), QByteArray("old"));
}

void TestPlyndraMerge::codePageSettingBesideTheProgram() {
    // A copy of the program with its own Config.ini, so no other test sees it.
    const QString program = m_dir->filePath(QStringLiteral("plyndra-merge"));
    QVERIFY(QFile::copy(QStringLiteral(PLYNDRA_MERGE_EXE), program));
    // The settings are written with CRLF line ends. The copy, this file and the working directory
    // are all the test folder.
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

// The rows show two exit codes: 1 when the merge itself refuses or fails, 2 for a command line
// that cannot be used at all.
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
    // The unreadable-input row is skipped when the support helper unreadableRegularFile() returns
    // an empty name.
    if (args.contains(QStringLiteral("/proc/sys/vm/drop_caches")) &&
        unreadableRegularFile().isEmpty())
        QSKIP("no unreadable regular file on this system");
    const Run run = plyndraMerge(args, m_dir->path());
    QCOMPARE(run.exitCode, exitCode);
    // Only the start of standard error is checked, so more lines may follow. m.txt must not exist
    // even for refusals found after the arguments were parsed.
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
    // Each option must start an indented line of the help text, which rules out one that is only
    // mentioned inside another line.
    for (const char *option : {"--name-lines", "--separator", "--type", "--output", "--files-from",
                               "--null", "--help", "--version"})
        QVERIFY2(run.out.contains(QStringLiteral("\n  ") + QLatin1String(option)), option);

    // --version too needs no --output; the version is the project's.
    const Run version = plyndraMerge({QStringLiteral("--version")}, m_dir->path());
    QCOMPARE(version.exitCode, 0);
    // PLYNDRA_VERSION is a build-time string macro pasted into the literal, so the expected text
    // follows the build.
    QCOMPARE(version.out, QStringLiteral("plyndra-merge " PLYNDRA_VERSION "\n"));
    QVERIFY(version.err.isEmpty());
}

void TestPlyndraMerge::diskFullKeepsOldOutput_data() {
    QTest::addColumn<QString>("type");
    // A "$" in the expected text stands for the test folder's path and is replaced before
    // comparing, because the plain-text error names the output by its absolute path.
    QTest::addColumn<QString>("error");
    QTest::newRow("plain text") << QStringLiteral(".txt")
                                << QStringLiteral("ClassName: EWriteError\nMessage: Stream write "
                                                  "error \"$/out.txt\". File too large\n");
    QTest::newRow("rich text") << QStringLiteral(".rtf")
                               << QStringLiteral("ClassName: EOutOfResources\nMessage: Failed to "
                                                 "Save Stream\n");
}

// big.txt holds 1 MiB, so merging it twice goes far past the limit. A signal ignored by trap ''
// stays ignored across exec, so the write fails with EFBIG instead of killing the process. exec
// makes the shell's exit code the program's own.
void TestPlyndraMerge::diskFullKeepsOldOutput() {
#ifdef Q_OS_UNIX
    QFETCH(QString, type);
    QFETCH(QString, error);
    writeFile(m_dir->filePath(QStringLiteral("big.txt")), QByteArray(1 << 20, 'x'));
    writeFile(m_dir->filePath(QStringLiteral("out.txt")), "old");
    // Files may not grow past a few dozen KiB and the signal that would kill
    // the process is ignored: the output's writes fail with "File too large".
    const Run run = shell(QStringLiteral("trap '' XFSZ; ulimit -f 64; "
                                         "exec \"$0\" --type %1 --output out.txt big.txt big.txt")
                              .arg(type),
                          m_dir->path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, error.replace(QLatin1Char('$'), m_dir->path()));
    QVERIFY(run.out.isEmpty());
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("out.txt"))), QByteArray("old"));
    // Only the inputs and the untouched output remain, so whatever the failed merge wrote was
    // removed.
    QCOMPARE(files(m_dir->path()),
             QStringList({QStringLiteral("One.TXT"), QStringLiteral("big.txt"),
                          QStringLiteral("out.txt")}));
#else
    QSKIP("file size limits are a POSIX feature");
#endif
}

// The header is the name line the program writes: the name without its extension. A lone "-" has
// no extension and stays "-".
void TestPlyndraMerge::awkwardNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("spaces") << QStringLiteral(" a b  c.txt") << QByteArray(" a b  c");
    QTest::newRow("quotes") << QStringLiteral("say \"hi\" 'x'.txt") << QByteArray("say \"hi\" 'x'");
    QTest::newRow("a line break stays in the name line")
        << QStringLiteral("two\nlines.txt") << QByteArray("two\nlines");
    QTest::newRow("leading dash") << QStringLiteral("-n.txt") << QByteArray("-n");
    QTest::newRow("a lone dash is a file") << QStringLiteral("-") << QByteArray("-");
    QTest::newRow("Chinese") << QStringLiteral("第一章.TXT") << QByteArray("第一章");
}

void TestPlyndraMerge::awkwardNames() {
    QFETCH(QString, name);
    QFETCH(QByteArray, header);
    // "--" ends the options, so names starting with a dash, and a lone dash, are read as files.
    // Each name is given twice, so the expected output is the mark followed by the header line and
    // "x", repeated twice.
    writeFile(m_dir->filePath(name), "x");
    const Run run = plyndraMerge({QStringLiteral("--name-lines"), QStringLiteral("--output"),
                                  QStringLiteral("m.txt"), QStringLiteral("--"), name, name},
                                 m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("m.txt"))),
             "\xEF\xBB\xBF" + (header + "\r\nx\r\n").repeated(2));
}

void TestPlyndraMerge::nonUtf8NamesRefused_data() {
    // Shell words: printf makes the byte FF or FE that no UTF-8 text holds.
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("an input")
        << QStringLiteral("--output m.txt \"$(printf 'bad\\377.txt')\" One.TXT")
        << QStringLiteral("cannot take \"bad\\xFF.txt\": names must be UTF-8");
    QTest::newRow("the output")
        << QStringLiteral("--output \"$(printf 'm\\376.txt')\" One.TXT One.TXT")
        << QStringLiteral("cannot take \"m\\xFE.txt\": names must be UTF-8");
}

void TestPlyndraMerge::nonUtf8NamesRefused() {
    // Taken as text such a name would become another one: the input would be
    // skipped as missing (or, as here, stand-in "bad\uFFFD.txt" read instead),
    // the output written under a different name.
    QFETCH(QString, args);
    QFETCH(QString, message);
    writeFile(m_dir->filePath(QStringLiteral("bad\uFFFD.txt")), "x");
    QVERIFY(
        shell(QStringLiteral("printf x > \"$(printf 'bad\\377.txt')\""), m_dir->path()).exitCode ==
        0);
    // The arguments are unquoted shell words, so the command substitutions in them produce the
    // non-UTF-8 bytes.
    const Run run = shell(QStringLiteral("exec \"$0\" ") + args, m_dir->path());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("plyndra-merge: ") + message + QLatin1Char('\n'));
    QVERIFY(run.out.isEmpty());
    // One.TXT, sub and the two bad names, nothing written (counted as bytes:
    // QDir does not list a name that is not UTF-8).
    const auto entries =
        std::filesystem::directory_iterator(QFile::encodeName(m_dir->path()).toStdString());
    // Four entries (One.TXT, sub and the two bad names) mean neither m.txt nor the refused output
    // name was created.
    QCOMPARE(std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)), 4);
}

void TestPlyndraMerge::onlyRegularFilesRead() {
    // Reading a FIFO would wait for a writer and a device may never end: the
    // merge takes regular files only, through links, and never hangs.
#ifdef Q_OS_UNIX
    const QString fifo = m_dir->filePath(QStringLiteral("fifo.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("One.TXT"), m_dir->filePath(QStringLiteral("link.txt"))));
    QVERIFY(
        QFile::link(QStringLiteral("gone.txt"), m_dir->filePath(QStringLiteral("dangling.txt"))));
    // The FIFO, both devices, the folder and the dangling link leave no mark on the output. Only
    // link.txt, read through to One.TXT, and One.TXT itself are merged, hence "1\r\n2\r\n" twice
    // and exit 0.
    const Run run = plyndraMerge(
        {QStringLiteral("--output"), QStringLiteral("m.txt"), QStringLiteral("fifo.txt"),
         QStringLiteral("/dev/zero"), QStringLiteral("/dev/null"), QStringLiteral("sub"),
         QStringLiteral("dangling.txt"), QStringLiteral("link.txt"), QStringLiteral("One.TXT")},
        m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("m.txt"))),
             QByteArray("\xEF\xBB\xBF"
                        "1\r\n2\r\n1\r\n2\r\n"));
#else
    QSKIP("FIFOs and devices are POSIX features");
#endif
}

void TestPlyndraMerge::standardOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("type");
    QTest::newRow("- is standard output") << QStringLiteral("-") << QStringLiteral(".txt");
    QTest::newRow("- takes the RTF document") << QStringLiteral("-") << QStringLiteral(".rtf");
    QTest::newRow("/dev/fd/1 names it too")
        << QStringLiteral("/dev/fd/1") << QStringLiteral(".txt");
}

// A reference file "ref" is first made with the same type and inputs. The pipe's raw bytes must
// equal it; outBytes is compared rather than decoded text, so that no byte is changed by decoding.
void TestPlyndraMerge::standardOutput() {
    // A pipe: the merge goes into it, the success text to standard error.
    QFETCH(QString, output);
    QFETCH(QString, type);
    const QStringList inputs{QStringLiteral("One.TXT"), QStringLiteral("sub/two.txt")};
    QVERIFY(plyndraMerge(QStringList{QStringLiteral("--type"), type, QStringLiteral("--output"),
                                     QStringLiteral("ref")} +
                             inputs,
                         m_dir->path())
                .exitCode == 0);
    const QStringList before = files(m_dir->path());

    const Run run = plyndraMerge(
        QStringList{QStringLiteral("--type"), type, QStringLiteral("--output"), output} + inputs,
        m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outBytes, readFile(m_dir->filePath(QStringLiteral("ref"))));
    // The success text moves to standard error so that it does not mix into the merged bytes on
    // the pipe.
    QCOMPARE(run.err, QStringLiteral("提示: 合并成功！\n"));
    // The list, which already holds ref, must not change: nothing named "-" and no staging file is
    // made when the output is a descriptor.
    QCOMPARE(files(m_dir->path()), before);
}

void TestPlyndraMerge::filesFrom_data() {
    // Shell words run in the test folder ("$0" is plyndra-merge); the merged
    // text expected in m.txt (after its byte-order mark), or nothing when it
    // must not be written; the exit code and the start of standard error.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("merged");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    const QByteArray one("1\r\n2\r\n");
    const QByteArray two("two\r\n");
    QTest::newRow("one name per line from a file")
        << QStringLiteral("printf 'One.TXT\\nsub/two.txt\\n' > list; "
                          "\"$0\" --output m.txt --files-from list")
        << one + two << 0 << QString();
    // The first \n is a real line break inside the shell's single quotes, naming the file "a",
    // line break, "b.txt". With NUL-ended names that line break stays inside the name, so the
    // file's "x" is merged before One.TXT.
    QTest::newRow("names ending in NUL from standard input, a line break inside one")
        << QStringLiteral(
               "printf 'x' > 'a\nb.txt'; "
               "printf 'a\\nb.txt\\0One.TXT' | \"$0\" --null --files-from - --output m.txt")
        << "x\r\n" + one << 0 << QString();
    // The list's names are taken where --files-from stands, so the order is two, one, two.
    QTest::newRow("the list's names in its place among the files")
        << QStringLiteral("printf 'One.TXT\\n' > list; "
                          "\"$0\" --output m.txt sub/two.txt --files-from list sub/two.txt")
        << two + one + two << 0 << QString();
    // 4 MB of names (each 407 bytes: ./ 200 times, then One.TXT), twice what
    // a command line takes on Linux.
    QTest::newRow("10,000 long names, far past the argument limit")
        << QStringLiteral("awk 'BEGIN { for (i = 0; i < 200; i++) p = p \"./\"; "
                          "for (i = 0; i < 10000; i++) print p \"One.TXT\" }' "
                          "| \"$0\" --output m.txt --files-from -")
        << one.repeated(10000) << 0 << QString();
    // One bad name in the list refuses the whole run before anything is written, so no m.txt
    // exists.
    QTest::newRow("a name in the list that is not UTF-8 is refused")
        << QStringLiteral("printf 'One.TXT\\nbad\\377.txt\\n' > list; "
                          "\"$0\" --output m.txt --files-from list One.TXT")
        << QByteArray() << 1
        << QStringLiteral("plyndra-merge: cannot take \"bad\\xFF.txt\": names must be UTF-8\n");
    QTest::newRow("a list that cannot be read")
        << QStringLiteral("\"$0\" --output m.txt --files-from gone.list One.TXT") << QByteArray()
        << 1
        << QStringLiteral("plyndra-merge: cannot read the list \"gone.list\": No such file or "
                          "directory\n");
    // Exit 2: a usage error, caught like the other command-line refusals.
    QTest::newRow("--null without a list")
        << QStringLiteral("\"$0\" --null --output m.txt One.TXT One.TXT") << QByteArray() << 2
        << QStringLiteral("plyndra-merge: --null needs --files-from\n");
}

// An empty expected text means m.txt must not exist. Otherwise the success text is on standard
// output and m.txt is the mark followed by the merged text. An empty error matches any standard
// error through startsWith.
void TestPlyndraMerge::filesFrom() {
    QFETCH(QString, script);
    QFETCH(QByteArray, merged);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    const Run run = shell(script, m_dir->path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    const QString out = m_dir->filePath(QStringLiteral("m.txt"));
    if (merged.isEmpty()) {
        QVERIFY(!QFile::exists(out));
    } else {
        QCOMPARE(run.out, QStringLiteral("提示: 合并成功！\n"));
        QCOMPARE(readFile(out), "\xEF\xBB\xBF" + merged);
    }
}

void TestPlyndraMerge::interruptedMergeLeavesNothing_data() {
    QTest::addColumn<int>("signal");
    // SIGKILL cannot be caught, so nothing the program does at that moment can remove a named
    // staging file; the row still requires that nothing be left.
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT, as Ctrl-C sends") << int(SIGINT);
    QTest::newRow("SIGHUP, as a closed terminal sends") << int(SIGHUP);
}

void TestPlyndraMerge::interruptedMergeLeavesNothing() {
    // A real signal on a running merge: a 1 GiB input (sparse, so it takes
    // no disk) merged twice runs long enough to be caught while the output
    // is being written, which shows in its open descriptors.
    QFETCH(int, signal);
    const QString big = m_dir->filePath(QStringLiteral("big.txt"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 30));
    }
    writeFile(m_dir->filePath(QStringLiteral("out.txt")), "old");
    const QStringList before = files(m_dir->path());

    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    process.start(QStringLiteral(PLYNDRA_MERGE_EXE),
                  {QStringLiteral("--output"), QStringLiteral("out.txt"), QStringLiteral("big.txt"),
                   QStringLiteral("big.txt")});
    QVERIFY(process.waitForStarted());
    const QString descriptors = QStringLiteral("/proc/%1/fd").arg(process.processId());
    // The trailing slash keeps a sibling folder whose name merely starts with the same text from
    // matching.
    const QByteArray folder = QFile::encodeName(m_dir->path()) + '/';
    const QByteArray input = QFile::encodeName(big);
    bool writing = false;
    // Polls /proc/<pid>/fd up to 10000 times with 1 ms sleeps, until a descriptor links into the
    // test folder to something other than big.txt, meaning the output or its staging file is open.
    // Only then is the signal sent, so it lands mid-write.
    for (int wait = 0; wait < 10000 && !writing && process.state() == QProcess::Running; ++wait) {
        // An unnamed file shows as "<folder>/#<inode> (deleted)", a named one by its name.
        for (const QString &entry :
             QDir(descriptors).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const ssize_t n =
                ::readlink(QFile::encodeName(descriptors + QLatin1Char('/') + entry).constData(),
                           target, sizeof target);
            // readlink returns -1 for a descriptor closed between listing and reading; an empty
            // link then matches nothing.
            const QByteArray link(target, n > 0 ? n : 0);
            writing = writing || (link.startsWith(folder) && link != input);
        }
        if (!writing)
            QThread::usleep(1000);
    }
    QVERIFY2(writing, "the merge never had its output open");
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
    QVERIFY(process.waitForFinished(30000));
    // CrashExit shows that the process died of the signal itself, not that it caught it and
    // exited.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // before holds big.txt, One.TXT and out.txt, so an equal list means no staging file survived
    // the signal, and out.txt still holds "old".
    QCOMPARE(files(m_dir->path()), before);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("out.txt"))), QByteArray("old"));
}

void TestPlyndraMerge::settingsFileThatIsNoFile() {
    // A FIFO where Config.ini goes must not make the program wait for a
    // writer for ever: it is no settings file, and the merge runs.
#ifdef Q_OS_UNIX
    const QString program = m_dir->filePath(QStringLiteral("plyndra-merge"));
    QVERIFY(QFile::copy(QStringLiteral(PLYNDRA_MERGE_EXE), program));
    const QString fifo = m_dir->filePath(QStringLiteral("Config.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The copy is run, so the FIFO stands where that program would look for its Config.ini; a run
    // that blocked on it would hit finished's thirty-second limit and fail.
    const Run run = plyndraMerge({QStringLiteral("--output"), QStringLiteral("m.txt"),
                                  QStringLiteral("One.TXT"), QStringLiteral("One.TXT")},
                                 m_dir->path(), program);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("m.txt"))),
             QByteArray("\xEF\xBB\xBF"
                        "1\r\n2\r\n1\r\n2\r\n"));
    // The FIFO is still there and still not a regular file: the program neither replaced nor
    // removed it.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
#else
    QSKIP("FIFOs are a POSIX feature");
#endif
}

// The moc output is included because the Q_OBJECT class is defined in this .cpp; the macro
// supplies a main with no GUI application.
QTEST_GUILESS_MAIN(TestPlyndraMerge)
#include "tst_plyndramerge.moc"

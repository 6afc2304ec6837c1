// The settings: the INI layer over a file (reads, in-place writes, refusals,
// bad bytes) and the typed Settings over Config.ini (defaults, the option
// rule, failures, where the file lives).
#include "settings/IniDocument.h"
#include "settings/Settings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plyndra;

namespace {

#ifdef Q_OS_WIN
// The line ending that files created by Settings are expected to use: a new file's bytes are
// compared against "[Main]" + kNl + "KeepOnTop=False" + kNl.
const QByteArray kNl = QByteArrayLiteral("\r\n");
#else
const QByteArray kNl = QByteArrayLiteral("\n");
#endif

// Picks which byte of each UTF-16 code unit utf16WithBom writes first, and which byte-order mark
// it puts in front.
enum class ByteOrder { LittleEndian, BigEndian };

/// `text` as UTF-16 in `order`, after the byte-order mark of that order.
QByteArray utf16WithBom(const QString &text, ByteOrder order) {
    const bool big = order == ByteOrder::BigEndian;
    // The two-byte mark comes first. For U+5F20, BigEndian then appends 0x5F 0x20 and LittleEndian
    // appends 0x20 0x5F.
    QByteArray bytes = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    // Each QChar is one UTF-16 code unit, so a character outside the basic plane arrives as two
    // surrogates and is written as two units.
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(big ? high : low);
        bytes.append(big ? low : high);
    }
    return bytes;
}

const QString kMain = QStringLiteral("Main");

/// What a read of the file gives: the value, "DEFAULT" when the file, the
/// section or the key is missing, "FAILED" when the file cannot be read.
QString readValue(const QString &path, const QString &section, const QString &key) {
    // readValue folds the three outcomes into one string, so that data rows can give the expected
    // result as a single column.
    const IniReadResult result = readIniValue(path, section, key);
    switch (result.status) {
    case IniReadStatus::Found:
        return result.value;
    case IniReadStatus::Missing:
        return QStringLiteral("DEFAULT");
    case IniReadStatus::Failed:
        return QStringLiteral("FAILED");
    }
    // Reached only when status holds none of the three enumerators; it then returns an empty
    // string.
    return {};
}

// Used as user id and group id alike: the child in perUserFileWhenBesideCannotBeWritten switches
// to it, and the home folder is handed over to it.
constexpr uid_t kNobody = 65534;

/// Sets the process's peak resident memory back to what is resident now.
void resetPeakMemory() {
    // The write is best effort: if the file cannot be opened, nothing is reset and the later
    // measurement also counts memory used earlier.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
}

/// The process's peak resident memory in bytes.
qint64 peakMemory() {
    // Returns 0 when the status file cannot be read, so the growth measured from two calls is then
    // 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The VmHWM line reads like "VmHWM:   2048 kB". mid(6) drops the label, trimming leaves "2048
    // kB", and the first field shifted left by 10 gives 2097152 bytes.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() << 10;
    }
    return 0;
}

} // namespace

// Every private slot is a test function run by QTest. A slot ending in _data fills the rows that
// QFETCH reads in the slot of the same name without the suffix.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The same Config.ini path inside m_dir for every test. m_dir lives as long as the object, so
    // files survive from one test function to the next unless init or the test removes them.
    QString m_path;

private Q_SLOTS:
    // QTest calls init before each test function.
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Config.ini"));
        // Removes a Config.ini left by an earlier test, so each test starts with no file.
        // QFile::remove cannot delete a folder, which is why failedWrites removes its folder
        // itself.
        QFile::remove(m_path);
    }

    // Reading alone must neither create the file nor fail: each getter falls back to its default.
    void missingFileGivesDefaultsAndCreatesNothing() {
        const Settings settings(m_path);
        QVERIFY(settings.keepOnTop());
        QVERIFY(settings.addFileName());
        QVERIFY(settings.addBlankLine());
        QCOMPARE(settings.lastFolder(), Settings::defaultOutputFolder());
        QCOMPARE(settings.codePage(), systemCodePage());
        QCOMPARE(readValue(m_path, kMain, QStringLiteral("KeepOnTop")), QStringLiteral("DEFAULT"));
        // Checked after the Settings has been built and read from, so none of those reads created
        // the file.
        QVERIFY(!QFile::exists(m_path));
    }

    void firstWriteCreatesMainWithOneKey() {
        Settings settings(m_path);
        QVERIFY(settings.setKeepOnTop(false));
        // The header and key are spelled as Settings writes them, with the platform line ending.
        QCOMPARE(readFile(m_path), "[Main]" + kNl + "KeepOnTop=False" + kNl);
        // Checks that no UTF-8 byte-order mark is written at the start of a new file.
        QVERIFY(!readFile(m_path).startsWith("\xEF\xBB\xBF"));
        QVERIFY(!settings.keepOnTop());
        // The key is looked up in lower case here, so this read only succeeds if key names match
        // without regard to case.
        QCOMPARE(readValue(m_path, kMain, QStringLiteral("keepontop")), QStringLiteral("False"));
    }

    void settingsKeys_data() {
        // The file, then what each getter makes of it.
        QTest::addColumn<QByteArray>("contents");
        // An empty expected value is replaced in settingsKeys by Settings::defaultOutputFolder().
        QTest::addColumn<QString>("lastFolder"); // empty: the default folder
        QTest::addColumn<bool>("keepOnTop");
        QTest::addColumn<bool>("addFileName");
        QTest::addColumn<bool>("addBlankLine");
        // 0 is replaced in settingsKeys by systemCodePage().
        QTest::addColumn<int>("codePage"); // 0: the system's
        QTest::newRow("exactly True is on, False is off")
            << QByteArray("[Main]\nKeepOnTop=True\nAddFileName=False\nAddBlankLine=True\n")
            << QString() << true << false << true << 0;
        QTest::newRow("any other value is off: true, 1, empty")
            << QByteArray("[Main]\nKeepOnTop=true\nAddFileName=1\nAddBlankLine=\n") << QString()
            << false << false << false << 0;
        QTest::newRow("names in any case, values as stored")
            << QByteArray("[main]\nlastfolder= /srv/out/ \nkeepontop=False\ncodepage=936\n")
            << QStringLiteral("/srv/out/") << false << true << true << 936;
        // The quotes are stripped on reading, which leaves only blanks; a value made only of
        // blanks counts as no folder.
        QTest::newRow("a blank folder gives the default")
            << QByteArray("[Main]\nLastFolder=\" \t \"\n") << QString() << true << true << true
            << 0;
        QTest::newRow("a code page that is no code page gives the system's")
            << QByteArray("[Main]\nCodePage=cp936\n") << QString() << true << true << true << 0;
        QTest::newRow("keys of another section are not read")
            << QByteArray("[Other]\nKeepOnTop=False\nCodePage=936\n") << QString() << true << true
            << true << 0;
    }
    // One row per file content: the file is written, a fresh Settings reads it, and each getter is
    // compared with the row.
    void settingsKeys() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, lastFolder);
        QFETCH(bool, keepOnTop);
        QFETCH(bool, addFileName);
        QFETCH(bool, addBlankLine);
        QFETCH(int, codePage);
        writeFile(m_path, contents);
        const Settings settings(m_path);
        QCOMPARE(settings.lastFolder(),
                 lastFolder.isEmpty() ? Settings::defaultOutputFolder() : lastFolder);
        QCOMPARE(settings.keepOnTop(), keepOnTop);
        QCOMPARE(settings.addFileName(), addFileName);
        QCOMPARE(settings.addBlankLine(), addBlankLine);
        QCOMPARE(settings.codePage(), codePage == 0 ? systemCodePage() : codePage);
        // The getters must not rewrite the file, not even to normalise it.
        QCOMPARE(readFile(m_path), contents);
    }

    // Uses a comment, a key spelled in lower case, and a key Settings does not know, to check that
    // setters touch only their own lines.
    void settersWriteTheirKeysInPlace() {
        writeFile(m_path, "; mine\n[Main]\nkeepontop=True\nOther=x\n");
        Settings settings(m_path);
        QVERIFY(settings.setKeepOnTop(false));
        QVERIFY(settings.setAddFileName(true));
        QVERIFY(settings.setAddBlankLine(false));
        QVERIFY(settings.setLastFolder(QStringLiteral("/home/\u5F20/")));
        // The existing key keeps its lower-case name and only its value changes. New keys follow
        // the section's last key in the order the setters ran, with the file's LF endings, and
        // U+5F20 is stored as UTF-8.
        QCOMPARE(readFile(m_path), QByteArray("; mine\n[Main]\nkeepontop=False\nOther=x\n"
                                              "AddFileName=True\nAddBlankLine=False\n"
                                              "LastFolder=/home/\xE5\xBC\xA0/\n"));
        QCOMPARE(settings.lastFolder(), QStringLiteral("/home/\u5F20/"));
        QVERIFY(!settings.keepOnTop());
        QVERIFY(!settings.addBlankLine());
    }

    void read_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString main = kMain;
        const QString key = QStringLiteral("LastFolder");
        // The header has blanks both outside and inside its brackets, and the key has blanks
        // around the equals sign.
        QTest::newRow("names match without case and blanks")
            << QByteArray("  [ mAIN ]  \nlastfolder = /srv/x/\n") << main << key
            << QStringLiteral("/srv/x/");
        QTest::newRow("caller's names are trimmed too")
            << QByteArray("[Main]\nLastFolder=a\n") << QStringLiteral(" Main ")
            << QStringLiteral(" LastFolder ") << QStringLiteral("a");
        QTest::newRow("blanks around the value go")
            << QByteArray("[Main]\nLastFolder=\t C:\\a b\\  \r\n") << main << key
            << QStringLiteral("C:\\a b\\");
        // Only the outermost pair is removed: ""x"" becomes "x".
        QTest::newRow("one pair of double quotes goes")
            << QByteArray("[Main]\nLastFolder=\"\"x\"\"\n") << main << key
            << QStringLiteral("\"x\"");
        QTest::newRow("one pair of single quotes goes, blanks inside stay")
            << QByteArray("[Main]\nLastFolder= ' x ' \n") << main << key << QStringLiteral(" x ");
        QTest::newRow("unmatched quotes stay")
            << QByteArray("[Main]\nLastFolder=\"x'\n") << main << key << QStringLiteral("\"x'");
        QTest::newRow("empty value reads empty, not the default")
            << QByteArray("[Main]\nLastFolder=\n") << main << key << QString();
        QTest::newRow("missing key gives the default")
            << QByteArray("[Main]\nOther=1\n") << main << key << QStringLiteral("DEFAULT");
        QTest::newRow("key of another section is not seen")
            << QByteArray("[Other]\nLastFolder=1\n[Main]\nX=2\n") << main << key
            << QStringLiteral("DEFAULT");
        // Only the first [Main] is searched. LastFolder sits in the second one, so the read gives
        // the default.
        QTest::newRow("first matching section wins")
            << QByteArray("[Main]\nX=1\n[main]\nLastFolder=2\n") << main << key
            << QStringLiteral("DEFAULT");
        QTest::newRow("first matching key wins")
            << QByteArray("[Main]\nLastFolder=1\nLASTFOLDER=2\n") << main << key
            << QStringLiteral("1");
        // The key is asked for with its semicolon. A comment line is never matched as a key, even
        // by that name.
        QTest::newRow("a comment is not a key")
            << QByteArray("[Main]\n;LastFolder=1\n") << QStringLiteral("Main")
            << QStringLiteral(";LastFolder") << QStringLiteral("DEFAULT");
        QTest::newRow("a value keeps its own equals signs")
            << QByteArray("[Main]\nLastFolder=a=b\n") << main << key << QStringLiteral("a=b");
        QTest::newRow("UTF-8 text with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Main]\nLastFolder=/home/\xE5\xBC\xA0/\n") << main << key
            << QStringLiteral("/home/\u5F20/");
        const QString utf16Text = QStringLiteral("[Main]\r\nLastFolder=D:\\\u6587\u4EF6\\\r\n");
        QTest::newRow("UTF-16LE text with a byte-order mark")
            << utf16WithBom(utf16Text, ByteOrder::LittleEndian) << main << key
            << QStringLiteral("D:\\\u6587\u4EF6\\");
        QTest::newRow("UTF-16BE text with a byte-order mark")
            << utf16WithBom(utf16Text, ByteOrder::BigEndian) << main << key
            << QStringLiteral("D:\\\u6587\u4EF6\\");
        // 3000 stored characters read back as the first 2047.
        QTest::newRow("a value is cut to 2047 characters")
            << QByteArray("[Main]\nLastFolder=" + QByteArray(3000, 'v') + "\n") << main << key
            << QString(2047, QLatin1Char('v'));
        QTest::newRow("a last line without a line ending")
            << QByteArray("[Main]\nLastFolder=z") << main << key << QStringLiteral("z");
        // With CR alone as the line ending, the LastFolder under [Other] must not be taken; the
        // one under [Main] is.
        QTest::newRow("CR alone ends a line")
            << QByteArray("[Other]\rLastFolder=no\r[Main]\rLastFolder=/cr/\rX=1\r") << main << key
            << QStringLiteral("/cr/");
        // CR CR LF reads as a CR line end followed by a CR LF line end, leaving an empty line
        // between them, so the key on the next line is still found.
        QTest::newRow("CR CR LF: an empty line between")
            << QByteArray("[Main]\r\r\nLastFolder=y\r\n") << main << key << QStringLiteral("y");
    }
    // Each row writes its bytes to the file and compares what readValue gives for the row's
    // section and key.
    void read() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(m_path, contents);
        QCOMPARE(readValue(m_path, section, key), expected);
    }

    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // CRLF endings, a lower-case header, blanks around the equals sign, bytes that are not
        // valid UTF-8, and a second section holding the same key name.
        const QByteArray mixed =
            "; settings\r\n[main]\r\nKeepOnTop = True\r\nUnknown=\xFF\xFEraw\r\n"
            "\r\n[Other]\r\nKeepOnTop=1\r\n";
        // The key is asked for in capitals. Only the value on the matching line changes; the
        // blanks around the equals sign stay.
        QTest::newRow("replace in place keeps every other byte")
            << mixed << kMain << QStringLiteral("KEEPONTOP") << QStringLiteral("False")
            << QByteArray("; settings\r\n[main]\r\nKeepOnTop = False\r\nUnknown=\xFF\xFEraw\r\n"
                          "\r\n[Other]\r\nKeepOnTop=1\r\n");
        // The new line goes after the Unknown line and before the blank line that ends the
        // section, and ends in CRLF like the rest of the file.
        QTest::newRow("new key goes after the section's last key, file's line endings")
            << mixed << kMain << QStringLiteral("AddFileName") << QStringLiteral("True")
            << QByteArray("; settings\r\n[main]\r\nKeepOnTop = True\r\nUnknown=\xFF\xFEraw\r\n"
                          "AddFileName=True\r\n\r\n[Other]\r\nKeepOnTop=1\r\n");
        // The last line has no line ending, so the write first ends it with LF before appending
        // the new section.
        QTest::newRow("new section goes at the end")
            << QByteArray("[Other]\nA=1") << kMain << QStringLiteral("LastFolder")
            << QStringLiteral("/tmp/") << QByteArray("[Other]\nA=1\n[Main]\nLastFolder=/tmp/\n");
        // The new key goes straight after the header, ahead of the blank line and the next
        // section.
        QTest::newRow("key into an empty section goes right after its header")
            << QByteArray("[Main]\n\n[B]\n") << kMain << QStringLiteral("K") << QStringLiteral("v")
            << QByteArray("[Main]\nK=v\n\n[B]\n");
        QTest::newRow("first of duplicate keys is replaced")
            << QByteArray("[Main]\nK=1\nK=2\n") << kMain << QStringLiteral("k")
            << QStringLiteral("3") << QByteArray("[Main]\nK=3\nK=2\n");
        // The comment holds a character outside ASCII, so each rewrite must carry it over as its
        // three UTF-8 bytes.
        const QString utf16Lines = QStringLiteral("[Main]\r\n;\u6CE8\r\nK=1\r\n");
        QTest::newRow("UTF-16LE file is rewritten as UTF-8 with its lines")
            << utf16WithBom(utf16Lines, ByteOrder::LittleEndian) << kMain << QStringLiteral("K")
            << QStringLiteral("2") << QByteArray("[Main]\r\n;\xE6\xB3\xA8\r\nK=2\r\n");
        QTest::newRow("UTF-16BE file is rewritten as UTF-8 with its lines")
            << utf16WithBom(utf16Lines, ByteOrder::BigEndian) << kMain << QStringLiteral("K")
            << QStringLiteral("2") << QByteArray("[Main]\r\n;\xE6\xB3\xA8\r\nK=2\r\n");
        // A CR-only file must be split into lines at each CR. Otherwise the whole file is one
        // line, K is not found, and a second K would be added.
        QTest::newRow("CR-only lines: the key is replaced in its line, not added again")
            << QByteArray("[Main]\rK=1\rZ=2\r") << kMain << QStringLiteral("K")
            << QStringLiteral("3") << QByteArray("[Main]\rK=3\rZ=2\r");
        QTest::newRow("CR-only lines: a new key ends its line as the others do")
            << QByteArray("[Main]\rA=1\r[Next]\r") << kMain << QStringLiteral("K")
            << QStringLiteral("v") << QByteArray("[Main]\rA=1\rK=v\r[Next]\r");
        // Writing drops the mark but keeps LF endings, and the new value is stored in UTF-8.
        QTest::newRow("UTF-8 byte-order mark is dropped, lines kept")
            << QByteArray("\xEF\xBB\xBF[Main]\nK=1\n") << kMain << QStringLiteral("K")
            << QStringLiteral("\u5F20") << QByteArray("[Main]\nK=\xE5\xBC\xA0\n");
    }
    // Each row checks the exact bytes after the write and then that a read gives the value back.
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeFile(m_path, before);
        // Each row expects writeIniValue to succeed.
        QVERIFY(writeIniValue(m_path, section, key, value));
        QCOMPARE(readFile(m_path), after);
        // Reads back through the same section and key spelling, which may differ in case from what
        // the file holds.
        QCOMPARE(readValue(m_path, section, key), value);
    }

    // Inputs that writeIniValue must reject. A CR or LF in the value would start a new line, an
    // equals sign would move the split between key and value, and a blank key names no key.
    void refusedWriteLeavesFileAsItWas_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("value with LF") << QStringLiteral("K") << QStringLiteral("a\n[Evil]");
        QTest::newRow("value with CR") << QStringLiteral("K") << QStringLiteral("a\rb");
        QTest::newRow("key with equals sign") << QStringLiteral("A=B") << QStringLiteral("x");
        QTest::newRow("blank key") << QStringLiteral("  ") << QStringLiteral("x");
    }
    void refusedWriteLeavesFileAsItWas() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before("[Main]\nK=1\n");
        writeFile(m_path, before);
        // The write returns false, and the file keeps its bytes exactly.
        QVERIFY(!writeIniValue(m_path, kMain, key, value));
        QCOMPARE(readFile(m_path), before);
    }

    void failedWrites() {
        // CI runs as root, so permission bits cannot make a file unwritable:
        // a folder in the file's place and a missing folder can.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Config.ini")));
        // Settings is built on a path that is a folder; the setters below must report failure
        // rather than succeed.
        Settings settings(m_path);
        QVERIFY(!settings.setKeepOnTop(true));
        QVERIFY(!settings.setLastFolder(QStringLiteral("/x/")));
        QVERIFY(QFileInfo(m_path).isDir());
        // No file was created inside the folder standing in the file's place.
        QVERIFY(QDir(m_path).isEmpty());
        // A read that fails reads as an empty value: options off, the folder
        // the default.
        QCOMPARE(readValue(m_path, kMain, QStringLiteral("KeepOnTop")), QStringLiteral("FAILED"));
        QVERIFY(!settings.keepOnTop());
        QVERIFY(!settings.addFileName());
        QCOMPARE(settings.lastFolder(), Settings::defaultOutputFolder());
        // init cannot remove a folder, so it is removed here; otherwise later tests would find a
        // folder at m_path.
        QVERIFY(QDir(m_path).removeRecursively());

        // A file given by path is used only where it is: its folder is not made.
        Settings elsewhere(m_dir.filePath(QStringLiteral("gone/Config.ini")));
        QVERIFY(!elsewhere.setKeepOnTop(false));
        // The write failed without creating the missing folder on the way.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("gone"))));
    }

    void survivesAnyBytes() {
        // A fixed seed gives the same megabyte of random bytes on every run.
        QRandomGenerator random(42);
        QByteArray garbage(1 << 20, Qt::Uninitialized);
        for (char &c : garbage)
            c = char(random.bounded(256));
        // A 10 MiB line whose value is nothing but equals signs.
        const QByteArray hugeLine = "[Main]\nK=" + QByteArray(10 << 20, '=') + "\n";
        // The third content is a UTF-16LE byte-order mark followed by one lone byte, which cannot
        // be a whole UTF-16 code unit.
        for (const QByteArray &contents : {garbage, hugeLine, QByteArray("\xFF\xFE\x00", 3)}) {
            writeFile(m_path, contents);
            // The result is ignored: the read only has to return, whatever the bytes.
            readValue(m_path, kMain, QStringLiteral("K"));
            // After the write, a key in [Main] must be readable again whatever the file held
            // before.
            QVERIFY(writeIniValue(m_path, kMain, QStringLiteral("New"), QStringLiteral("1")));
            QCOMPARE(readValue(m_path, kMain, QStringLiteral("New")), QStringLiteral("1"));
        }
        // Lines the write did not touch keep their bytes, however odd.
        writeFile(m_path, garbage);
        QVERIFY(writeIniValue(m_path, QStringLiteral("Fresh"), QStringLiteral("K"),
                              QStringLiteral("1")));
        // The new section is appended, so the random megabyte is still the file's exact prefix.
        QVERIFY(readFile(m_path).startsWith(garbage));
    }

    void onlyRegularFilesAreUsed() {
        // Opening a FIFO waits for a writer: the settings would hang the
        // program at its start. Nothing but a regular file is read or written.
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
        const QString path = m_path;
        // Run in a child with a 10-second limit. If the settings code opened the FIFO and waited,
        // the child would be killed and the outcome would read "<hung>" instead of the run
        // hanging.
        const QString outcome = runInChild(
            [path] {
                const QString read = readValue(path, kMain, QStringLiteral("KeepOnTop"));
                const bool written = writeIniValue(path, kMain, QStringLiteral("KeepOnTop"),
                                                   QStringLiteral("False"));
                return read + (written ? QStringLiteral(" written") : QStringLiteral(" refused"));
            },
            10);
        // The read reports a failure, not the default, and the write is refused.
        QCOMPARE(outcome, QStringLiteral("FAILED refused"));
        // The FIFO is still there and was not replaced by a regular file.
        QVERIFY(QFileInfo(m_path).exists() && !QFileInfo(m_path).isFile());
    }

    void hugeFileTakesLittleMemory() {
        // 128 MiB of one line (sparse: no disk) before [Main]: a read and a
        // write stream past it. Peak memory is measured in a child of its own.
        {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize to 128 MiB leaves a hole with no data written, and seek moves to its end, so
            // the real text follows that one long run of zero bytes.
            QVERIFY(file.resize(qint64(128) << 20));
            QVERIFY(file.seek(file.size()));
            QVERIFY(file.write("\n[Main]\nKeepOnTop=False\n") > 0);
        }
        // Taken after the file is closed, as the reference for the size check after the write.
        const qint64 size = QFileInfo(m_path).size();
        const QString path = m_path;
        const QString outcome = runInChild(
            [path] {
                // Measured inside the child, so memory used earlier by the test process does not
                // count.
                resetPeakMemory();
                const qint64 before = peakMemory();
                const QString read = readValue(path, kMain, QStringLiteral("KeepOnTop"));
                const bool written = writeIniValue(path, kMain, QStringLiteral("AddFileName"),
                                                   QStringLiteral("True"));
                // Growth of peak memory during the read and the write, in MiB (shifted right by
                // 20).
                const qint64 grown = (peakMemory() - before) >> 20;
                return QStringLiteral("%1 %2 %3")
                    .arg(read, written ? QStringLiteral("written") : QStringLiteral("refused"))
                    .arg(grown);
            },
            120);
        const QStringList figures = outcome.split(QLatin1Char(' '));
        QCOMPARE(figures.size(), 3);
        QCOMPARE(figures[0], QStringLiteral("False"));
        QCOMPARE(figures[1], QStringLiteral("written"));
        // Under 32 MiB, a quarter of the file, so neither call may hold the whole file in memory.
        QVERIFY2(figures[2].toInt() < 32, qPrintable(figures[2] + QStringLiteral(" MiB")));
        // The file grows by exactly the 17 bytes of "AddFileName=True\n" (sizeof counts the NUL,
        // hence the minus one). The new key follows KeepOnTop with the file's LF ending, and
        // nothing else changes.
        QCOMPARE(QFileInfo(m_path).size(), size + qint64(sizeof "AddFileName=True\n" - 1));
        QCOMPARE(readValue(m_path, kMain, QStringLiteral("AddFileName")), QStringLiteral("True"));
    }

    void perUserFileWhenBesideCannotBeWritten() {
        // A system-wide install: Config.ini beside the program belongs to
        // root, the user is nobody (in a child: CI runs as root).
        const QString program = m_dir.filePath(QStringLiteral("install"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QString user = home + QStringLiteral("/config");
        // The shared file sets a code page that is not the default, so the outcome shows whether
        // values the per-user file lacks are still read from the shared one.
        const QByteArray shared("[Main]\nCodePage=936\nKeepOnTop=True\n");
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QDir().mkpath(home));
        writeFile(program + QStringLiteral("/Config.ini"), shared);
        // 0755 lets the unprivileged user go into these folders and read from them, but not create
        // files in the program folder.
        for (const QString &folder : {m_dir.path(), program, home})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        // Only home belongs to the unprivileged user. config below it does not exist yet, so the
        // per-user folder has to be made when the first write happens.
        QCOMPARE(::chown(QFile::encodeName(home).constData(), kNobody, kNobody), 0);

        const QString outcome = runInChild(
            [program, user] {
                // Supplementary groups and the group id are dropped while still root, before the
                // user id. Once the user id changes, the process may no longer change them. Any
                // failure returns a text that cannot match the expected outcome.
                if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                    ::setresuid(kNobody, kNobody, kNobody) != 0)
                    return QStringLiteral("<could not become nobody>");
                // inFolders takes the program folder and the per-user folder, and the path it
                // picks is reported through chooseFilePath.
                Settings settings = Settings::inFolders(program, user);
                const bool written = settings.setKeepOnTop(false);
                return QStringList{Settings::chooseFilePath(program, user),
                                   written ? QStringLiteral("written") : QStringLiteral("lost"),
                                   settings.keepOnTop() ? QStringLiteral("on")
                                                        : QStringLiteral("off"),
                                   QString::number(settings.codePage())}
                    .join(QLatin1Char('|'));
            },
            10);
        // The change went to the per-user file and reads back from it; what
        // that file lacks still comes from the shared one.
        QCOMPARE(outcome,
                 QStringList({user + QStringLiteral("/Config.ini"), QStringLiteral("written"),
                              QStringLiteral("off"), QStringLiteral("936")})
                     .join(QLatin1Char('|')));
        // The root-owned shared file still holds its original bytes.
        QCOMPARE(readFile(program + QStringLiteral("/Config.ini")), shared);
        QCOMPARE(readFile(user + QStringLiteral("/Config.ini")),
                 "[Main]" + kNl + "KeepOnTop=False" + kNl);
    }

    void fileLocation() {
        const QString program = m_dir.filePath(QStringLiteral("bin"));
        const QString user = m_dir.filePath(QStringLiteral("user"));
        const QString beside = program + QStringLiteral("/Config.ini");
        const QString perUser = user + QStringLiteral("/Config.ini");
        // A program folder that cannot be written (here: one that is not
        // there) sends a new file to the per-user folder.
        QCOMPARE(Settings::chooseFilePath(program, user), perUser);
        // Neither file exists and the program's folder is writable: beside it.
        QVERIFY(QDir().mkpath(program));
        QCOMPARE(Settings::chooseFilePath(program, user), beside);
        // An existing per-user file is used while none exists beside the program.
        QVERIFY(QDir().mkpath(user));
        writeFile(perUser, "[Main]\n");
        QCOMPARE(Settings::chooseFilePath(program, user), perUser);
        // The file beside the program comes first.
        writeFile(beside, "[Main]\n");
        QCOMPARE(Settings::chooseFilePath(program, user), beside);
    }

#ifndef Q_OS_WIN
    void defaultOutputFolder_data() {
        // "folder" makes a Documents folder, "file" makes a file with that name, and an empty
        // value makes nothing.
        QTest::addColumn<QString>("documents"); // what stands at ~/Documents
        // An empty expected value means the home folder itself.
        QTest::addColumn<QString>("expected");  // below the home folder
        QTest::newRow("the documents folder when it exists")
            << QStringLiteral("folder") << QStringLiteral("Documents/");
        QTest::newRow("the home folder where it was never made") << QString() << QString();
        QTest::newRow("the home folder where a file has its name")
            << QStringLiteral("file") << QString();
    }

    void defaultOutputFolder() {
        QFETCH(QString, documents);
        QFETCH(QString, expected);
        // A home folder of its own, without the desktop's list of user folders.
        const QTemporaryDir homeDir;
        const QString home = homeDir.path();
        QVERIFY(QDir().mkpath(home + QStringLiteral("/config")));
        // HOME and XDG_CONFIG_HOME are saved here, and the scope guard puts them back even when a
        // QVERIFY below returns early.
        const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", QFile::encodeName(home));
        // Points the config folder at a new empty folder, so no desktop list of user folders can
        // move Documents elsewhere.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        if (documents == QLatin1String("folder"))
            QVERIFY(QDir(home).mkdir(QStringLiteral("Documents")));
        else if (documents == QLatin1String("file"))
            writeFile(home + QStringLiteral("/Documents"), "x");

        // For the "folder" row this is home + "/Documents/"; for the other two rows it is home +
        // "/".
        QCOMPARE(Settings::defaultOutputFolder(), home + QLatin1Char('/') + expected);
        // init removed the file, so lastFolder falls back to the same default folder.
        QCOMPARE(Settings(m_path).lastFolder(), home + QLatin1Char('/') + expected);
    }
#endif
};

// Runs the tests on a QCoreApplication; no GUI application is created.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

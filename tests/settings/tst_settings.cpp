#include "settings/IniFile.h"
#include "settings/IniHelper.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

#ifdef Q_OS_WIN
const QByteArray kNl = QByteArrayLiteral("\r\n");
#else
const QByteArray kNl = QByteArrayLiteral("\n");
#endif

enum class ByteOrder { LittleEndian, BigEndian };

/// `text` as UTF-16 in `order`, after the byte-order mark of that order.
QByteArray utf16WithBom(const QString &text, ByteOrder order) {
    const bool big = order == ByteOrder::BigEndian;
    QByteArray bytes = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(big ? high : low);
        bytes.append(big ? low : high);
    }
    return bytes;
}

const QString kMain = QStringLiteral("Main");

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Config.ini"));
        QFile::remove(m_path);
        IniSetFilePathOverride(m_path);
    }
    void cleanupTestCase() { IniSetFilePathOverride({}); }

    void missingFileGivesDefaultsAndCreatesNothing() {
        QCOMPARE(IniReadString(kMain, QStringLiteral("KeepOnTop"), QStringLiteral("True")),
                 QStringLiteral("True"));
        QCOMPARE(IniReadString(kMain, QStringLiteral("LastFolder"), QStringLiteral("D:\\")),
                 QStringLiteral("D:\\"));
        QVERIFY(!QFile::exists(m_path));
    }

    void firstWriteCreatesMainWithOneKey() {
        QVERIFY(IniWriteString(kMain, QStringLiteral("KeepOnTop"), QStringLiteral("False")));
        QCOMPARE(readFile(m_path), "[Main]" + kNl + "KeepOnTop=False" + kNl);
        QVERIFY(!readFile(m_path).startsWith("\xEF\xBB\xBF"));
        QCOMPARE(IniReadString(kMain, QStringLiteral("keepontop"), QStringLiteral("True")),
                 QStringLiteral("False"));
    }

    void read_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString main = kMain;
        const QString key = QStringLiteral("LastFolder");
        QTest::newRow("names match without case and blanks")
            << QByteArray("  [ mAIN ]  \nlastfolder = /srv/x/\n") << main << key
            << QStringLiteral("/srv/x/");
        QTest::newRow("caller's names are trimmed too")
            << QByteArray("[Main]\nLastFolder=a\n") << QStringLiteral(" Main ")
            << QStringLiteral(" LastFolder ") << QStringLiteral("a");
        QTest::newRow("blanks around the value go")
            << QByteArray("[Main]\nLastFolder=\t C:\\a b\\  \r\n") << main << key
            << QStringLiteral("C:\\a b\\");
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
        QTest::newRow("first matching section wins")
            << QByteArray("[Main]\nX=1\n[main]\nLastFolder=2\n") << main << key
            << QStringLiteral("DEFAULT");
        QTest::newRow("first matching key wins")
            << QByteArray("[Main]\nLastFolder=1\nLASTFOLDER=2\n") << main << key
            << QStringLiteral("1");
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
        QTest::newRow("a value is cut to 2047 characters")
            << QByteArray("[Main]\nLastFolder=" + QByteArray(3000, 'v') + "\n") << main << key
            << QString(2047, QLatin1Char('v'));
        QTest::newRow("a last line without a line ending")
            << QByteArray("[Main]\nLastFolder=z") << main << key << QStringLiteral("z");
    }
    void read() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(m_path, contents);
        QCOMPARE(IniReadString(section, key, QStringLiteral("DEFAULT")), expected);
    }

    void write_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        const QByteArray mixed =
            "; settings\r\n[main]\r\nKeepOnTop = True\r\nUnknown=\xFF\xFEraw\r\n"
            "\r\n[Other]\r\nKeepOnTop=1\r\n";
        QTest::newRow("replace in place keeps every other byte")
            << mixed << kMain << QStringLiteral("KEEPONTOP") << QStringLiteral("False")
            << QByteArray("; settings\r\n[main]\r\nKeepOnTop = False\r\nUnknown=\xFF\xFEraw\r\n"
                          "\r\n[Other]\r\nKeepOnTop=1\r\n");
        QTest::newRow("new key goes after the section's last key, file's line endings")
            << mixed << kMain << QStringLiteral("AddFileName") << QStringLiteral("True")
            << QByteArray("; settings\r\n[main]\r\nKeepOnTop = True\r\nUnknown=\xFF\xFEraw\r\n"
                          "AddFileName=True\r\n\r\n[Other]\r\nKeepOnTop=1\r\n");
        QTest::newRow("new section goes at the end")
            << QByteArray("[Other]\nA=1") << kMain << QStringLiteral("LastFolder")
            << QStringLiteral("/tmp/") << QByteArray("[Other]\nA=1\n[Main]\nLastFolder=/tmp/\n");
        QTest::newRow("key into an empty section goes right after its header")
            << QByteArray("[Main]\n\n[B]\n") << kMain << QStringLiteral("K") << QStringLiteral("v")
            << QByteArray("[Main]\nK=v\n\n[B]\n");
        QTest::newRow("first of duplicate keys is replaced")
            << QByteArray("[Main]\nK=1\nK=2\n") << kMain << QStringLiteral("k")
            << QStringLiteral("3") << QByteArray("[Main]\nK=3\nK=2\n");
        const QString utf16Lines = QStringLiteral("[Main]\r\n;\u6CE8\r\nK=1\r\n");
        QTest::newRow("UTF-16LE file is rewritten as UTF-8 with its lines")
            << utf16WithBom(utf16Lines, ByteOrder::LittleEndian) << kMain << QStringLiteral("K")
            << QStringLiteral("2") << QByteArray("[Main]\r\n;\xE6\xB3\xA8\r\nK=2\r\n");
        QTest::newRow("UTF-16BE file is rewritten as UTF-8 with its lines")
            << utf16WithBom(utf16Lines, ByteOrder::BigEndian) << kMain << QStringLiteral("K")
            << QStringLiteral("2") << QByteArray("[Main]\r\n;\xE6\xB3\xA8\r\nK=2\r\n");
        QTest::newRow("UTF-8 byte-order mark is dropped, lines kept")
            << QByteArray("\xEF\xBB\xBF[Main]\nK=1\n") << kMain << QStringLiteral("K")
            << QStringLiteral("\u5F20") << QByteArray("[Main]\nK=\xE5\xBC\xA0\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        writeFile(m_path, before);
        QVERIFY(IniWriteString(section, key, value));
        QCOMPARE(readFile(m_path), after);
        QCOMPARE(IniReadString(section, key, QString()), value);
    }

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
        QVERIFY(!IniWriteString(kMain, key, value));
        QCOMPARE(readFile(m_path), before);
    }

    void failedWrites() {
        // CI runs as root, so permission bits cannot make a file unwritable:
        // a folder in the file's place and a missing folder can.
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("Config.ini")));
        QVERIFY(!IniWriteString(kMain, QStringLiteral("K"), QStringLiteral("v")));
        QVERIFY(QFileInfo(m_path).isDir());
        QVERIFY(QDir(m_path).isEmpty());
        QCOMPARE(IniReadString(kMain, QStringLiteral("K"), QStringLiteral("DEFAULT")), QString());
        QVERIFY(QDir(m_path).removeRecursively());

        const QString gone = m_dir.filePath(QStringLiteral("gone/Config.ini"));
        IniSetFilePathOverride(gone);
        QVERIFY(!IniWriteString(kMain, QStringLiteral("K"), QStringLiteral("v")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("gone"))));
    }

    void survivesAnyBytes() {
        QRandomGenerator random(42);
        QByteArray garbage(1 << 20, Qt::Uninitialized);
        for (char &c : garbage)
            c = char(random.bounded(256));
        const QByteArray hugeLine = "[Main]\nK=" + QByteArray(10 << 20, '=') + "\n";
        for (const QByteArray &contents : {garbage, hugeLine, QByteArray("\xFF\xFE\x00", 3)}) {
            writeFile(m_path, contents);
            IniReadString(kMain, QStringLiteral("K"), QString());
            QVERIFY(IniWriteString(kMain, QStringLiteral("New"), QStringLiteral("1")));
            QCOMPARE(IniReadString(kMain, QStringLiteral("New"), QString()), QStringLiteral("1"));
        }
        // Lines the write did not touch keep their bytes, however odd.
        writeFile(m_path, garbage);
        QVERIFY(IniWriteString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("1")));
        QVERIFY(readFile(m_path).startsWith(garbage));
    }

    void fileLocation() {
        const QString program = m_dir.filePath(QStringLiteral("bin"));
        const QString user = m_dir.filePath(QStringLiteral("user"));
        const QString beside = program + QStringLiteral("/Config.ini");
        const QString perUser = user + QStringLiteral("/Config.ini");
        // A program folder that cannot be written (here: one that is not
        // there) sends a new file to the per-user folder.
        QCOMPARE(IniChooseFilePath(program, user), perUser);
        // Neither file exists and the program's folder is writable: beside it.
        QVERIFY(QDir().mkpath(program));
        QCOMPARE(IniChooseFilePath(program, user), beside);
        // An existing per-user file is used while none exists beside the program.
        QVERIFY(QDir().mkpath(user));
        writeFile(perUser, "[Main]\n");
        QCOMPARE(IniChooseFilePath(program, user), perUser);
        // The file beside the program comes first.
        writeFile(beside, "[Main]\n");
        QCOMPARE(IniChooseFilePath(program, user), beside);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

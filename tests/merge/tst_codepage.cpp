// Conversions between code pages and UTF-16, chunked as a streaming reader feeds them.
#include "codepage/CodePage.h"

#include <QTest>

using namespace plyndra;

// Each private slot is a Qt Test case, and a slot ending in _data fills a row table that QTest
// runs the slot of the same name once for, reading each row's columns back with QFETCH.
class TestCodePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void charsetNames_data();
    void charsetNames();
    void decodeSplitAtEveryByte_data();
    void decodeSplitAtEveryByte();
    void malformedBytesBecomeReplacement_data();
    void malformedBytesBecomeReplacement();
    void encodeSubstitutes_data();
    void encodeSubstitutes();
    void settingOverride();
};

void TestCodePage::charsetNames_data() {
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<int>("cp");
    QTest::newRow("utf-8") << QByteArray("UTF-8") << 65001;
    // The C locale's ASCII charset name maps to 65001, the same value as an unknown name, so plain
    // ASCII input is read as UTF-8.
    QTest::newRow("C locale counts as utf-8") << QByteArray("ANSI_X3.4-1968") << 65001;
    QTest::newRow("gbk") << QByteArray("GBK") << 936;
    QTest::newRow("gb18030") << QByteArray("GB18030") << 54936;
    QTest::newRow("big5") << QByteArray("BIG5") << 950;
    QTest::newRow("iso-8859-5") << QByteArray("ISO-8859-5") << 28595;
    QTest::newRow("windows-1251, as the detector names it") << QByteArray("WINDOWS-1251") << 1251;
    // A name shaped like a Windows code page is not turned into a number on its own; a page that
    // does not exist gets the UTF-8 value, like any unknown name.
    QTest::newRow("windows-1259 is none") << QByteArray("WINDOWS-1259") << 65001;
    QTest::newRow("uhc") << QByteArray("UHC") << 949;
    QTest::newRow("unknown counts as utf-8") << QByteArray("X-NOTHING") << 65001;
}

void TestCodePage::charsetNames() {
    QFETCH(QByteArray, charset);
    QFETCH(int, cp);
    QCOMPARE(codePageFromCharsetName(charset.toStdString()), cp);
}

void TestCodePage::decodeSplitAtEveryByte_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << 65001 << QByteArray("a\xe4\xb8\xad\xf0\x9f\x98\x80z")
                           << QStringLiteral("a中😀z");
    QTest::newRow("gbk") << 936 << QByteArray("x\xd6\xd0\xce\xc4y") << QStringLiteral("x中文y");
    QTest::newRow("cp1251") << 1251 << QByteArray("\xcf\xf0\xe8") << QStringLiteral("При");
    QTest::newRow("shift_jis") << 932 << QByteArray("\x93\xfa\x96\x7b") << QStringLiteral("日本");
    // The explicit length keeps the embedded zero bytes, which the QByteArray constructor would
    // otherwise end the literal at. The fifth byte is half a UTF-16 unit, and the expected text
    // has nothing for it: no replacement character, unlike the UTF-8 cut at the end.
    QTest::newRow("utf-16le odd byte dropped")
        << 1200 << QByteArray("\x2d\x4e\x41\x00\x42", 5) << QStringLiteral("中A");
    QTest::newRow("utf-16be") << 1201 << QByteArray("\x4e\x2d\x00\x41", 4) << QStringLiteral("中A");
}

void TestCodePage::decodeSplitAtEveryByte() {
    QFETCH(int, cp);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(CodePageDecoder::decodeAll(cp, bytes.toStdString()), text);
    // Each cut from 1 to size-1 splits the input once, so some splits land inside a multibyte
    // sequence or surrogate pair. A fresh decoder per cut keeps pending bytes from one split from
    // leaking into the next.
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        CodePageDecoder dec(cp);
        QString out;
        dec.decode(std::string_view(bytes.constData(), size_t(cut)), out);
        dec.decode(std::string_view(bytes.constData() + cut, size_t(bytes.size() - cut)), out);
        // Bytes held back after the second call only come out here, so the comparison must follow
        // finish.
        dec.finish(out);
        QVERIFY2(out == text, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(out)));
    }
}

void TestCodePage::malformedBytesBecomeReplacement_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8 stray continuation")
        << 65001 << QByteArray("a\x80z") << QStringLiteral("a\uFFFDz");
    // Unlike the UTF-16LE odd byte, an unfinished UTF-8 sequence at the end yields one replacement
    // character, not one per byte.
    QTest::newRow("utf-8 cut at end")
        << 65001 << QByteArray("a\xe4\xb8") << QStringLiteral("a\uFFFD");
    QTest::newRow("gbk lone lead at end")
        << 936 << QByteArray("a\xd6") << QStringLiteral("a\uFFFD");
    // Both lengths are explicit so the NUL survives on each side and must decode as a character,
    // not end the text.
    QTest::newRow("NUL kept") << 936 << QByteArray("a\0b", 3) << QString::fromUtf16(u"a\0b", 3);
}

void TestCodePage::malformedBytesBecomeReplacement() {
    QFETCH(int, cp);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(CodePageDecoder::decodeAll(cp, bytes.toStdString()), text);
}

void TestCodePage::encodeSubstitutes_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("gbk") << 936 << QStringLiteral("中a")
                         << QByteArray("\xd6\xd0"
                                       "a");
    // The emoji is two UTF-16 units but one character, so it becomes a single question mark.
    QTest::newRow("gbk cannot hold emoji") << 936 << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("cp1252 cannot hold han") << 1252 << QStringLiteral("é中") << QByteArray("\xe9?");
    QTest::newRow("utf-8 lone surrogate")
        << 65001 << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") << QByteArray("a?b");
    QTest::newRow("utf-8 pair") << 65001 << QStringLiteral("😀") << QByteArray("\xf0\x9f\x98\x80");
}

void TestCodePage::encodeSubstitutes() {
    QFETCH(int, cp);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(CodePageEncoder::encodeAll(cp, text), bytes);
    // A surrogate pair split between two calls is still one character.
    CodePageEncoder enc(cp);
    QByteArray out;
    // One UTF-16 unit goes in per call, so a pair arrives split across two calls and the encoder
    // must hold the high surrogate. The view points at the loop's local copy and is used only
    // during the call.
    for (QChar c : text)
        enc.encode(QStringView(&c, 1), out);
    enc.finish(out);
    QCOMPARE(out, bytes);
}

void TestCodePage::settingOverride() {
    // Surrounding spaces are ignored, and only numbers the parser accepts count: an unlisted
    // number and a charset name both give no value.
    QCOMPARE(parseCodePageSetting(u" 936 "), std::optional<CodePageId>(936));
    QCOMPARE(parseCodePageSetting(u"65001"), std::optional<CodePageId>(65001));
    QCOMPARE(parseCodePageSetting(u"12345"), std::nullopt);
    QCOMPARE(parseCodePageSetting(u"gbk"), std::nullopt);
    QCOMPARE(systemCodePage(1251), 1251);
}

// Q_OBJECT is declared in this .cpp, so its moc output is included here to compile with it.
QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"

// The text of an RTF document as the plain-text merge takes it: what a reader
// shows, decoded by each font's code page, the same whatever pieces the bytes
// come in; and any bytes give some text.
#include "rtf/CodePageTable.h"
#include "rtf/RtfPlainText.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace plyndra;

namespace {

/// The text of `rtf`, read at most `piece` bytes at a time.
QString plainText(const QByteArray &rtf, qint64 piece = qint64(1) << 20) {
    // A fresh set of code-page tables for each call, so no decoding state is carried from one test
    // input to the next.
    CodePageTables codePages;
    qint64 at = 0;
    QString text;
    readRtfPlainText(
        [&](char *into, qint64 size) {
            // Each read gives the least of what the reader asks for, the piece limit and what is
            // left, so a 10-byte input with pieces of 4 comes as 4, 4, 2 and then 0 once every
            // byte is out.
            const qint64 n = std::min({size, piece, qint64(rtf.size()) - at});
            std::memcpy(into, rtf.constData() + at, std::size_t(n));
            at += n;
            return n;
        },
        [&text](QStringView part) { text += part; }, codePages);
    return text;
}

} // namespace

class TestRtfText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readerText_data();
    void readerText();
    void anyBytesGiveText();
};

void TestRtfText::readerText_data() {
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs are lines")
        << QByteArray("{\\rtf1\\ansi one\\par two\\par}") << QStringLiteral("one\ntwo\n");
    QTest::newRow("line and page breaks start lines, tabs are tabs")
        << QByteArray("{\\rtf1 a\\line b\\page c\\tab d}") << QStringLiteral("a\nb\nc\td");
    QTest::newRow("table cells parted by tabs, rows as lines")
        << QByteArray("{\\rtf1\\trowd\\cellx100\\cellx200 A1\\cell B1\\cell\\row"
                      "\\trowd\\cellx100\\cellx200 A2\\cell B2\\cell\\row After\\par}")
        << QStringLiteral("A1\tB1\nA2\tB2\nAfter\n");
    QTest::newRow("\\uN, its stand-ins skipped as \\uc says")
        << QByteArray("{\\rtf1\\uc2 a\\u20013\\'3f\\'3fb{\\uc1\\u-3913 ?}c\\u8364??d}")
        << QStringLiteral("a中b\uF0B7c€d");
    // f0 has no \fcharset and takes \ansicpg1251, so \'e9 is й; f1's \fcharset0 gives é; f3's
    // \cpg1253 wins over its \fcharset0, so \'e1 is α; \plain goes back to f0.
    QTest::newRow("\\'hh in the code page of its font: \\fcharset, \\cpg, \\ansicpg")
        << QByteArray(
               "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}"
               "{\\f1\\fcharset0 Arial;}{\\f2\\fcharset134 SimSun;}{\\f3\\fcharset0\\cpg1253 "
               "Arial;}}\\'e9 {\\f1\\'e9} {\\f2\\'d6\\'d0} {\\f3\\'e1}\\plain\\'e9}")
        << QStringLiteral("й é 中 αй");
    // The line break between the raw bytes is not text, and the raw pairs D6 D0 and CE C4 decode
    // like escaped ones.
    QTest::newRow("8-bit text bytes as \\'hh, double-byte characters whole")
        << QByteArray("{\\rtf1\\ansi\\ansicpg936 \xD6\xD0\r\n\xCE\xC4\\'d6\\'d0}")
        << QStringLiteral("中文中");
    // The group ends after the lead byte, so it has no second byte and gives ?.
    QTest::newRow("a lead byte cut off by a group's end")
        << QByteArray("{\\rtf1\\ansicpg936 {\\'d6}x}") << QStringLiteral("?x");
    QTest::newRow("field results kept, instructions dropped")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x.org\"}{\\fldrslt Link}}"
                      " after}")
        << QStringLiteral("Link after");
    QTest::newRow("tables, information, headers, notes, comments, unknown \\* dropped")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
                      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\header H\\par}"
                      "{\\footer F\\par}a{\\super\\chftn}{\\footnote\\chftn  Note}"
                      "{\\*\\annotation C}{\\*\\unknown U}b}")
        << QStringLiteral("a1b");
    QTest::newRow("pictures, binary data and objects dropped")
        << QByteArray("{\\rtf1 a{\\pict\\pngblip 89504e47}{\\pict\\bin3 }}}}"
                      "{\\object{\\*\\objdata 0102}{\\result R}}b}")
        << QStringLiteral("ab");
    // The * without a backslash is text, yet \generator still drops the rest of its group.
    QTest::newRow("a destination word not first in its group")
        << QByteArray("{\\rtf1{*\\generator Writer 1.0;}Text}") << QStringLiteral("*Text");
    // Inside a list label the Symbol font's \'b7 is a bullet; outside one, symbol-font bytes
    // become U+F000 plus the byte, so S (0x53) is U+F053.
    QTest::newRow("list labels kept; a symbol font's bullet in one is U+2022")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
                      "{\\listtext 1.\\tab}One\\par{\\pntext\\f1\\'b7\\tab}Two\\par{\\f1 S\\'b7}}")
        << QStringLiteral("1.\tOne\n•\tTwo\n\uF053\uF0B7");
    QTest::newRow("escaped characters and control symbols")
        << QByteArray("{\\rtf1 \\{a\\}\\\\b\\~c\\_d\\-e\\emdash\\lquote q\\rquote}")
        << QStringLiteral("{a}\\b\u00A0c\u2011de—‘q’");
    QTest::newRow("nothing after the document's group")
        << QByteArray("{\\rtf1 a}b\\par c") << QStringLiteral("a");
    QTest::newRow("a document that never closes gives what it has")
        << QByteArray("{\\rtf1 a\\par b") << QStringLiteral("a\nb");
    // Ten thousand groups deep, past any depth tracked, yet the braces still balance, so the y
    // after them is kept.
    QTest::newRow("groups nested deeper than tracked")
        << QByteArray("{\\rtf1 ") + QByteArray(10000, '{') + "x" + QByteArray(10000, '}') + "y}"
        << QStringLiteral("xy");
}

void TestRtfText::readerText() {
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    // Read whole and a byte at a time: the same text.
    QCOMPARE(plainText(rtf), text);
    // A piece of one byte cuts every control word, \'hh and double-byte pair across reads, and the
    // text must not change.
    QCOMPARE(plainText(rtf, 1), text);
}

void TestRtfText::anyBytesGiveText() {
    // Pieces of RTF in random order: no crash, no hang, and the same text
    // whatever pieces the bytes come in.
    static const char *const kPieces[] = {
        "{",          "}",           "\\par ",   "\\'d6",     "\\'",    "\\u-1",
        "\\uc9 ",     "\\bin4 ",     "\\*",      "\\fonttbl", "\\f1 ",  "\\fcharset134 ",
        "\\cpg932 ",  "text ",       "\xD6",     "\\cell ",   "\\row ", "\\field",
        "\\fldrslt ", "\\listtext ", "\\\\",     "\\",        "\r\n",   "\\ansicpg936 ",
        "\\pict ",    "\\chftn ",    "\\u20013", "\0"};
    // A fixed seed, so every run draws the same inputs and a failing one can be run again.
    QRandomGenerator random(20261213);
    for (int round = 0; round < 300; ++round) {
        QByteArray rtf("{\\rtf1");
        const int count = random.bounded(60);
        for (int i = 0; i < count; ++i) {
            const char *piece = kPieces[random.bounded(int(std::size(kPieces)))];
            // The "\0" entry is empty as a C string, so its single zero byte is appended
            // explicitly.
            rtf += piece[0] == 0 ? QByteArray(1, '\0') : QByteArray(piece);
        }
        const QString whole = plainText(rtf);
        // Pieces of 1 to 7 bytes, drawn anew each round.
        QCOMPARE(plainText(rtf, 1 + random.bounded(7)), whole);
    }
}

QTEST_GUILESS_MAIN(TestRtfText)
#include "tst_rtftext.moc"

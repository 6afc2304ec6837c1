// The rich-text merge: input rule, append rule, the merged tables, code pages,
// inputs that are not well-formed, and failures that must leave no output.

#include "RtfTestReader.h"

#include "merge/MergeCommand.h"
#include "merge/RtfSink.h"
#include "rtf/RtfLexer.h"
#include "tests/support/Prerequisite.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThreadCount.h"
#include "tests/support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace plyndra;

namespace {

struct Input {
    QByteArray name;
    QByteArray bytes;
};

QStringList entries(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

MergeRequest requestFor(const QTemporaryDir &dir, const QList<Input> &inputs, bool names,
                        bool separators, CodePageId cp) {
    MergeRequest request;
    for (const Input &in : inputs) {
        const QString name = QString::fromUtf8(in.name);
        writeFile(dir.filePath(name), in.bytes);
        request.rows.push_back(MergeRow{dir.path() + QLatin1Char('/'), name});
    }
    request.options = MergeOptions{names, separators};
    request.type = OutputType::Rtf;
    request.codePage = cp;
    return request;
}

/// Merges the inputs (written to a fresh folder under their names) to RTF and
/// returns the output's bytes.
QByteArray mergeRtf(const QList<Input> &inputs, bool names = false, bool separators = false,
                    CodePageId cp = kCodePageUtf8) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("merged.out"));
    runMergeTo(requestFor(dir, inputs, names, separators, cp), out);
    return readFile(out);
}

/// Inputs named a.txt, b.txt, ... with the given contents.
QList<Input> named(const QList<QByteArray> &contents) {
    QList<Input> inputs;
    for (const QByteArray &c : contents)
        inputs.append({QByteArray(1, char('a' + inputs.size())) + ".txt", c});
    return inputs;
}

/// The signature and IHDR chunk of a PNG image, in hex: the least a picture
/// needs to be taken for a PNG image.
const QByteArray kPngHeader("89504e470d0a1a0a0000000d49484452"
                            "00000001000000010802000000907753de");

const CharFormat kDefaultFormat{QStringLiteral("Tahoma"), 20, false, QString()};

QByteArray utf16(const QString &text, bool bigEndian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8);
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return bytes;
}

} // namespace

namespace plyndra {
/// A format as a failed comparison shows it.
char *toString(const CharFormat &format) {
    return QTest::toString(QStringLiteral("%1, %2 half-points%3, colour \"%4\"")
                               .arg(format.font)
                               .arg(format.halfPoints)
                               .arg(format.bold ? QStringLiteral(", bold") : QString())
                               .arg(format.colour));
}
} // namespace plyndra

Q_DECLARE_METATYPE(CharFormat)

class TestRtf : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appendRule_data();
    void appendRule();
    void inputRule_data();
    void inputRule();
    void tablesAreRenumbered();
    void exactBytes_data();
    void exactBytes();
    void facingPages_data();
    void facingPages();
    void sections_data();
    void sections();
    void largeHeadersAndFooters();
    void binaryDataBecomesHex();
    void unreadablePicturesAreSetAside_data();
    void unreadablePicturesAreSetAside();
    void libreOfficeReadsPastBadPictures();
    void deepGroupsInPictureData_data();
    void deepGroupsInPictureData();
    void unicodeFontTableIsTaken();
    void tableBytesAreRead_data();
    void tableBytesAreRead();
    void listsStayApart();
    void codePagesMix();
    void stateDoesNotLeak_data();
    void stateDoesNotLeak();
    void corpusFilesSplice_data();
    void corpusFilesSplice();
    void largeOutputIsWhole();
    void bytesAfterTheDocumentAreLeft();
    void missingFolderCreatesNothing();
    void unreadableInputKeepsOldOutput();
    void writeFailureKeepsOldOutput();
};

void TestRtf::appendRule_data() {
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("separators");
    QTest::addColumn<QStringList>("paragraphs");

    const QByteArray rtfWithBreak("{\\rtf1 one\\par}");
    const QByteArray rtfWithoutBreak("{\\rtf1 one}");
    QTest::newRow("header before content ending with a break stands on its own line")
        << QList<QByteArray>{"one\r\n", "two"} << true << false
        << strings({"a", "one", "b", "two"});
    QTest::newRow("header after content without a break: new line, next content goes on after it")
        << QList<QByteArray>{"one", "two"} << true << false << strings({"a", "one", "btwo"});
    QTest::newRow("separator after a break is followed by a break")
        << QList<QByteArray>{"one\n", "two\n"} << false << true
        << strings({"one", "  ", "two", "  ", ""});
    QTest::newRow("separator after content without a break has none after it")
        << QList<QByteArray>{"one", "two"} << false << true << strings({"one", "  two", "  "});
    QTest::newRow("both options off: content continues the last line")
        << QList<QByteArray>{"one", "two\n", "three"} << false << false
        << strings({"onetwo", "three"});
    QTest::newRow("empty input still gets its header and separator")
        << QList<QByteArray>{"", "two"} << true << true << strings({"a", "  ", "b", "two", "  "});
    QTest::newRow("RTF content ending with \\par ends with a break")
        << QList<QByteArray>{rtfWithBreak, "two"} << true << false
        << strings({"a", "one", "b", "two"});
    QTest::newRow("RTF content without a final \\par")
        << QList<QByteArray>{rtfWithoutBreak, "two"} << true << false
        << strings({"a", "one", "btwo"});
    QTest::newRow("RTF content with only a header table adds nothing")
        << QList<QByteArray>{"one", "{\\rtf1{\\fonttbl{\\f0 Arial;}}}", "two"} << false << true
        << strings({"one", "  ", "  two", "  "});
}

void TestRtf::appendRule() {
    QFETCH(QList<QByteArray>, contents);
    QFETCH(bool, names);
    QFETCH(bool, separators);
    QFETCH(QStringList, paragraphs);

    const QByteArray rtf = mergeRtf(named(contents), names, separators);
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs, paragraphs);
    // Header and separator lines are in the default format.
    if (names)
        QCOMPARE(doc.formatOf(QStringLiteral("a")), kDefaultFormat);
}

void TestRtf::inputRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QStringList>("paragraphs");
    QTest::addColumn<CharFormat>("format"); // of the first character

    const CharFormat arialBold{QStringLiteral("Arial"), 28, true, QString()};
    const QString chinese = QStringLiteral("中文 text");
    QTest::newRow("RTF in a .txt file keeps its formatting")
        << QStringLiteral("in.txt") << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b\\fs28 Bold}")
        << 65001 << strings({"Bold"}) << arialBold;
    QTest::newRow("a .rtf file that is not RTF is text")
        << QStringLiteral("in.rtf") << QByteArray("plain {\\rtf1 \\b text}") << 65001
        << strings({"plain {\\rtf1 \\b text}"}) << kDefaultFormat;
    QTest::newRow("RTF must start the file")
        << QStringLiteral("in.rtf") << QByteArray(" {\\rtf1 x}") << 65001
        << strings({" {\\rtf1 x}"}) << kDefaultFormat;
    QTest::newRow("UTF-8 byte-order mark")
        << QStringLiteral("in.txt") << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << 936
        << QStringList{chinese} << kDefaultFormat;
    QTest::newRow("UTF-16LE byte-order mark")
        << QStringLiteral("in.txt") << QByteArray("\xFF\xFE") + utf16(chinese, false) << 936
        << QStringList{chinese} << kDefaultFormat;
    QTest::newRow("UTF-16BE byte-order mark")
        << QStringLiteral("in.txt") << QByteArray("\xFE\xFF") + utf16(chinese, true) << 936
        << QStringList{chinese} << kDefaultFormat;
    QTest::newRow("no mark: the system code page")
        << QStringLiteral("in.txt") << CodePageEncoder::encodeAll(936, chinese) << 936
        << QStringList{chinese} << kDefaultFormat;
    const QString paragraph =
        QStringLiteral("合并文本文件的时候，每一行都以回车换行结束。春眠不觉晓，"
                       "处处闻啼鸟。夜来风雨声，花落知多少。");
    QTest::newRow("no mark under 65001, not UTF-8: the legacy code page it tells")
        << QStringLiteral("in.txt") << CodePageEncoder::encodeAll(54936, paragraph) << 65001
        << QStringList{paragraph} << kDefaultFormat;
    QTest::newRow("CR LF, CR, LF each one break; LF CR two")
        << QStringLiteral("in.txt") << QByteArray("a\r\nb\rc\nd\n\re") << 65001
        << strings({"a", "b", "c", "d", "", "e"}) << kDefaultFormat;
    QTest::newRow("RTF specials and tabs in text are escaped")
        << QStringLiteral("in.txt") << QByteArray("{x}\\y\tz") << 65001 << strings({"{x}\\y\tz"})
        << kDefaultFormat;
    const QByteArray defaultIsFontOne("{\\rtf1\\deff1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}");
    const CharFormat courier{QStringLiteral("Courier New"), 24, false, QString()};
    QTest::newRow("text that names no font is in the \\deff font")
        << QStringLiteral("in.rtf") << defaultIsFontOne + "plain}" << 65001 << strings({"plain"})
        << courier;
    QTest::newRow("\\plain goes back to the \\deff font")
        << QStringLiteral("in.rtf") << defaultIsFontOne + "\\f0\\plain plain}" << 65001
        << strings({"plain"}) << courier;
    QTest::newRow("characters beyond the BMP")
        << QStringLiteral("in.txt") << QStringLiteral("\U0001F600!").toUtf8() << 65001
        << QStringList{QStringLiteral("\U0001F600!")} << kDefaultFormat;
}

void TestRtf::inputRule() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QStringList, paragraphs);
    QFETCH(CharFormat, format);

    const QByteArray rtf = mergeRtf({{name.toUtf8(), bytes}}, false, false, codePage);
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs, paragraphs);
    QCOMPARE(doc.formats.front(), format);
}

void TestRtf::tablesAreRenumbered() {
    // Both inputs use font 0, colour 1 and style 1 for different things, and
    // both name their styles "Normal" and "Heading": readers match styles by
    // name, and take "Normal" as the default of every paragraph. A word of
    // the header stands before the first one's tables.
    const QByteArray first("{\\rtf1\\ansi\\deff0\\themelang1033{\\fonttbl{\\f0\\fswiss "
                           "Arial;}{\\f1\\fmodern Courier New;}}"
                           "{\\colortbl;\\red255\\green0\\blue0;}"
                           "{\\stylesheet{\\s0 Normal;}{\\s1\\b Heading;}}\\paperw11000"
                           "\\pard\\s1\\cf1 Alpha\\par\\pard\\f1 Mono\\par}");
    const QByteArray second("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}"
                            "{\\colortbl;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}"
                            "{\\stylesheet{\\s0 Normal;}{\\s1\\i Heading;}}\\paperw22000\\margl999"
                            "\\pard\\s1\\cf1 Beta\\par\\pard\\cf2 Green\\par Plain}");
    const QByteArray rtf = mergeRtf({{"one.rtf", first}, {"two.rtf", second}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs, (strings({"Alpha", "Mono", "Beta", "Green", "Plain"})));
    QCOMPARE(doc.formatOf(QStringLiteral("Alpha")),
             (CharFormat{QStringLiteral("Arial"), 24, false, QStringLiteral("255,0,0")}));
    QCOMPARE(doc.formatOf(QStringLiteral("Mono")).font, QStringLiteral("Courier New"));
    QCOMPARE(doc.formatOf(QStringLiteral("Beta")),
             (CharFormat{QStringLiteral("Times New Roman"), 24, false, QStringLiteral("0,0,255")}));
    QCOMPARE(doc.formatOf(QStringLiteral("Green")).colour, QStringLiteral("0,128,0"));
    QCOMPARE(doc.formatOf(QStringLiteral("Plain")).font, QStringLiteral("Times New Roman"));
    QCOMPARE(doc.paragraphStyles, (strings({"Heading", "Normal 2", "Heading 2", "Normal 3"})));
    // The first input's page is the document's; the second's, another, is
    // that of a section of its own.
    QVERIFY(rtf.contains("\\paperw11000"));
    QVERIFY(!rtf.contains("\\paperw22000") && !rtf.contains("\\margl999"));
    QVERIFY(rtf.contains("\\pgwsxn22000") && rtf.contains("\\marglsxn999"));
}

void TestRtf::exactBytes_data() {
    // The other tests read the output with a reader on the merge's own lexer,
    // which would not see a fault the two share: these small merges are
    // pinned byte for byte. Every output line below ends in CR LF.
    QTest::addColumn<QList<QByteArray>>("contents"); // of a.txt, b.txt
    QTest::addColumn<bool>("lines");                 // name and separator lines
    QTest::addColumn<QList<QByteArray>>("output");

    // Red, and fonts 0 and 1; then fonts 0 and 1 again (font 1 the default),
    // and blue and red.
    const QByteArray first("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                           "{\\f1\\fmodern Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
                           "\\pard\\f1\\cf1 One\\par}");
    const QByteArray second("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\froman Times New Roman;}"
                            "{\\f1\\fnil\\fcharset134 SimSun;}}"
                            "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
                            "\\cf2 Two\\cf1 Blue}");
    // In the merged font table f0 is the default format's Tahoma, and f3 the
    // nameless font, added with the first RTF input's fonts, that stands for
    // any font an input uses but does not define. Each piece is a group that
    // starts by resetting paragraph and characters to its input's defaults.
    QTest::newRow("merged font and colour tables, pieces reset to their input's default font")
        << QList<QByteArray>{first, second} << false
        << QList<QByteArray>{"{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1",
                             "{\\fonttbl{\\f0\\fnil\\fcharset134 Tahoma;}"
                             "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern Courier New;}"
                             "{\\f3\\fnil ;}{\\f4\\froman Times New Roman;}"
                             "{\\f5\\fnil\\fcharset134 SimSun;}}",
                             "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}",
                             "{",
                             "\\pard\\plain\\f1\\fs24\\uc1\\pard\\f2\\cf1 One\\par}",
                             "{",
                             "\\pard\\plain\\f5\\fs24\\uc1\\cf1 Two\\cf2 Blue}",
                             "}"};
    QTest::newRow("name, separator and plain-text pieces in the default format")
        << QList<QByteArray>{"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b One\\par}", "x\r\ny"} << true
        << QList<QByteArray>{
               "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1",
               "{\\fonttbl{\\f0\\fnil\\fcharset134 Tahoma;}{\\f1 Arial;}{\\f2\\fnil ;}}",
               "{\\colortbl;}",
               "{\\pard\\plain\\fs20\\f0 a\\par}",
               "{",
               "\\pard\\plain\\f1\\fs24\\uc1\\b One\\par}",
               "{\\pard\\plain\\fs20\\f0   \\par}",
               "{\\pard\\plain\\fs20\\f0 b\\par}",
               "{\\pard\\plain\\fs20\\f0 x\\par y\\par}",
               "{\\pard\\plain\\fs20\\f0   }",
               "}"};
    // The start of a merge whose first input is an A4 document without fonts.
    const QList<QByteArray> a4WithoutFonts{
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1",
        "{\\fonttbl{\\f0\\fnil\\fcharset134 Tahoma;}{\\f1\\fnil ;}{\\f2\\froman Times New "
        "Roman;}}",
        "{\\colortbl;}",
        "\\paperw11906\\paperh16838",
        "{",
        "\\pard\\plain\\f2\\fs24\\uc1 One}"};
    // A document without fonts is in Times New Roman, which readers use for
    // it alone (the nameless font stands for fonts a document names but does
    // not define). Its paper is the document's; the next input's, another,
    // starts a section on a new page, its document settings as section words,
    // its header (and a left-page copy of it for facing pages) with it.
    QTest::newRow("document without fonts; an input with another page starts a section")
        << QList<QByteArray>{"{\\rtf1\\paperw11906\\paperh16838 One}",
                             "{\\rtf1\\paperw16838\\paperh11906\\landscape{\\header "
                             "Head\\par}Two\\par}"}
        << false
        << a4WithoutFonts +
               QList<QByteArray>{
                   "\\sect\\sectd\\sbkpage\\pgwsxn16838\\pghsxn11906\\marglsxn1800"
                   "\\margrsxn1800\\margtsxn1440\\margbsxn1440\\guttersxn0\\headery720"
                   "\\footery720\\lndscpsxn\\cols1\\colsx720\\pgnstarts1\\pgncont\\pgndec"
                   "\\vertalt",
                   "{\\header Head\\par}{\\headerl Head\\par}", "{",
                   "\\pard\\plain\\f2\\fs24\\uc1 Two\\par}", "}"};
    // Other margins on the same paper: a continuous section, its words
    // right before the piece when it brings no header groups.
    QTest::newRow("a section without header groups")
        << QList<QByteArray>{"{\\rtf1\\paperw11906\\paperh16838 One}",
                             "{\\rtf1\\paperw11906\\paperh16838\\margl3000 Two\\par}"}
        << false
        << a4WithoutFonts +
               QList<QByteArray>{
                   "\\sect\\sectd\\sbknone\\pgwsxn11906\\pghsxn16838\\marglsxn3000"
                   "\\margrsxn1800\\margtsxn1440\\margbsxn1440\\guttersxn0\\headery720"
                   "\\footery720\\cols1\\colsx720\\pgnstarts1\\pgncont\\pgndec\\vertalt",
                   "{", "\\pard\\plain\\f2\\fs24\\uc1 Two\\par}", "}"};
}

void TestRtf::exactBytes() {
    QFETCH(QList<QByteArray>, contents);
    QFETCH(bool, lines);
    QFETCH(QList<QByteArray>, output);
    const QByteArray rtf = mergeRtf(named(contents), lines, lines);
    QList<QByteArray> expected;
    for (const QByteArray &line : output)
        expected.append(line + '\r');
    expected.append(QByteArray()); // after the last CR LF
    QCOMPARE(rtf.split('\n'), expected);
}

void TestRtf::facingPages_data() {
    // Left-page headers show only in a document with facing pages; headers
    // for all pages show on right pages only in one, so those of an input
    // without facing pages get left-page copies where the merge can tell
    // them (right in the document); the facing pages of a later input are
    // turned on unless a header it cannot copy would be hidden.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("facing");
    QTest::addColumn<int>("leftCopies");
    const QByteArray plain("{\\rtf1 Alpha\\par}");
    const QByteArray facing(
        "{\\rtf1\\facingp{\\headerl Left\\par}{\\headerr Right\\par} Beta\\par}");
    QTest::newRow("a later input's facing pages are the document's")
        << plain << facing << true << 0;
    QTest::newRow("a section's header for all pages gets a left-page copy")
        << QByteArray("{\\rtf1{\\header All\\par} Alpha\\par}") << facing << true << 1;
    QTest::newRow("so does one in the body")
        << QByteArray("{\\rtf1 Alpha\\par{\\header All\\par}}") << facing << true << 1;
    QTest::newRow("not one deeper in a group, which keeps facing pages off")
        << QByteArray("{\\rtf1 Alpha\\par{\\b{\\header All\\par}}}") << facing << false << 0;
    QTest::newRow("not when it is turned off")
        << plain << QByteArray("{\\rtf1\\facingp0 Beta\\par}") << false << 0;
}

void TestRtf::facingPages() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, facing);
    QFETCH(int, leftCopies);
    const QByteArray rtf = mergeRtf({{"one.rtf", first}, {"two.rtf", second}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QCOMPARE(rtf.contains("\\facingp"), facing);
    QCOMPARE(rtf.count("{\\headerl All\\par}"), leftCopies);
}

void TestRtf::sections_data() {
    // Each input is a.rtf, b.rtf, ... (or .txt for plain text); the merged
    // document's sections as readers take them: how each starts, its paper,
    // the headers it shows, its paragraphs.
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<bool>("names");
    QTest::addColumn<QStringList>("sections");

    const QByteArray a4("\\paperw11906\\paperh16838");
    const QByteArray a4Landscape("\\paperw16838\\paperh11906\\landscape");
    const auto rtf = [](const QByteArray &words, const QByteArray &body) {
        return "{\\rtf1{\\fonttbl{\\f0 Arial;}}" + words + ' ' + body + '}';
    };
    const auto header = [](const char *text) { return "{\\header " + QByteArray(text) + "\\par}"; };

    QTest::newRow("the same page flows on")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf(a4, "two\\par")} << false
        << strings({"first 11906x16838: one|two"});
    QTest::newRow("another paper starts a new page")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf("\\paperw12240\\paperh15840", "two\\par")}
        << false << strings({"first 11906x16838: one", "page 12240x15840: two"});
    QTest::newRow("another orientation starts a new page")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf(a4Landscape, "two\\par")} << false
        << strings({"first 11906x16838: one", "page 16838x11906 landscape: two"});
    QTest::newRow("other margins on the same paper: a continuous section")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf(a4 + "\\margl3000", "two\\par")} << false
        << strings({"first 11906x16838: one", "none 11906x16838: two"});
    QTest::newRow("other headers start a new page, where they show")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf(a4, header("Two") + "two\\par")} << false
        << strings({"first 11906x16838: one", "page 11906x16838 header=Two headerl=Two: two"});
    QTest::newRow("the headers before stay on their own pages")
        << QList<QByteArray>{rtf(a4, header("One") + "one\\par"), rtf(a4, "two\\par")} << false
        << strings({"first 11906x16838 header=One headerl=One: one", "page 11906x16838: two"});
    QTest::newRow("a left-page copy is the left-page header of the same text")
        << QList<QByteArray>{rtf(a4, header("Same") + "{\\headerl Same\\par}one\\par"),
                             rtf(a4, header("Same") + "two\\par")}
        << false << strings({"first 11906x16838 header=Same headerl=Same: one|two"});
    QTest::newRow("a header marked optional gets its left-page copy too")
        << QList<QByteArray>{rtf(a4, "one\\par"), rtf(a4, "{\\*\\header Two\\par}two\\par")}
        << false
        << strings({"first 11906x16838: one", "page 11906x16838 header=Two headerl=Two: two"});
    QTest::newRow("the same page and headers flow on")
        << QList<QByteArray>{rtf(a4, header("Same") + "one\\par"),
                             rtf(a4, header("Same") + "two\\par")}
        << false << strings({"first 11906x16838 header=Same headerl=Same: one|two"});
    QTest::newRow("several sections of one input are kept, the last goes on")
        << QList<QByteArray>{rtf(a4,
                                 "one\\sect\\sectd\\lndscpsxn\\pgwsxn16838\\pghsxn11906 two\\par"
                                 "\\sect\\sectd\\sbknone three\\par"),
                             "four"}
        << false
        << strings({"first 11906x16838: one", "page 16838x11906 landscape: two",
                    "none 11906x16838: three|four"});
    QTest::newRow("plain text between RTF inputs flows on")
        << QList<QByteArray>{rtf(a4, "one\\par"), "two", rtf(a4Landscape, "three\\par")} << false
        << strings({"first 11906x16838: one|two", "page 16838x11906 landscape: three"});
    QTest::newRow("RTF without page words flows on")
        << QList<QByteArray>{rtf(a4Landscape, "one\\par"), "{\\rtf1 two\\par}"} << false
        << strings({"first 16838x11906 landscape: one|two"});
    QTest::newRow("a section break ends the paragraph the document ends in")
        << QList<QByteArray>{rtf(a4, "one"), rtf(a4Landscape, "two")} << false
        << strings({"first 11906x16838: one", "page 16838x11906 landscape: two"});
    QTest::newRow("the name line goes with its input, the break in place of its own")
        << QList<QByteArray>{rtf(a4, "one"), rtf(a4Landscape, "two")} << true
        << strings({"first 11906x16838: a|one", "page 16838x11906 landscape: btwo"});
    QTest::newRow("the first input's section is the document's first")
        << QList<QByteArray>{rtf(a4 + "\\sectd\\lndscpsxn\\pgwsxn16838\\pghsxn11906", "one\\par"),
                             "two"}
        << true << strings({"first 16838x11906 landscape: a|one|b|two"});
}

void TestRtf::sections() {
    QFETCH(QList<QByteArray>, contents);
    QFETCH(bool, names);
    QFETCH(QStringList, sections);
    QList<Input> inputs;
    for (const QByteArray &c : contents)
        inputs.append(
            {QByteArray(1, char('a' + inputs.size())) + (c.startsWith("{\\rtf") ? ".rtf" : ".txt"),
             c});
    const QByteArray rtf = mergeRtf(inputs, names);
    QCOMPARE(wellFormedProblem(rtf), QString());
    QCOMPARE(readRtf(rtf).sectionSummary(), sections);
    // Document settings stand before the body, section settings between
    // pieces: a group's end would undo them.
    const qsizetype body = rtf.indexOf("\r\n{", rtf.indexOf("{\\colortbl"));
    QVERIFY(!rtf.sliced(body).contains("\\paperw"));
    // No section break stands in a header or a note, where it ends nothing.
    RtfLexer lexer(rtf.constData(), rtf.size());
    RtfToken t;
    std::vector<bool> inDestination{false};
    bool fresh = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen)
            inDestination.push_back(inDestination.back());
        else if (t.type == RtfTokenType::GroupClose)
            inDestination.pop_back();
        else if (fresh && (t.is("header") || t.is("footnote")))
            inDestination.back() = true;
        else if (t.is("sect"))
            QVERIFY2(!inDestination.back(), rtf.constData());
        fresh = t.type == RtfTokenType::GroupOpen;
    }
}

void TestRtf::largeHeadersAndFooters() {
    // Header and footer groups are held (before the body until the section
    // is decided, in it until their left-page copy is written) in a
    // temporary file past a megabyte: kept whole all the same, and compared
    // by their bytes (the third input's headers are the second's with its
    // left-page copy: it goes on in that section, its headers in its piece).
    // A footer's text may name a header.
    const QByteArray big = QByteArray("header text ").repeated(200000);
    const QByteArray header = "{\\header " + big + "\\par}";
    const QByteArray left = "{\\headerl " + big + "\\par}";
    const QByteArray rtf = mergeRtf({{"a.rtf", "{\\rtf1 one\\par}"},
                                     {"b.rtf", "{\\rtf1" + header + " two\\par}"},
                                     {"c.rtf", "{\\rtf1" + header + left + " three\\par}"},
                                     {"d.rtf", "{\\rtf1 four{\\footer " + big + "\\par}}"}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QCOMPARE(rtf.count("\\sect\\sectd"), 1);
    for (const char *kind : {"header", "headerl", "footer", "footerl"}) {
        const qsizetype expected = QByteArray(kind).startsWith("header") ? 2 : 1;
        QVERIFY2(rtf.count("{\\" + QByteArray(kind) + ' ' + big + "\\par}") == expected, kind);
    }
}

void TestRtf::binaryDataBecomesHex() {
    // A \bin payload (braces and bytes above 127 in it) is written as hex
    // digits where it stood in the picture, even from a group of its own.
    const QByteArray rtf =
        mergeRtf({{"a.rtf", QByteArray("{\\rtf1{\\pict\\pngblip\\bin4 \x01}\xff{} "
                                       "x{\\pict\\wmetafile8{\\bin2 \x80\x7f}}}")}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QVERIFY2(rtf.contains("\\pngblip\r\n017dff7b") && rtf.contains("\\wmetafile8\r\n807f"),
             rtf.constData());
    QCOMPARE(readRtf(rtf).paragraphs, strings({" x"}));
}

void TestRtf::unreadablePicturesAreSetAside_data() {
    // Readers refuse a whole document over one picture whose data is of no
    // format they know: such a picture is kept, data and all, in a group they
    // skip. They tell a format by the data, not by the kind the picture names.
    QTest::addColumn<QByteArray>("picture"); // after "{\pict"
    QTest::addColumn<QByteArray>("data");    // as the output must hold it
    QTest::addColumn<bool>("setAside");
    const QByteArray big = QByteArray("ab").repeated(1500000); // past a block of output
    QTest::newRow("metafile of stray bytes from \\bin")
        << QByteArray("\\wmetafile8\\picw100\\pich100\\bin4 \xff\xff}\xff")
        << QByteArray("ffff7dff") << true;
    QTest::newRow("EMF without its mark")
        << QByteArray("\\emfblip 0100000000") << QByteArray("0100000000") << true;
    QTest::newRow("large PNG of stray bytes") << QByteArray("\\pngblip ") + big << big << true;
    QTest::newRow("PNG") << QByteArray("\\pngblip ") + kPngHeader << kPngHeader << false;
    QTest::newRow("PNG mark alone")
        << QByteArray("\\pngblip 89504e470d0a") << QByteArray("89504e470d0a") << true;
    const QByteArray noIhdr = "89504e470d0a1a0a0000000d49444154" + QByteArray(34, '0');
    QTest::newRow("PNG without its IHDR chunk")
        << QByteArray("\\pngblip ") + noIhdr << noIhdr << true;
    QTest::newRow("large PNG after picture properties")
        << QByteArray("\\pngblip{\\*\\blipuid 0123}{\\*\\picprop{\\sp{\\sn a}{\\sv 1}}} ") +
               kPngHeader + big
        << kPngHeader + big << false;
    const QByteArray jpeg("ffd8ffe000104a46494600010100000100010000");
    QTest::newRow("JPEG named PNG") << QByteArray("\\pngblip ") + jpeg << jpeg << false;
    QTest::newRow("JPEG with its first segment cut short")
        << QByteArray("\\jpegblip ") + jpeg.first(30) << jpeg.first(30) << true;
    const QByteArray metafile("010009000003220000000000050000000000");
    QTest::newRow("metafile with its header")
        << QByteArray("\\wmetafile8 ") + metafile << metafile << false;
    QTest::newRow("metafile header cut short")
        << QByteArray("\\wmetafile8 ") + metafile.first(12) << metafile.first(12) << true;
    const QByteArray emf = "01000000" + QByteArray(72, '0') + "20454d46"; // " EMF" at 40
    QTest::newRow("EMF header cut short") << QByteArray("\\emfblip ") + emf << emf << true;
    QTest::newRow("GIF mark alone")
        << QByteArray("\\pngblip 47494638") << QByteArray("47494638") << true;
    QTest::newRow("bitmap: no mark to check")
        << QByteArray("\\dibitmap0 ffff") << QByteArray("ffff") << false;
    QTest::newRow("no data") << QByteArray("\\wmetafile8") << QByteArray() << false;
    // Held back no longer than a few megabytes: judged on what it shows by then.
    const QByteArray noHex = QByteArray("zz").repeated(3 << 20);
    QTest::newRow("no data before the hold ends")
        << QByteArray("\\wmetafile8 ") + noHex + metafile << noHex + metafile << true;
}

void TestRtf::unreadablePicturesAreSetAside() {
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, data);
    QFETCH(bool, setAside);
    // Text after the picture: read by the splicer's token path when short,
    // by its block path (which scans what it can of a block) when long.
    for (const QByteArray &after : {QByteArray("b"), QByteArray(100, 'b')}) {
        QByteArray rtf =
            mergeRtf({{"a.rtf", "{\\rtf1 a{\\pict" + picture + "}" + after + "\\par}"},
                      {"b.rtf", "{\\rtf1 c{\\pict\\pngblip " + kPngHeader + "}d\\par}"}});
        QCOMPARE(wellFormedProblem(rtf), QString());
        QCOMPARE(readRtf(rtf).paragraphs,
                 (QStringList{QString::fromLatin1("a" + after), QStringLiteral("cd"), QString()}));
        QCOMPARE(rtf.count("{\\nonshppict{\\pict"), setAside ? 1 : 0);
        rtf.replace("\r\n", "");
        QVERIFY(rtf.contains(data + (setAside ? "}}" : "}") + after));
        QVERIFY(rtf.contains("{\\pict\\pngblip " + kPngHeader + "}")); // the next one is left alone
    }
}

void TestRtf::libreOfficeReadsPastBadPictures() {
    // LibreOffice opens nothing of a document with one picture it cannot
    // make out: a few bytes of a PNG or GIF mark, a bitmap mark before stray
    // bytes, a metafile of stray bytes. Merged, each input's text is there.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    PLYNDRA_REQUIRE(!soffice.isEmpty(), "LibreOffice (soffice) is not installed");
    const QList<QByteArray> pictures{"\\pngblip 89504e47", "\\pngblip 89504e470d0a",
                                     "\\pngblip 47494638", "\\pngblip 424d" + QByteArray(200, '7'),
                                     "\\wmetafile8 0102030405060708"};
    QList<Input> inputs;
    QStringList texts;
    for (const QByteArray &picture : pictures) {
        // Short and long text after the picture: the splicer's two paths.
        for (const QByteArray &after : {QByteArray("short"), "long" + QByteArray(100, '.')}) {
            const QByteArray n = QByteArray::number(inputs.size());
            texts << QString::fromLatin1("before " + n) << QString::fromLatin1(after + ' ' + n);
            inputs.append(Input{n + ".rtf", "{\\rtf1 before " + n + "{\\pict" + picture + "}" +
                                                after + ' ' + n + "\\par}"});
        }
    }
    inputs.append(Input{"last.txt", "plain text"});

    QTemporaryDir dir;
    const QString merged = dir.filePath(QStringLiteral("merged.rtf"));
    runMergeTo(requestFor(dir, inputs, false, false, kCodePageUtf8), merged);
    QProcess convert;
    convert.setProcessChannelMode(QProcess::MergedChannels);
    convert.start(soffice,
                  {QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                   QStringLiteral("txt:Text"), QStringLiteral("--outdir"), dir.path(), merged});
    QVERIFY(convert.waitForFinished(180000));
    const QString text = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("merged.txt"))));
    QVERIFY2(!text.isEmpty(), convert.readAll().constData());
    texts << QStringLiteral("plain text");
    for (const QString &expected : std::as_const(texts))
        QVERIFY2(text.contains(expected), qPrintable(expected));
}

void TestRtf::deepGroupsInPictureData_data() {
    // Groups nested in picture and object data cost no stack: 100,000 of
    // them, \\bin data in the innermost, read like any other group (some
    // 10,000 once overflowed it).
    QTest::addColumn<QByteArray>("open"); // the groups around the nested ones
    QTest::addColumn<QByteArray>("close");
    QTest::newRow("picture") << QByteArray("{\\pict\\pngblip ") << QByteArray("}");
    QTest::newRow("object data") << QByteArray("{\\object\\objemb{\\*\\objdata ")
                                 << QByteArray("}}");
}

void TestRtf::deepGroupsInPictureData() {
    QFETCH(QByteArray, open);
    QFETCH(QByteArray, close);
    constexpr int kDepth = 100000;
    const QByteArray nested = QByteArray(kDepth, '{') + "\\bin2 \xff{" + QByteArray(kDepth, '}');
    const QByteArray rtf =
        mergeRtf({{"a.rtf", "{\\rtf1 a" + open + nested + close + "b\\par}"}, {"b.txt", "c"}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QCOMPARE(readRtf(rtf).paragraphs, strings({"ab", "c"}));
}

void TestRtf::unicodeFontTableIsTaken() {
    // {\upr{ANSI font table}{\*\ud{Unicode font table}}}: the Unicode one; an
    // {\upr} group of other settings leaves the font table alone.
    const QByteArray rtf = mergeRtf(
        {{"a.rtf",
          "{\\rtf1{\\upr{\\fonttbl{\\f0 Ansi Name;}}{\\*\\ud{\\fonttbl{\\f0 Unicode Name;}}}}"
          "\\f0 x\\par}"},
         {"b.rtf",
          "{\\rtf1{\\fonttbl{\\f0 Kept;}}{\\upr{\\*\\fchars !}{\\*\\ud{\\*\\fchars !}}}\\f0 y}"}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs, strings({"x", "y"}));
    QCOMPARE(doc.formatOf(QStringLiteral("x")).font, QStringLiteral("Unicode Name"));
    QCOMPARE(doc.formatOf(QStringLiteral("y")).font, QStringLiteral("Kept"));
}

void TestRtf::tableBytesAreRead_data() {
    // Header tables are mostly copied as they are, but the fallback text of
    // a \uN is the input's own (two bytes under \uc2 here): it must give way
    // to the output's one '?', wherever the table is copied from.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("present");
    QTest::addColumn<QByteArray>("absent");
    QTest::newRow("font name") << QByteArray(
                                      "{\\rtf1\\uc2{\\fonttbl{\\f0\\fnil A\\u66 yyC;}}\\f0 x\\par}")
                               << QByteArray("A\\u66?C;") << QByteArray("yy");
    QTest::newRow("style name") << QByteArray(
                                       "{\\rtf1\\uc2{\\stylesheet{\\s1 A\\u66 yyC;}}\\s1 x\\par}")
                                << QByteArray("\\u66 A?C;") << QByteArray("yy");
}

void TestRtf::tableBytesAreRead() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, present);
    QFETCH(QByteArray, absent);
    const QByteArray rtf = mergeRtf({{"a.rtf", input}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QVERIFY2(rtf.contains(present), rtf.constData());
    QVERIFY2(!rtf.contains(absent), rtf.constData());
}

void TestRtf::listsStayApart() {
    // Two inputs with the same list id and list override number: each must
    // keep a list of its own, or the second would go on counting the first.
    // Level texts are numbers and characters: a bullet given as \\uN under
    // \\uc0 must keep the ';' after it.
    const QByteArray list(
        "{\\rtf1\\uc0{\\*\\listtable{\\list\\listtemplateid7{\\listlevel\\levelnfc0"
        "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}{\\listlevel\\levelnfc23"
        "{\\leveltext\\'01\\u9679 ;}{\\levelnumbers;}}\\listid42}}"
        "{\\*\\listoverridetable{\\listoverride\\listid42\\listoverridecount0\\ls1}}"
        "\\pard\\ls1 item\\par}");
    const QByteArray rtf = mergeRtf({{"a.rtf", list}, {"b.rtf", list}});
    QCOMPARE(wellFormedProblem(rtf), QString());

    RtfLexer lexer(rtf.constData(), rtf.size());
    RtfToken t;
    QList<int> listIds;      // in the list table
    QList<int> overrideIds;  // \listid of each override, in order
    QList<int> overrideNums; // \ls of each override, in order
    QList<int> used;         // \ls in the text
    QByteArray leveltext;    // what the level texts hold
    int depth = 0;
    enum { None, Lists, Overrides } table = None;
    int tableDepth = 0;
    bool inLevelText = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth-- == tableDepth)
                table = None;
            inLevelText = false;
        } else if (t.is("listtable") || t.is("listoverridetable")) {
            table = t.is("listtable") ? Lists : Overrides;
            tableDepth = depth;
        } else if (t.is("leveltext")) {
            inLevelText = true;
        } else if (t.type == RtfTokenType::Hex && inLevelText) {
            leveltext.append(char(t.hex));
        } else if (t.type == RtfTokenType::Text && inLevelText) {
            leveltext.append(t.text, t.textLength);
        } else if (t.is("u") && inLevelText) {
            leveltext.append("<" + QByteArray::number(t.param) + ">");
        } else if (t.is("listid")) {
            (table == Lists ? listIds : overrideIds).append(t.param);
        } else if (t.is("ls")) {
            (table == Overrides ? overrideNums : used).append(t.param);
        }
    }
    QCOMPARE(listIds.size(), 2);
    QVERIFY(listIds[0] != listIds[1]);
    QCOMPARE(overrideIds, listIds);
    QCOMPARE(overrideNums.size(), 2);
    QVERIFY(overrideNums[0] != overrideNums[1]);
    QCOMPARE(used, overrideNums);
    // Level texts: the numbers stay bytes, \\uN gets the output's one fallback.
    const QByteArray levels("\x02\x00.;\x01<9679>?;", 13);
    QCOMPARE(leveltext, levels + levels);
}

void TestRtf::codePagesMix() {
    const QList<Input> inputs{
        // GB2312 by the font's character set, the document saying nothing.
        {"gb.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0 "
                   "\\'d6\\'d0\\'ce\\'c4\\par}"},
        // Cyrillic by the document's code page, the font naming no character
        // set; then Western by a font's ANSI character set in the same document.
        {"ru.rtf",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fcharset0 Arial;}}\\f0 "
         "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par\\f1 \\'a9\\par}"},
        // Shift-JIS as raw bytes, a trail byte that looks like ASCII ('@'),
        // a \uN with its fallback, and the Mac code page.
        {"sj.rtf",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}\\f0 \x83\x40\x93\xfa"
         "\\uc1\\u26412?\\par}"},
        {"mac.rtf", "{\\rtf1\\mac{\\fonttbl{\\f0 Geneva;}}\\f0 caf\\'8e\\par}"},
        // A symbol font keeps its bytes: readers map them through the font.
        {"sym.rtf", "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset2 Symbol;}}\\f0 \\'b7\\par}"},
    };
    const QByteArray rtf = mergeRtf(inputs);
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs,
             (QStringList{QStringLiteral("中文"), QStringLiteral("Привет"), QStringLiteral("©"),
                          QStringLiteral("ァ日本"), QStringLiteral("café"),
                          QStringLiteral("\u00b7"), QString()}));
}

void TestRtf::stateDoesNotLeak_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kept"); // text of the input that must come through

    auto repeat = [](const char *s, int n) { return QByteArray(s).repeated(n); };
    QByteArray noise("{\\rtf1 ");
    QRandomGenerator random(20261213);
    for (int i = 0; i < 1 << 16; ++i)
        noise.append(static_cast<char>(random.bounded(256)));

    QTest::newRow("truncated inside a bold group")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Courier;}}\\f0\\fs40\\cf1 abc {\\b bold")
        << "abc bold";
    QTest::newRow("truncated inside the font table")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Cour") << "";
    QTest::newRow("extra closing braces end the document")
        << QByteArray("{\\rtf1\\b kept}}} dropped}") << "kept";
    QTest::newRow("paragraph and character state set at the end")
        << QByteArray("{\\rtf1\\qc\\li2000\\b\\i\\ul\\fs60\\v0 tail") << "tail";
    QTest::newRow("100000 nested groups left open")
        << QByteArray("{\\rtf1 ") + repeat("{\\b ", 100000) + "deep"
        << "deep";
    QTest::newRow("100000 nested groups closed")
        << QByteArray("{\\rtf1 ") + repeat("{", 100000) + "deep" + repeat("}", 100001) << "deep";
    QTest::newRow("huge parameters")
        << QByteArray("{\\rtf1\\fs99999999999999999999 \\uc2147483647 \\u99999999999 x"
                      "\\f-99999999999 y\\cf4294967296 z\\ls77\\s-1 w}")
        << "";
    QTest::newRow("\\bin past the end") << QByteArray("{\\rtf1 a{\\pict\\bin999999999 abc") << "a";
    QTest::newRow("\\bin payload with braces in text")
        << QByteArray("{\\rtf1 a\\bin5 {}}}b c}") << "a c";
    QTest::newRow("lone backslash at the end") << QByteArray("{\\rtf1 a\\") << "a";
    QTest::newRow("NUL bytes") << QByteArray("{\\rtf1 a\0b\\\0c}", 14) << "abc";
    QTest::newRow("overlong control word") << QByteArray("{\\rtf1 \\") + repeat("a", 5000) + " x}"
                                           << "x";
    QTest::newRow("broken hex escapes and a lone lead byte")
        << QByteArray("{\\rtf1\\ansicpg936 \\'zz\\'4 ok\\'d6}") << "ok";
    QTest::newRow("strange font and list tables")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f2147483647\\fcharset999999 X;}\\f-5 Y;{\\f}}"
               "{\\colortbl\\red999;;}{\\stylesheet{\\s1\\sbasedon1\\snext99 S;}{x}}"
               "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\f2147483647\\s1\\ls1 t}")
        << "t";
    QTest::newRow("only the start of a document") << QByteArray("{\\rtf") << "";
    QTest::newRow("absurd page and section values")
        << QByteArray("{\\rtf1\\paperw-5000\\paperh99999999999\\margl-1\\margr2147483647\\landscape"
                      "{\\header h\\par}\\sectd\\pgwsxn0\\marglsxn900000\\cols-3\\colsx-9"
                      "\\pgnstarts-7\\headery-1 text\\sect\\sectd\\pghsxn-2\\titlepg "
                      "more}")
        << "text\nmore";
    QTest::newRow("thousands of section breaks")
        << QByteArray("{\\rtf1\\paperw16838\\paperh11906 ") +
               repeat("s\\sect\\sectd\\lndscpsxn{\\header x}", 5000) + "end}"
        << "s\nend";
    QTest::newRow("random bytes") << noise << "";
}

void TestRtf::stateDoesNotLeak() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kept);

    const QByteArray rtf = mergeRtf(named({bytes, "after"}), true, true);
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    if (!kept.isEmpty())
        QVERIFY2(doc.text().contains(kept), qPrintable(doc.text().left(200)));
    // The next input's header line and text come in the default format.
    QVERIFY(doc.paragraphs.size() >= 3);
    const QString last = doc.paragraphs.last();
    const QString beforeLast = doc.paragraphs.at(doc.paragraphs.size() - 2);
    QCOMPARE(last, QStringLiteral("  "));
    QVERIFY2(beforeLast == QLatin1String("after") || beforeLast == QLatin1String("bafter"),
             qPrintable(doc.paragraphs.join(QLatin1Char('|')).right(200)));
    const qsizetype from = doc.text().size() - last.size() - 1 - beforeLast.size();
    for (qsizetype i = from; i < doc.text().size(); ++i) {
        if (doc.text()[i] != QLatin1Char('\n'))
            QCOMPARE(doc.formats.at(static_cast<std::size_t>(i)), kDefaultFormat);
    }
}

void TestRtf::corpusFilesSplice_data() {
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(PLYNDRA_CORPUS_DIR "/rtf"));
    const QStringList files = corpus.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << corpus.filePath(file);
    if (files.isEmpty()) // the test function says so
        QTest::newRow("no corpus") << QString();
}

void TestRtf::corpusFilesSplice() {
    QFETCH(QString, path);
    PLYNDRA_REQUIRE(!path.isEmpty(), "the RTF corpus is not there");
    const QByteArray before("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                            "\\f0\\cf1\\b before\\par}");
    const QByteArray rtf =
        mergeRtf({{"before.rtf", before}, {"corpus.rtf", readFile(path)}, {"after.txt", "after"}},
                 false, true);
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs.first(), QStringLiteral("before"));
    QCOMPARE(doc.formatOf(QStringLiteral("before")),
             (CharFormat{QStringLiteral("Arial"), 24, true, QStringLiteral("1,2,3")}));
    QCOMPARE(doc.paragraphs.last(), QStringLiteral("  "));
    QVERIFY(doc.paragraphs.at(doc.paragraphs.size() - 2).endsWith(QLatin1String("after")));
    QCOMPARE(
        doc.formats.at(static_cast<std::size_t>(doc.text().lastIndexOf(QLatin1String("after")))),
        kDefaultFormat);
}

void TestRtf::largeOutputIsWhole() {
    // Large enough for the header to be put before the body in place rather
    // than by a copy: the document must read the same either way.
    QByteArray big;
    for (int i = 0; big.size() < (6 << 20); ++i)
        big += "line " + QByteArray::number(i) + " {\\}\n";
    const QByteArray rtf =
        mergeRtf({{"a.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 first\\par}"}, {"b.txt", big}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    const ReadDocument doc = readRtf(rtf);
    QCOMPARE(doc.paragraphs.first(), QStringLiteral("first"));
    QCOMPARE(doc.formatOf(QStringLiteral("first")).font, QStringLiteral("Arial"));
    QCOMPARE(doc.paragraphs.size(), big.count('\n') + 2);
    QCOMPARE(doc.paragraphs.at(doc.paragraphs.size() - 2),
             QString::fromLatin1(big.sliced(big.lastIndexOf('\n', big.size() - 2) + 1).chopped(1)));
}

void TestRtf::bytesAfterTheDocumentAreLeft() {
    // An RTF input ends at its closing brace: what follows is left unread
    // (and no longer read ahead), and the next inputs come whole.
    const QByteArray rest = QByteArray("junk {\\b} ").repeated(400000);
    const QByteArray rtf = mergeRtf(
        {{"a.rtf", "{\\rtf1 a\\par}" + rest}, {"b.rtf", "{\\rtf1 b\\par}" + rest}, {"c.txt", "c"}});
    QCOMPARE(wellFormedProblem(rtf), QString());
    QCOMPARE(readRtf(rtf).paragraphs, strings({"a", "b", "c"}));
}

void TestRtf::missingFolderCreatesNothing() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/out.rtf"));
    try {
        runMergeTo(requestFor(dir, named({"one", "two"}), false, false, kCodePageUtf8), missing);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        QCOMPARE(error.kind(), MergeError::Kind::FileCreate);
        QVERIFY(
            error.message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(missing)));
    }
    QCOMPARE(entries(dir.path()), (strings({"a.txt", "b.txt"})));
}

void TestRtf::unreadableInputKeepsOldOutput() {
    const QString unreadable = unreadableRegularFile();
    if (unreadable.isEmpty())
        QSKIP("no unreadable regular file on this system");

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    writeFile(out, "old");
    MergeRequest request = requestFor(dir, named({"{\\rtf1 one}"}), true, true, kCodePageUtf8);
    const QFileInfo info(unreadable);
    request.rows.push_back(MergeRow{info.path() + QLatin1Char('/'), info.fileName()});
    const int threads = threadCount();
    try {
        runMergeTo(request, out);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        QCOMPARE(errorBoxText(error),
                 QStringLiteral("ClassName: EFOpenError\rMessage: Cannot open file \"%1\". "
                                "Permission denied")
                     .arg(unreadable));
    }
    QCOMPARE(threadCount(), threads);
    QCOMPARE(readFile(out), QByteArray("old"));
    QCOMPARE(entries(dir.path()), (strings({"a.txt", "out.rtf"})));
}

void TestRtf::writeFailureKeepsOldOutput() {
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.rtf"));
    writeFile(out, "old");
    const MergeRequest request =
        requestFor(dir, named({QByteArray(3 << 20, 'x'), "two"}), false, false, kCodePageUtf8);

    // Files may not grow past 1 MiB: writing the output fails.
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString failure;
    const int threads = threadCount();
    try {
        runMergeTo(request, out);
    } catch (const MergeError &error) {
        failure = errorBoxText(error);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // The write failed on the thread that writes the body: reported all the
    // same, and the thread has ended.
    QCOMPARE(threadCount(), threads);

    QCOMPARE(failure, QStringLiteral("ClassName: EOutOfResources\rMessage: Failed to Save Stream"));
    QCOMPARE(readFile(out), QByteArray("old"));
    QCOMPARE(entries(dir.path()), (strings({"a.txt", "b.txt", "out.rtf"})));
#else
    QSKIP("file size limits are a POSIX feature");
#endif
}

QTEST_GUILESS_MAIN(TestRtf)
#include "tst_rtf.moc"

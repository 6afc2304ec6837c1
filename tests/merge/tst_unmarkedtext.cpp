// Text without a byte-order mark under a UTF-8 system code page: legacy text
// in each code page it may come in is read as its text, UTF-8 stays UTF-8
// (a stray byte becomes one U+FFFD), the decision is made once and streaming
// gives what deciding on the whole would, and the CodePage setting wins.
#include "codepage/CodePageDetection.h"
#include "merge/MergeFrame.h"
#include "merge/TextSink.h"
#include "tests/support/TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace plyndra;

namespace {

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

constexpr CodePageId kWestern = 1252;
constexpr CodePageId kSimplifiedChinese = 54936;
constexpr CodePageId kTraditionalChinese = 950;
constexpr CodePageId kJapanese = 932;
constexpr CodePageId kKorean = 949;
constexpr CodePageId kCyrillic = 1251;

/// Writes `bytes` to a file, merges it alone into a text file in `cp` for a
/// user whose language has `languageCp`, reading `blockSize` bytes at a time,
/// and returns the output.
QByteArray mergeAlone(const QByteArray &bytes, CodePageId cp, CodePageId languageCp,
                      qsizetype blockSize = TextSink::kDefaultBlockSize) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    writeFile(in, bytes);
    TextSink sink(out, cp, languageCp, blockSize);
    runMergeFrame({MergeRow{dir.path() + QLatin1Char('/'), QStringLiteral("in.txt")}},
                  MergeOptions{false, false}, sink);
    return readFile(out);
}

/// `text` as the UTF-8 output writes it: mark, every line ended by CR LF.
QByteArray utf8Output(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return kUtf8Mark + text.toUtf8();
}

QByteArray encoded(CodePageId cp, const QString &text) {
    return CodePageEncoder::encodeAll(cp, text);
}

const QString kChinese = QStringLiteral(
    "我们今天去公园散步，天气很好，阳光明媚。\n公园里有很多人在锻炼身体，有的在跑步，有的在打太极"
    "拳，还有的在跳舞。\n孩子们在草地上玩耍，老人们坐在长椅上聊天。这是一个美好的周末。");
const QString kTraditional = QStringLiteral(
    "我們今天去公園散步，天氣很好，陽光明媚。\n公園裡有很多人在鍛鍊身體，有的在跑步，有的在打太極"
    "拳，還有的在跳舞。\n孩子們在草地上玩耍，老人們坐在長椅上聊天。這是一個美好的週末。");
const QString kJapaneseText = QStringLiteral(
    "今日は公園を散歩しました。天気がとても良くて、日差しが明るかったです。\n公園ではたくさんの人"
    "が運動をしていました。\n子供たちは芝生の上で遊び、お年寄りはベンチに座って話をしていました。");
const QString kKoreanText = QStringLiteral(
    "오늘 우리는 공원에 산책하러 갔습니다. 날씨가 아주 좋고 햇살이 밝았습니다.\n공원에는 운동하는 "
    "사람들이 많았습니다.\n아이들은 잔디밭에서 놀고 노인들은 벤치에 앉아 이야기를 나누었습니다.");
const QString kRussian = QStringLiteral(
    "Сегодня мы пошли гулять в парк. Погода была прекрасная, светило солнце.\nВ парке было много "
    "людей, которые занимались спортом.\nДети играли на траве, а пожилые люди сидели на "
    "скамейках.");
const QString kFrench = QStringLiteral(
    "Aujourd’hui, nous sommes allés nous promener au parc. Il faisait très beau.\nBeaucoup de gens "
    "faisaient du sport : certains couraient, d’autres jouaient.\n« C’était un très beau "
    "week-end », dit l’aînée — ravie.");
const QString kGerman = QStringLiteral(
    "Heute sind wir im Park spazieren gegangen. Das Wetter war schön und die Sonne schien.\nViele "
    "Leute trieben Sport: einige liefen, andere spielten Fußball.\nDie Kinder spielten auf der "
    "Wiese, und die älteren Menschen saßen auf den Bänken.");
const QString kCzech = QStringLiteral(
    "Dnes jsme šli na procházku do parku. Počasí bylo krásné a svítilo slunce.\nMnoho lidí "
    "sportovalo: někteří běhali, jiní hráli fotbal.\nDěti si hrály na trávě a starší lidé seděli "
    "na lavičkách.");
// Bytes 0x80..0x9F in Windows-1250 (ś, ź, Ś, Ź, š, ž, ť), C1 controls in
// ISO-8859-2, which the detector names for this text.
const QString kPolish =
    QStringLiteral("Zażółć gęślą jaźń. Šťastný člověk žije v Praze a říká, że śmiech to zdrowie. ")
        .repeated(20);
const QString kGreek = QStringLiteral(
    "Σήμερα πήγαμε βόλτα στο πάρκο. Ο καιρός ήταν υπέροχος και ο ήλιος έλαμπε.\nΠολλοί άνθρωποι "
    "έκαναν γυμναστική.\nΤα παιδιά έπαιζαν στο γρασίδι και οι ηλικιωμένοι κάθονταν στα παγκάκια.");

} // namespace

class TestUnmarkedText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void legacyTextIsReadAsItsText_data();
    void legacyTextIsReadAsItsText();
    void utf8StaysUtf8_data();
    void utf8StaysUtf8();
    void streamingDecidesAsTheWholeWould();
    void codePageSettingWins_data();
    void codePageSettingWins();
    void languageCodePages_data();
    void languageCodePages();
};

void TestUnmarkedText::legacyTextIsReadAsItsText_data() {
    // The text, the code page its bytes are in, and the legacy code page of
    // the user's language. Paragraphs are told by their content whatever the
    // user's language; short texts (a few characters: too few for the
    // detector) as a user of their language writes them.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cp");
    QTest::addColumn<int>("languageCp");
    QTest::newRow("GB18030 paragraph") << kChinese << 54936 << kWestern;
    QTest::newRow("GBK paragraph, Japanese user") << kChinese << 936 << kJapanese;
    QTest::newRow("GBK short, Chinese user")
        << QStringLiteral("中文文件") << 936 << kSimplifiedChinese;
    QTest::newRow("Big5 paragraph") << kTraditional << 950 << kWestern;
    QTest::newRow("Big5 short, Taiwanese user")
        << QStringLiteral("中文檔案") << 950 << kTraditionalChinese;
    QTest::newRow("Shift_JIS paragraph") << kJapaneseText << 932 << kWestern;
    QTest::newRow("Shift_JIS short, Japanese user")
        << QStringLiteral("日本語の文書") << 932 << kJapanese;
    QTest::newRow("EUC-JP paragraph, Japanese user") << kJapaneseText << 20932 << kJapanese;
    QTest::newRow("EUC-JP short, Japanese user")
        << QStringLiteral("日本語の文書です") << 20932 << kJapanese;
    QTest::newRow("EUC-KR paragraph") << kKoreanText << 949 << kWestern;
    QTest::newRow("EUC-KR short, Korean user") << QStringLiteral("한국어 문서") << 949 << kKorean;
    QTest::newRow("Windows-1251 paragraph") << kRussian << 1251 << kWestern;
    QTest::newRow("Windows-1251 short") << QStringLiteral("Привет, мир") << 1251 << kWestern;
    QTest::newRow("KOI8-R paragraph, Russian user") << kRussian << 20866 << kCyrillic;
    QTest::newRow("KOI8-R short, Russian user")
        << QStringLiteral("Привет, мир") << 20866 << kCyrillic;
    QTest::newRow("Windows-1252 paragraph, Russian user") << kFrench << 1252 << kCyrillic;
    QTest::newRow("Windows-1252 short") << QStringLiteral("Café crème") << 1252 << kWestern;
    QTest::newRow("Windows-1250 paragraph") << kCzech << 1250 << kWestern;
    QTest::newRow("Windows-1250 paragraph told as ISO-8859-2") << kPolish << 1250 << kWestern;
    QTest::newRow("ISO-8859-1 paragraph") << kGerman << 28591 << kWestern;
    QTest::newRow("ISO-8859-5 paragraph") << kRussian << 28595 << kWestern;
    QTest::newRow("ISO-8859-7 paragraph") << kGreek << 28597 << kWestern;
}

void TestUnmarkedText::legacyTextIsReadAsItsText() {
    QFETCH(QString, text);
    QFETCH(int, cp);
    QFETCH(int, languageCp);
    const QByteArray bytes = encoded(cp, text);
    QVERIFY(!bytes.contains('?')); // the code page holds the whole text
    for (const qsizetype blockSize : {qsizetype(3), TextSink::kDefaultBlockSize}) {
        const QByteArray output = mergeAlone(bytes, kCodePageUtf8, languageCp, blockSize);
        QCOMPARE(QString::fromUtf8(output), QString::fromUtf8(utf8Output(text)));
    }
}

void TestUnmarkedText::utf8StaysUtf8_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    const QByteArray chinese = kChinese.toUtf8();
    QTest::newRow("UTF-8, Chinese user") << chinese << utf8Output(kChinese);
    // Far past the sample: the decision is not revisited.
    QByteArray longText;
    while (longText.size() < 200 * 1024)
        longText += chinese + '\n';
    QTest::newRow("one bad byte late in the file becomes one U+FFFD")
        << longText + "\xFF" + chinese
        << utf8Output(QString::fromUtf8(longText) + QChar(0xFFFD) + kChinese);
    QTest::newRow("a stray byte among UTF-8 in the sample becomes one U+FFFD")
        << chinese + "caf\xE9 " + chinese
        << utf8Output(kChinese + QStringLiteral("caf\uFFFD ") + kChinese);
    QTest::newRow("a file cut in a character after plenty of UTF-8")
        << chinese + "\xE4\xB8" << utf8Output(kChinese + QChar(0xFFFD));
    // The sample starts at the first byte that is not ASCII.
    const QByteArray ascii = QByteArray("plain ASCII line\n").repeated(5000);
    QTest::newRow("GB18030 after more ASCII than the sample holds")
        << ascii + encoded(54936, kChinese) << utf8Output(QString::fromLatin1(ascii) + kChinese);
    QTest::newRow("only ASCII") << ascii << utf8Output(QString::fromLatin1(ascii));
}

void TestUnmarkedText::utf8StaysUtf8() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    for (const qsizetype blockSize : {qsizetype(5), qsizetype(4096), TextSink::kDefaultBlockSize})
        QCOMPARE(mergeAlone(input, kCodePageUtf8, kSimplifiedChinese, blockSize), output);
}

void TestUnmarkedText::streamingDecidesAsTheWholeWould() {
    // Read in blocks of any size, an input comes out as deciding on its
    // sample (from its first byte that is not ASCII) and reading the whole
    // input in that code page gives.
    static const char kPalette[] = "\r\n a\x80\xA1\xB0\xC4\xD6\xE4\xB8\xAD\xEF\xBF\xBD\xF0\xFF";
    const QByteArray palette(kPalette, sizeof kPalette - 1);
    QRandomGenerator random(20261213);
    for (int round = 0; round < 120; ++round) {
        QByteArray bytes(random.bounded(round % 4 == 0 ? 70000 : 40), 'x');
        if (round % 3 == 0)
            bytes += kChinese.toUtf8();
        const int length = random.bounded(round % 10 == 0 ? 300 : 40);
        for (int i = 0; i < length; ++i)
            bytes += palette[random.bounded(int(palette.size()))];

        const qsizetype first =
            std::find_if(bytes.cbegin(), bytes.cend(), [](char c) { return c & 0x80; }) -
            bytes.cbegin();
        const std::string_view sample(
            bytes.constData() + first,
            std::min<std::size_t>(std::size_t(bytes.size() - first), kDetectionSample));
        const bool atEnd = std::size_t(bytes.size() - first) <= kDetectionSample;
        const CodePageId cp = first == bytes.size()
                                  ? kCodePageUtf8
                                  : unmarkedTextCodePage(sample, atEnd, kSimplifiedChinese);
        const QByteArray expected = utf8Output(CodePageDecoder::decodeAll(cp, bytes.toStdString()));
        for (const qsizetype blockSize :
             {qsizetype(1), qsizetype(7), qsizetype(70000), TextSink::kDefaultBlockSize}) {
            if (blockSize == 1 && bytes.size() > 1000)
                continue;
            QVERIFY2(mergeAlone(bytes, kCodePageUtf8, kSimplifiedChinese, blockSize) == expected,
                     qPrintable(QStringLiteral("round %1, code page %2, block size %3")
                                    .arg(round)
                                    .arg(cp)
                                    .arg(blockSize)));
        }
    }
}

void TestUnmarkedText::codePageSettingWins_data() {
    // The CodePage setting makes the system code page a legacy one: unmarked
    // text is read in it as it always was, whatever its content says.
    QTest::addColumn<int>("setting");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("936 reads Big5 bytes as GBK") << 936 << encoded(950, kTraditional);
    QTest::newRow("1251 reads KOI8-R bytes as Windows-1251") << 1251 << encoded(20866, kRussian);
}

void TestUnmarkedText::codePageSettingWins() {
    QFETCH(int, setting);
    QFETCH(QByteArray, input);
    const QString read = CodePageDecoder::decodeAll(setting, input.toStdString());
    QString lines = read;
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QCOMPARE(mergeAlone(input, setting, kWestern),
             CodePageEncoder::encodeAll(setting, lines + QStringLiteral("\r\n")));
}

void TestUnmarkedText::languageCodePages_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("cp");
    QTest::newRow("zh_CN: GB18030") << QStringLiteral("zh_CN") << 54936;
    QTest::newRow("zh_SG: GB18030") << QStringLiteral("zh_SG") << 54936;
    QTest::newRow("zh_TW: Big5") << QStringLiteral("zh_TW") << 950;
    QTest::newRow("zh_HK: Big5") << QStringLiteral("zh_HK") << 950;
    QTest::newRow("ja_JP: Shift_JIS") << QStringLiteral("ja_JP") << 932;
    QTest::newRow("ko_KR: 949") << QStringLiteral("ko_KR") << 949;
    QTest::newRow("ru_RU: 1251") << QStringLiteral("ru_RU") << 1251;
    QTest::newRow("uk_UA: 1251") << QStringLiteral("uk_UA") << 1251;
    QTest::newRow("bg_BG: 1251") << QStringLiteral("bg_BG") << 1251;
    QTest::newRow("pl_PL: 1250") << QStringLiteral("pl_PL") << 1250;
    QTest::newRow("el_GR: 1253") << QStringLiteral("el_GR") << 1253;
    QTest::newRow("en_US: 1252") << QStringLiteral("en_US") << 1252;
    QTest::newRow("de_DE: 1252") << QStringLiteral("de_DE") << 1252;
    QTest::newRow("the C locale: 1252") << QStringLiteral("C") << 1252;
    QTest::newRow("a locale name with its character set") << QStringLiteral("zh_CN.UTF-8") << 54936;
}

void TestUnmarkedText::languageCodePages() {
    QFETCH(QString, locale);
    QFETCH(int, cp);
    QCOMPARE(languageCodePage(QLocale(locale)), cp);
}

QTEST_GUILESS_MAIN(TestUnmarkedText)
#include "tst_unmarkedtext.moc"

// The lexer reading an input in chunks, where they are, gives the tokens it
// gives reading the whole input in memory: wherever a chunk ends (in a control
// word, its number, a \'hh, a \bin payload, a group skipped unread), and when
// a chunk's bytes are gone once the next chunk is asked for.

#include "FuzzEntries.h"
#include "rtf/RtfLexer.h"
#include "tests/support/Prerequisite.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <random>
#include <string>
#include <vector>

using namespace plyndra;

namespace {

/// Chunks of `input` of the sizes `sizes` gives in turn (the last size for
/// the rest), each in a buffer that is overwritten when the next is asked for.
RtfLexer::ChunkFn chunksOf(const QByteArray &input, std::vector<qsizetype> sizes) {
    return [input, sizes, at = qsizetype(0), turn = std::size_t(0),
            buffer = std::string()]() mutable -> std::string_view {
        std::fill(buffer.begin(), buffer.end(), '\\');
        const qsizetype size = sizes[std::min(turn++, sizes.size() - 1)];
        const qsizetype n = std::min(size, input.size() - at);
        if (n <= 0)
            return {};
        buffer.assign(input.constData() + at, static_cast<std::size_t>(n));
        at += n;
        return buffer;
    };
}

/// Sizes drawn from 1 to `most`, enough of them for any input here.
std::vector<qsizetype> drawnSizes(unsigned seed, qsizetype most) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<qsizetype> pick(1, most);
    std::vector<qsizetype> sizes(20000);
    for (qsizetype &size : sizes)
        size = pick(random);
    return sizes;
}

} // namespace

class TestRtfLexer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void chunksGiveTheTokensOfTheWhole_data();
    void chunksGiveTheTokensOfTheWhole();
};

void TestRtfLexer::chunksGiveTheTokensOfTheWhole_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<std::vector<qsizetype>>("sizes");
    // Every kind of token, each long enough to be cut by small chunks, and
    // repeated so that the ends of larger chunks fall in all of them.
    const QByteArray unit =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs-24\\li1234567890123 "
        "text \\'e9\\'4 \\u-4064?\\abcdefghijklmnopqrstuvwxyzabcdefghij1 \\-\\~\\\\\\{"
        "{\\*\\unknown {deep {deeper}}}{\\pict\\bin6 {}\\}x}\\par\r\n}";
    const QByteArray tokens = unit.repeated(300);
    for (const qsizetype size : {1, 2, 3, 55, 57, 4095, 4096, 4097, 65536})
        QTest::addRow("every kind of token, chunks of %lld", static_cast<long long>(size))
            << tokens << std::vector<qsizetype>{size};
    QTest::newRow("every kind of token, chunks of 1 to 64 bytes") << tokens << drawnSizes(1, 64);
    QTest::newRow("every kind of token, chunks of 1 to 9000 bytes")
        << tokens << drawnSizes(2, 9000);
    // A real document from the corpus, cut where the joined bytes end and
    // into chunks much larger than they are.
    const QDir corpus(QStringLiteral(PLYNDRA_CORPUS_DIR "/rtf"));
    const QFileInfoList files =
        corpus.entryInfoList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Size);
    QByteArray document; // empty without the corpus: the test function says so
    if (QFile largest(files.isEmpty() ? QString() : files.first().filePath());
        largest.open(QIODevice::ReadOnly))
        document = largest.readAll();
    QTest::newRow("largest corpus file, chunks of 4097 bytes")
        << document << std::vector<qsizetype>{4097};
    QTest::newRow("largest corpus file, chunks of 1 to 300000 bytes")
        << document << drawnSizes(3, 300000);
}

void TestRtfLexer::chunksGiveTheTokensOfTheWhole() {
    QFETCH(QByteArray, input);
    QFETCH(std::vector<qsizetype>, sizes);
    PLYNDRA_REQUIRE(!input.isEmpty(), "the RTF corpus is not there");
    RtfLexer whole(input.constData(), input.size());
    RtfLexer chunked(chunksOf(input, sizes));
    // Every third group skipped unread: a skip crosses the ends of chunks too.
    const auto tokens = [&input](RtfLexer &lexer) {
        return QByteArray::fromStdString(
            fuzz::rtfTokenList(lexer, static_cast<std::size_t>(input.size()), 3));
    };
    const QByteArray expected = tokens(whole);
    QVERIFY(expected.size() > input.size() / 4);
    QCOMPARE(tokens(chunked), expected);
}

QTEST_GUILESS_MAIN(TestRtfLexer)
#include "tst_rtflexer.moc"

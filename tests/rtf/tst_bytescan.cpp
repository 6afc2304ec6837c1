// The engine's byte scanners against the plain loops they stand for: every
// start, every end and every byte class, on bytes drawn so that the bytes
// they stop at fall at every offset of a sixteen- and an eight-byte step.

#include "rtf/ByteScan.h"

#include <QTest>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace plyndra;

namespace {

using Scanner = std::function<const char *(const char *, const char *)>;
using Stops = std::function<bool(char)>;

/// The end of the run in [p, stop) of bytes that `stops` does not stop at.
const char *plainEnd(const char *p, const char *stop, const Stops &stops) {
    // The reference each scanner is held to: the first byte in [p, stop) that stops, or stop when
    // none does.
    while (p != stop && !stops(*p))
        ++p;
    return p;
}

/// Bytes mostly of `common`, with one of `rare` every few dozen bytes.
std::string drawBytes(std::mt19937 &random, std::size_t size, const std::string &common,
                      const std::string &rare) {
    std::string bytes(size, ' ');
    // Draws from [0, 65536]; about one draw in 37 picks a rare byte, by the same value's
    // remainder, so r = 37 gives rare[37 % 11], the NUL.
    std::uniform_int_distribution<std::size_t> pick(0, 1 << 16);
    for (char &c : bytes) {
        const std::size_t r = pick(random);
        c = r % 37 == 0 ? rare[r % rare.size()] : common[r % common.size()];
    }
    return bytes;
}

} // namespace

class TestByteScan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textScanners_data();
    void textScanners();
    void controlWords_data();
    void controlWords();
};

void TestByteScan::textScanners_data() {
    QTest::addColumn<Scanner>("scanner");
    QTest::addColumn<Stops>("stops");

    auto brace = [](char c) { return c == '\\' || c == '{' || c == '}'; };
    // Each row pairs a scanner with the predicate of the bytes it must stop at: backslash or a
    // brace, any byte that is not plain, either of these, or either of these or '-'.
    QTest::newRow("textTokenEnd") << Scanner(textTokenEnd) << Stops(brace);
    QTest::newRow("plainRunEnd") << Scanner(plainRunEnd)
                                 << Stops([](char c) { return !isPlainByte(c); });
    QTest::newRow("plainTextEnd") << Scanner(plainTextEnd)
                                  << Stops([=](char c) { return !isPlainByte(c) || brace(c); });
    QTest::newRow("groupPlainEnd")
        << Scanner(groupPlainEnd)
        << Stops([=](char c) { return !isPlainByte(c) || brace(c) || c == '-'; });
}

void TestByteScan::textScanners() {
    QFETCH(Scanner, scanner);
    QFETCH(Stops, stops);
    // A fixed seed, so a failing round and range can be reproduced.
    std::mt19937 random(7);
    // The stop characters, NUL, CR, LF, DEL and bytes at the edges of the 7-bit range, where a
    // byte-class check is easiest to get wrong.
    const std::string rare{'\\', '{', '}', '-', '\0', '\x80', '\xff', '\x7f', '\x01', '\r', '\n'};
    for (int round = 0; round < 40; ++round) {
        const std::string bytes = drawBytes(random, 300, "abcXYZ019 ;", rare);
        const char *data = bytes.data();
        for (std::size_t from = 0; from < bytes.size(); ++from) {
            // Lengths around 16 and 8, with every start offset, put the range's end and the stop
            // bytes at each position of a vector step as well as at buffers of one or no byte.
            for (std::size_t to : {from, from + 1, from + 7, from + 15, from + 16, from + 17,
                                   from + 40, bytes.size()}) {
                // Ranges are clamped so none runs past the drawn bytes.
                to = std::min(to, bytes.size());
                const char *expected = plainEnd(data + from, data + to, stops);
                const char *got = scanner(data + from, data + to);
                // The failure names the round, the range and both offsets from the start of the
                // bytes.
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("round %1, [%2, %3): %4 instead of %5")
                                         .arg(round)
                                         .arg(from)
                                         .arg(to)
                                         .arg(got - data)
                                         .arg(expected - data)));
            }
        }
    }
}

void TestByteScan::controlWords_data() {
    QTest::addColumn<QByteArray>("word"); // after the backslash
    QTest::addColumn<int>("length");      // of the token's bytes; 0: too long for the quick scan
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("hasParam");
    QTest::addColumn<int>("param");

    QTest::newRow("plain") << QByteArray("par\\pard") << 3 << QByteArray("par") << false << 0;
    QTest::newRow("space") << QByteArray("b text") << 2 << QByteArray("b") << false << 0;
    QTest::newRow("parameter") << QByteArray("fs24\\b") << 4 << QByteArray("fs") << true << 24;
    QTest::newRow("negative") << QByteArray("li-360 x") << 7 << QByteArray("li") << true << -360;
    // A '-' not followed by a digit is no parameter, and the token ends before it.
    QTest::newRow("hyphen alone") << QByteArray("li-x") << 2 << QByteArray("li") << false << 0;
    QTest::newRow("upper case") << QByteArray("ABCdef1{") << 7 << QByteArray("ABCdef") << true << 1;
    QTest::newRow("high byte ends it") << QByteArray("f\xe9") << 1 << QByteArray("f") << false << 0;
    QTest::newRow("16 letters") << QByteArray("abcdefghijklmnop1 ") << 18
                                << QByteArray("abcdefghijklmnop") << true << 1;
    QTest::newRow("32 letters") << QByteArray(32, 'q') + "7;" << 33 << QByteArray(32, 'q') << true
                                << 7;
    QTest::newRow("33 letters") << QByteArray(33, 'q') << 0 << QByteArray() << false << 0;
    QTest::newRow("10 digits clamped")
        << QByteArray("u9999999999?") << 11 << QByteArray("u") << true << 2147483647;
    // Eleven digits is too long for the quick scan, as is a 33-letter name.
    QTest::newRow("11 digits") << QByteArray("u12345678901") << 0 << QByteArray() << false << 0;
}

void TestByteScan::controlWords() {
    QFETCH(QByteArray, word);
    QFETCH(int, length);
    QFETCH(QByteArray, name);
    QFETCH(bool, hasParam);
    QFETCH(int, param);
    // The scan may read kControlWordRoom bytes from the name; letters after
    // the room must not count.
    for (char filler : {'\0', 'z', '5'}) {
        QByteArray bytes = word + QByteArray(kControlWordRoom, filler);
        // The word ends at a NUL, and the filler lies after it, so a scanner that reads past the
        // NUL finds letters or digits it must ignore.
        bytes[word.size()] = '\0';
        RtfToken token;
        const char *after = scanControlWord(bytes.constData(), token);
        // A zero length means the scanner must return null for this word.
        if (length == 0) {
            QVERIFY(!after);
            continue;
        }
        QVERIFY(after);
        // The returned pointer sits just after the name, the parameter and a single space that
        // ends them, if there is one.
        QCOMPARE(after - bytes.constData(), qsizetype(length));
        QCOMPARE(QByteArray(token.name, token.nameLength), name);
        QCOMPARE(token.hasParam, hasParam);
        if (hasParam)
            QCOMPARE(token.param, param);
    }
}

// No application object is made; none of the scanners needs one.
QTEST_APPLESS_MAIN(TestByteScan)
#include "tst_bytescan.moc"

// The RTF merge's memory on inputs made to exhaust it: each case runs in a
// child process (this program, started again with the case's name) that
// merges a few hundred megabytes generated as they are read, and reports how
// far its peak resident memory rose. Well-formed inputs may cost their own
// size; these are not well-formed, are thousands of small ones, or hold
// what the merge keeps until later (headers and footers until their section
// is decided, document settings until the header is written), and may cost
// no more than a fixed bound. And the two stores that keep the merged
// tables out of memory, with a small memory so that they use their files.

#include "rtf/RtfMerger.h"
#include "rtf/SpillBuffer.h"
#include "rtf/SpilledIndex.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace plyndra;

namespace {

/// How far the peak may rise: the engine's fixed bound, well below what any
/// case costs when a cap is missing (several times the input).
constexpr qint64 kMaxGrowthKiB = 48 << 10;
/// The size of the generated inputs.
constexpr qint64 kInputSize = qint64(192) << 20;

/// A read function that hands out `head`, then `unit` over and over up to
/// `size` bytes in all, then `tail`.
RtfLexer::ReadFn generated(QByteArray head, QByteArray unit, qint64 size, QByteArray tail) {
    const QByteArray block =
        unit.repeated(std::max<qsizetype>(1, (64 << 10) / std::max<qsizetype>(unit.size(), 1)));
    return [=, at = qint64(0)](char *into, qint64 want) mutable -> qint64 {
        const qint64 middle = std::max<qint64>(size, head.size());
        const qint64 total = middle + tail.size();
        qint64 done = 0;
        while (done < want && at < total) {
            const char *from;
            qint64 n;
            if (at < head.size()) {
                from = head.constData() + at;
                n = head.size() - at;
            } else if (at < middle) {
                const qint64 offset = (at - head.size()) % block.size();
                from = block.constData() + offset;
                n = std::min<qint64>(block.size() - offset, middle - at);
            } else {
                from = tail.constData() + (at - middle);
                n = total - at;
            }
            n = std::min(n, want - done);
            std::memcpy(into + done, from, static_cast<std::size_t>(n));
            done += n;
            at += n;
        }
        return done;
    };
}

/// The RTF of one generated document with tables of its own: fonts,
/// colours, 20 styles, two lists of nine levels.
QByteArray documentWithTables(int n) {
    const QByteArray id = QByteArray::number(n);
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Doc" +
                     id + " Sans;}}{\\colortbl;\\red" + QByteArray::number(n % 256) + "\\green" +
                     QByteArray::number(n / 256 % 256) + "\\blue7;}{\\stylesheet";
    for (int s = 0; s < 20; ++s)
        rtf += "{\\s" + QByteArray::number(s) + "\\li" + QByteArray::number(s * 120) +
               "\\f1\\cf1\\fs" + QByteArray::number(20 + s) + " Doc" + id + " style " +
               QByteArray::number(s) + ";}";
    rtf += "}{\\*\\listtable";
    for (int l = 0; l < 2; ++l) {
        rtf += "{\\list\\listtemplateid" + QByteArray::number(n * 2 + l);
        for (int level = 0; level < 9; ++level)
            rtf += "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'0" +
                   QByteArray::number(level) + ".;}{\\levelnumbers\\'01;}\\fi-360\\li" +
                   QByteArray::number(720 * (level + 1)) + "}";
        rtf += "{\\listname Doc" + id + " list;}\\listid" + QByteArray::number(n * 2 + l) + "}";
    }
    rtf += "}{\\*\\listoverridetable{\\listoverride\\listid" + QByteArray::number(n * 2) +
           "\\listoverridecount0\\ls1}}\\s1\\ls1 text of document " + id + "\\par}";
    return rtf;
}

/// The peak resident memory of this process so far, in KiB.
qint64 peakKiB() {
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss);
#else
    return 0;
#endif
}

/// Runs one case in this process; returns the rise of the peak in KiB, -1
/// for an unknown case.
qint64 runCase(const QByteArray &name) {
    qint64 written = 0;
    RtfMerger merger([&written](const char *, qsizetype size) { written += size; });
    const qint64 before = peakKiB();
    // The first RTF input's document settings are the merged document's.
    if (name == "document settings all through the first input") {
        merger.appendRtf(
            generated("{\\rtf1 text", "\\margl1200\\deftab720 more\\par\r\n", kInputSize, "}"));
    } else {
        merger.appendRtf(
            generated("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\paperw11906", "", 0, "\\f0 first\\par}"));
    }
    const QByteArray text("text that goes on and on in a group that never ends \r\n");
    // Headers and footers are held (and compared with those of the section
    // before) until the body begins: twice the same huge header.
    const auto header = [&](const char *kind) {
        return generated("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\" + QByteArray(kind) + ' ', text,
                         kInputSize / 2, "\\par}\\f0 body\\par}");
    };
    if (name == "document settings all through the first input") {
    } else if (name == "huge headers before the body, twice") {
        merger.appendRtf(header("header"));
        merger.appendRtf(header("header"));
    } else if (name == "a huge footer in the body") {
        merger.appendRtf(generated("{\\rtf1 a{\\footer ", text, kInputSize, "\\par}b\\par}"));
    } else if (name == "groups set aside before the body") {
        merger.appendRtf(generated("{\\rtf1{\\fonttbl{\\f0 Arial;}}", "{\\*\\unknown x}",
                                   kInputSize, "\\f0 text\\par}"));
    } else if (name == "section words before the body") {
        merger.appendRtf(generated("{\\rtf1{\\fonttbl{\\f0 Arial;}}",
                                   "\\sectd\\pgwsxn9000\\cols2\\linex5\\sbknone\r\n", kInputSize,
                                   "\\f0 text\\par}"));
    } else if (name == "unclosed style sheet") {
        merger.appendRtf(generated("{\\rtf1{\\stylesheet{\\s0 Normal;}", text, kInputSize, ""));
    } else if (name == "unclosed font name") {
        merger.appendRtf(generated("{\\rtf1{\\fonttbl{\\f0 Arial", text, kInputSize, ""));
    } else if (name == "picture never judged") {
        merger.appendRtf(
            generated("{\\rtf1 a{\\pict\\wmetafile8 ", "gg-hh-ii-jj\r\n", kInputSize, "}b\\par}"));
    } else if (name == "words before the body") {
        merger.appendRtf(generated("{\\rtf1{\\fonttbl{\\f0 Arial;}}", "\\widowctrl\\b0\\i0\r\n",
                                   kInputSize, "\\f0 text\\par}"));
    } else if (name == "5,000 documents with tables of their own") {
        for (int n = 0; n < 5000; ++n) {
            const QByteArray rtf = documentWithTables(n);
            merger.appendRtf(generated(rtf, "", 0, ""));
        }
    } else {
        return -1;
    }
    merger.finishBody();
    written += merger.headerSize();
    return written > 0 ? peakKiB() - before : -1;
}

} // namespace

class TestRtfMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void spillBufferKeepsEveryByte() {
        // Past its memory the buffer goes on in a file: what it hands out,
        // whole or read back at any offset, is what went in.
        SpillBuffer buffer({}, 100);
        QByteArray expected;
        for (int i = 0; expected.size() < 5000; ++i) {
            const QByteArray piece = QByteArray::number(i) + QByteArray(i % 7, '.');
            buffer.append(piece);
            expected += piece;
            if (i == 3)
                QVERIFY(!buffer.spilled());
        }
        QVERIFY(buffer.spilled());
        QCOMPARE(buffer.size(), expected.size());
        QByteArray whole;
        buffer.writeTo([&whole](const char *data, qsizetype size) { whole.append(data, size); },
                       64);
        QCOMPARE(whole, expected);
        QByteArray part;
        buffer.writeTo([&part](const char *data, qsizetype size) { part.append(data, size); }, 1000,
                       2345, 64);
        QCOMPARE(part, expected.mid(1000, 2345));
        QCOMPARE(buffer.read(1234, 77), expected.mid(1234, 77));
        buffer.append("end"); // after a read, appends still go to the end
        QCOMPARE(buffer.read(expected.size(), 3), QByteArray("end"));
    }

    void spilledIndexKeepsEveryKey() {
        // A small memory: most keys are in sorted runs in the file, some
        // keys set again later (the last value wins), some never set.
        SpilledIndex index({}, 16384);
        for (int i = 0; i < 4000; ++i)
            index.insert("key " + QByteArray::number(i * 7), i);
        for (int i = 0; i < 4000; i += 100)
            index.insert("key " + QByteArray::number(i * 7), -i);
        QVERIFY(index.runCount() > 10);
        for (int i = 0; i < 4000; ++i) {
            const std::optional<qint64> value = index.find("key " + QByteArray::number(i * 7));
            QVERIFY2(value && *value == (i % 100 == 0 ? -i : i), qPrintable(QString::number(i)));
            QVERIFY(!index.contains("key " + QByteArray::number(i * 7 + 1)));
        }
        QVERIFY(!index.contains(""));
        QVERIFY(!index.contains("key"));
        QVERIFY(!index.contains("zzz"));
    }

    void memoryIsBounded_data() {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"unclosed style sheet", "unclosed font name", "picture never judged",
              "words before the body", "section words before the body",
              "groups set aside before the body", "document settings all through the first input",
              "huge headers before the body, twice", "a huge footer in the body",
              "5,000 documents with tables of their own"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void memoryIsBounded() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("under the address sanitizer, memory measures the sanitizer");
#elif !defined(Q_OS_UNIX)
        QSKIP("peak memory is read with getrusage()");
#else
        QFETCH(QString, name);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), name});
        QVERIFY(child.waitForFinished(240000));
        QCOMPARE(child.exitCode(), 0);
        bool ok = false;
        const qint64 growth = child.readAllStandardOutput().trimmed().toLongLong(&ok);
        QVERIFY(ok && growth >= 0);
        QVERIFY2(
            growth < kMaxGrowthKiB,
            qPrintable(
                QStringLiteral("the peak rose by %1 MiB").arg(double(growth) / 1024, 0, 'f', 1)));
#endif
    }
};

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) {
        const qint64 growth = runCase(argv[2]);
        std::printf("%lld\n", static_cast<long long>(growth));
        return growth < 0 ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    TestRtfMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rtfmemory.moc"

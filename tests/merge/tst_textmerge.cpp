// The plain-text merge end to end: checks, frame, decoding and line breaks,
// exact output bytes, what a failed merge leaves behind, how both merges
// replace an existing output, and the error box texts of every kind of failure.
#include "merge/MergeCommand.h"
#include "merge/OutputPath.h"
#include "merge/RtfSink.h"
#include "merge/TextSink.h"
#include "tests/support/TestFiles.h"
#include "tests/support/ThreadCount.h"
#include "tests/support/UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace plyndra;

namespace {

// The UTF-8 byte-order mark. Outputs in the UTF-8 code page begin with it, so expected bytes for
// that code page are built by putting it in front.
const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// Splits a path after its last '/'; the folder part keeps the trailing slash. For example
// "/tmp/x/in.txt" gives {"/tmp/x/", "in.txt"}. A path with no '/' gives -1 + 1 = 0, so the folder
// is empty and the whole path is the name.
MergeRow rowFor(const QString &path) {
    const qsizetype split = path.lastIndexOf(QLatin1Char('/')) + 1;
    return MergeRow{path.left(split), path.mid(split)};
}

/// The legacy code page of the user's language in these tests: a Western one.
constexpr CodePageId kWesternUser = 1252;

/// Merges `inputs` (both options off) into `output` with the given block size.
void mergeFiles(const QStringList &inputs, const QString &output, CodePageId cp,
                qsizetype blockSize = TextSink::kDefaultBlockSize) {
    // Rows follow the input order and may repeat; outputMayBeAnInput lists the same file twice.
    std::vector<MergeRow> rows;
    for (const QString &input : inputs)
        rows.push_back(rowFor(input));
    // Every merge through this helper passes the same user code page, kWesternUser. Only the
    // output code page and the block size vary between test rows.
    TextSink sink(output, cp, kWesternUser, blockSize);
    // With headers and separators off, the output holds only the inputs' content. The list of
    // skipped rows that runMergeFrame returns is dropped here.
    runMergeFrame(rows, MergeOptions{false, false}, sink);
}

/// The folder's entries, hidden ones included (a left-over temporary file shows here).
QStringList entries(const QString &folder) {
    // Sorted by name, so tests can compare against a fixed list whatever order the file system
    // reports.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

/// Hands everything to a real TextSink but fails when the second input comes.
class FailingSecondInput final : public MergeSink {
public:
    // Keeps a reference, so the inner TextSink must outlive this wrapper. In
    // failedMergeKeepsOldOutput both live in the same block.
    explicit FailingSecondInput(TextSink &inner) : m_inner(inner) {}
    void appendLine(const QString &line) override { m_inner.appendLine(line); }
    void appendContent(InputFile &input) override {
        // The counter is incremented before the test. The first input passes through, and the
        // second throws before the inner sink sees any of its content.
        if (++m_inputs == 2)
            throw MergeError::openError(input.path(), QStringLiteral("Simulated failure."));
        m_inner.appendContent(input);
    }
    void commit() override { m_inner.commit(); }

private:
    TextSink &m_inner;
    int m_inputs = 0;
};

/// Notes every report as "files done/rows bytes read/bytes"; cancels the
/// merge at report number `cancelAt` (never when 0).
class RecordingProgress final : public MergeProgress {
public:
    // With the default of 0 the merge is never cancelled, since reports.size() is at least 1 by
    // the time it is compared.
    explicit RecordingProgress(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    QStringList reports;

protected:
    void changed() override {
        // Example report: "0/3 0/3145730" is no files done out of three rows and no bytes read out
        // of 3145730.
        reports.append(QStringLiteral("%1/%2 %3/%4")
                           .arg(filesDone())
                           .arg(fileCount())
                           .arg(bytesRead())
                           .arg(byteCount()));
        // The size is compared after the append. With cancelAt 6, the sixth report is kept and
        // then the merge is cancelled, which is why cancelKeepsOldOutput expects exactly six
        // reports.
        if (reports.size() == m_cancelAt)
            throw MergeCancelled();
    }

private:
    int m_cancelAt;
};

} // namespace

// Slots with a _data companion get one run per newRow, and each run reads its columns with QFETCH.
class TestTextMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checks_data();
    void checks();
    void headerLines_data();
    void headerLines();
    void outputPaths_data();
    void outputPaths();
    void errorBoxTexts_data();
    void errorBoxTexts();
    void decodingAndLineBreaks_data();
    void decodingAndLineBreaks();
    void fastPathsMatchConversion_data();
    void fastPathsMatchConversion();
    void optionCombinations_data();
    void optionCombinations();
    void noInputFoundFailsAndKeepsOutput_data();
    void noInputFoundFailsAndKeepsOutput();
    void onlyRegularFilesTakePart();
    void outputMayBeAnInput();
    void replacedOutputKeepsModeAndLink_data();
    void replacedOutputKeepsModeAndLink();
    void missingOutputFolderCreatesNothing();
    void failedMergeKeepsOldOutput();
    void unreadableInputKeepsOldOutput();
    void writeFailureKeepsOldOutput();
    void progressCountsRowsAndBytes();
    void cancelKeepsOldOutput_data();
    void cancelKeepsOldOutput();
};

// The rows fix the order of the checks: folder first, then name, then row count. Only the first
// failing check is reported.
void TestTextMerge::checks_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rows");
    QTest::addColumn<MergeCheck>("check");
    QTest::addColumn<QString>("message");
    // These are the exact texts checkMessage must return for each refusal. Ok maps to an empty
    // string.
    const QString noFolder = QStringLiteral("提示:请选择保存目录！");
    const QString noName = QStringLiteral("提示:请输入新文件名 ！");
    const QString tooFew = QStringLiteral("提示:只有两个以上的文件才能合并呀！");
    // The folder holds only a space and a tab, so it is blank. NoFolder is reported even though
    // the name is empty and there are no rows.
    QTest::newRow("blank folder wins over blank name and rows")
        << QStringLiteral(" \t") << QString() << 0 << MergeCheck::NoFolder << noFolder;
    // Characters below the space (here 0x01 and 0x1f) count as blank, just like whitespace.
    QTest::newRow("control characters are blank")
        << QStringLiteral("\x01\x1f ") << QStringLiteral("n") << 2 << MergeCheck::NoFolder
        << noFolder;
    QTest::newRow("blank name wins over rows")
        << QStringLiteral("/out/") << QStringLiteral("  ") << 1 << MergeCheck::NoName << noName;
    // Two or more rows are needed; a single row is refused as TooFewRows.
    QTest::newRow("one row refused")
        << QStringLiteral("/out/") << QStringLiteral("n") << 1 << MergeCheck::TooFewRows << tooFew;
    // Spaces around a non-blank folder or name do not make it blank. outputPath does not trim them
    // either (see the "nothing trimmed" row).
    QTest::newRow("two rows pass")
        << QStringLiteral(" /out/ ") << QStringLiteral(" n ") << 2 << MergeCheck::Ok << QString();
}

void TestTextMerge::checks() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(int, rows);
    QFETCH(MergeCheck, check);
    QFETCH(QString, message);
    // Checks both the check result and the text shown for it.
    QCOMPARE(checkMergeRequest(folder, name, rows), check);
    QCOMPARE(checkMessage(check), message);
}

// The rows show the rule: the leftmost ".txt" is removed whatever its case, then ".rtf" likewise,
// and only ASCII A–Z are lowered.
void TestTextMerge::headerLines_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("header");
    QTest::newRow("upper-case extension")
        << QStringLiteral("Report.TXT") << QStringLiteral("report");
    QTest::newRow("Chinese name") << QStringLiteral("第一章.txt") << QStringLiteral("第一章");
    QTest::newRow("rich-text extension") << QStringLiteral("Notes.Rtf") << QStringLiteral("notes");
    // Only the first ".txt" goes, so "A.TXT.txt" keeps its second one and becomes "a.txt".
    QTest::newRow("only the leftmost .txt")
        << QStringLiteral("A.TXT.txt") << QStringLiteral("a.txt");
    QTest::newRow(".txt then .rtf") << QStringLiteral("x.rtf.txt") << QStringLiteral("x");
    // The extension is removed even from the middle of the name. ".txt" goes first, then ".rtf",
    // so "my.txtfile.rtf" becomes "myfile".
    QTest::newRow("inside the name")
        << QStringLiteral("my.txtfile.rtf") << QStringLiteral("myfile");
    QTest::newRow("non-ASCII letters keep their case")
        << QStringLiteral("ÄB.TXT") << QStringLiteral("Äb");
    // '@' and '[' are the ASCII codes just below 'A' and just above 'Z'. The lowering stops
    // exactly at the letter range.
    QTest::newRow("A and Z are lowered, their ASCII neighbours stay")
        << QStringLiteral("@AZ[`az{.txt") << QStringLiteral("@az[`az{");
    // Full Unicode lowering would turn these two into ASCII letters; headerLine leaves them
    // unchanged.
    QTest::newRow("letters with an ASCII lower case of their own stay")
        << QStringLiteral("\u212A\u0130.txt") << QStringLiteral("\u212A\u0130");
    // A name that is only the extension gives an empty header.
    QTest::newRow("nothing left") << QStringLiteral(".txt") << QString();
}

void TestTextMerge::headerLines() {
    QFETCH(QString, fileName);
    QFETCH(QString, header);
    QCOMPARE(headerLine(fileName), header);
}

// outputPath adds a '/' only when the folder lacks one. It always appends the type's extension,
// even when the typed name already carries one.
void TestTextMerge::outputPaths_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<OutputType>("type");
    QTest::addColumn<QString>("path");
    const OutputType text = OutputType::Text;
    QTest::newRow("folder with separator") << QStringLiteral("/out/") << QStringLiteral("NewText")
                                           << text << QStringLiteral("/out/NewText.txt");
    QTest::newRow("separator added") << QStringLiteral("/out") << QStringLiteral("NewText") << text
                                     << QStringLiteral("/out/NewText.txt");
    QTest::newRow("typed extension kept") << QStringLiteral("/out/") << QStringLiteral("a.txt")
                                          << text << QStringLiteral("/out/a.txt.txt");
    // Nothing is trimmed: "out " and " a" join into "out / a.txt", spaces included.
    QTest::newRow("nothing trimmed")
        << QStringLiteral("out ") << QStringLiteral(" a") << text << QStringLiteral("out / a.txt");
    QTest::newRow("rich text") << QStringLiteral("/out/") << QStringLiteral("a.txt")
                               << OutputType::Rtf << QStringLiteral("/out/a.txt.rtf");
}

void TestTextMerge::outputPaths() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(OutputType, type);
    QFETCH(QString, path);
    QCOMPARE(outputPath(folder, name, type), path);
}

// Every box text has the form "ClassName: <kind>\rMessage: <text>", with a lone CR between the two
// lines.
void TestTextMerge::errorBoxTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The path is shown absolute and cleaned, the cause without what ends it.
    const QString path = QStringLiteral("sub/../in.txt");
    const QString shown =
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("in.txt")));
    // The cause loses its trailing "." here. The later rows show a trailing "\r\n" and ". " are
    // removed as well.
    QTest::newRow("an input cannot be opened")
        << errorBoxText(MergeError::openError(path, QStringLiteral("Permission denied.")))
        << QStringLiteral("ClassName: EFOpenError\rMessage: Cannot open file \"%1\". "
                          "Permission denied")
               .arg(shown);
    QTest::newRow("the output cannot be created")
        << errorBoxText(
               MergeError::createError(path, QStringLiteral("No such file or directory\r\n")))
        << QStringLiteral("ClassName: EFCreateError\rMessage: Cannot create file \"%1\". "
                          "No such file or directory")
               .arg(shown);
    QTest::newRow("an input cannot be read")
        << errorBoxText(MergeError::readError(path, QStringLiteral("Input/output error. ")))
        << QStringLiteral("ClassName: EReadError\rMessage: Stream read error \"%1\". "
                          "Input/output error")
               .arg(shown);
    QTest::newRow("the output cannot be written")
        << errorBoxText(MergeError::writeError(path, QStringLiteral("No space left on device")))
        << QStringLiteral("ClassName: EWriteError\rMessage: Stream write error \"%1\". "
                          "No space left on device")
               .arg(shown);
    // Out-of-memory and the two rich-text errors carry no path and no cause.
    QTest::newRow("memory runs out")
        << errorBoxText(MergeError::outOfMemory())
        << QStringLiteral("ClassName: EOutOfMemory\rMessage: Out of memory");
    QTest::newRow("the rich-text merge cannot save")
        << errorBoxText(RtfSink::saveError())
        << QStringLiteral("ClassName: EOutOfResources\rMessage: Failed to Save Stream");
    QTest::newRow("the rich-text merge cannot load")
        << errorBoxText(RtfSink::loadError())
        << QStringLiteral("ClassName: EOutOfResources\rMessage: Failed to Load Stream");
    // Any other std::exception becomes kind Exception, with its what() text as the message.
    QTest::newRow("any other exception")
        << errorBoxText(MergeError::unexpected(std::runtime_error("disk on fire")))
        << QStringLiteral("ClassName: Exception\rMessage: disk on fire");
}

void TestTextMerge::errorBoxTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The output column excludes the mark. decodingAndLineBreaks puts the UTF-8 mark in front for the
// UTF-8 code page only.
void TestTextMerge::decodingAndLineBreaks_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output"); // after the output's mark, if any

    const int utf8 = kCodePageUtf8;
    const int gbk = kCodePageGbk;
    // Breaks stand after the first three bytes, so that small blocks cut them.
    QTest::newRow("LF breaks") << utf8 << QByteArray("one\ntwo\n") << QByteArray("one\r\ntwo\r\n");
    // Text that does not end in a break still gets a final CR LF. Text that does end in one gets
    // no extra empty line.
    QTest::newRow("final break adds no empty line")
        << utf8 << QByteArray("one\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("CR breaks") << utf8 << QByteArray("one\rtwo\r") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("CR LF is one break")
        << utf8 << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("CR LF is one break, 936")
        << gbk << QByteArray("one\r\ntwo") << QByteArray("one\r\ntwo\r\n");
    // Only a CR followed directly by an LF forms a single break. LF then CR therefore gives two
    // breaks, and so an empty line between.
    QTest::newRow("LF CR is two breaks")
        << utf8 << QByteArray("one\n\rtwo") << QByteArray("one\r\n\r\ntwo\r\n");
    QTest::newRow("LF CR is two breaks, 936")
        << gbk << QByteArray("one\n\rtwo") << QByteArray("one\r\n\r\ntwo\r\n");
    // The first CR stands alone and the second pairs with the LF: two breaks.
    QTest::newRow("CR CR LF is two breaks")
        << utf8 << QByteArray("one\r\r\ntwo") << QByteArray("one\r\n\r\ntwo\r\n");
    // An empty input gives no bytes at all, not even a final break.
    QTest::newRow("empty file") << utf8 << QByteArray() << QByteArray();
    QTest::newRow("only a break gives one empty line")
        << utf8 << QByteArray("\n") << QByteArray("\r\n");
    // An input that is only a byte-order mark contributes nothing, not even a break.
    QTest::newRow("UTF-8 mark only") << utf8 << kUtf8Mark << QByteArray();
    QTest::newRow("UTF-16 mark only") << utf8 << QByteArray("\xFF\xFE") << QByteArray();
    // A lone byte after the mark that cannot complete a character becomes one replacement
    // character, followed by the final break.
    QTest::newRow("one byte after the UTF-8 mark")
        << utf8 << QByteArray("\xEF\xBB\xBF\xEF") << QByteArray("\xEF\xBF\xBD\r\n");
    QTest::newRow("UTF-8 mark dropped, text converted to 936")
        << gbk << QByteArray("\xEF\xBB\xBF\xE4\xB8\xAD\n") << QByteArray("\xD6\xD0\r\n");
    // The explicit length keeps the embedded zero bytes. In UTF-16 the CR LF pair still counts as
    // one break.
    QTest::newRow("UTF-16 LE") << utf8 << QByteArray("\xFF\xFE\x2D\x4E\x0D\x00\x0A\x00\x41\x00", 10)
                               << QByteArray("\xE4\xB8\xAD\r\nA\r\n");
    // A final odd byte cannot form a UTF-16 unit and is dropped.
    QTest::newRow("UTF-16 BE, final odd byte ignored")
        << utf8 << QByteArray("\xFE\xFF\x4E\x2D\x00\x0A\x00\x41\x42", 9)
        << QByteArray("\xE4\xB8\xAD\r\nA\r\n");
    // A character the 936 output cannot hold becomes a single '?', not one per UTF-16 unit.
    QTest::newRow("UTF-16 character outside 936 becomes ?")
        << gbk << QByteArray("\xFF\xFE\x3D\xD8\x00\xDE\x41\x00", 8) << QByteArray("?A\r\n");
    // As the expected bytes show, the first two bad runs give one replacement each and the third
    // gives two.
    QTest::newRow("malformed UTF-8 after mark, one U+FFFD per sequence")
        << utf8
        << QByteArray("\xEF\xBB\xBF"
                      "a\xFF"
                      "b\xE4\xB8"
                      "c\xC0\x80"
                      "d")
        << QByteArray("a\xEF\xBF\xBD"
                      "b\xEF\xBF\xBD"
                      "c\xEF\xBF\xBD\xEF\xBF\xBD"
                      "d\r\n");
    // In the 936 output each replacement character turns into '?'.
    QTest::newRow("malformed UTF-8 after mark, converted to 936") << gbk
                                                                  << QByteArray("\xEF\xBB\xBF"
                                                                                "a\xFF"
                                                                                "b\xE4\xB8"
                                                                                "c")
                                                                  << QByteArray("a?b?c\r\n");
    QTest::newRow("character cut off by the end of the file") << utf8
                                                              << QByteArray("\xEF\xBB\xBF"
                                                                            "a\xE4\xB8")
                                                              << QByteArray("a\xEF\xBF\xBD\r\n");
    QTest::newRow("surrogate encoded in UTF-8 is malformed")
        << utf8 << QByteArray("\xEF\xBB\xBF\xED\xA0\x80")
        << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
    // Unmarked bytes that are not valid UTF-8 are decoded in the user's code page (kWesternUser)
    // and re-encoded as UTF-8 for the output.
    QTest::newRow("unmarked text that is not UTF-8 is not read as UTF-8 under 65001")
        << utf8 << QByteArray("Caf\xE9\r\n") << QByteArray("Caf\xC3\xA9\r\n");
    // The explicit lengths are needed because QByteArray built from a char pointer alone stops at
    // the first NUL.
    QTest::newRow("NUL does not end the text")
        << utf8 << QByteArray("a\0b\nc", 5) << QByteArray("a\0b\r\nc\r\n", 8);
    QTest::newRow("NUL does not end the text, 936")
        << gbk << QByteArray("a\0b\nc", 5) << QByteArray("a\0b\r\nc\r\n", 8);
    // Unmarked text that is valid UTF-8 stays as it is under the UTF-8 output. The lone CR before
    // the last character still becomes CR LF.
    QTest::newRow("multi-byte lines, unmarked UTF-8 under 65001")
        << utf8 << QByteArray("中文\r\n第二行\r😀") << QByteArray("中文\r\n第二行\r\n😀\r\n");
    // Under 936, unmarked bytes are read as 936 without any UTF-8 detection. A byte that 936
    // cannot map comes out as '?'.
    QTest::newRow("unmarked UTF-8 is read as 936")
        << gbk << QByteArray("\xE4\xB8\xAD\n") << QByteArray("\xE4\xB8?\r\n");
    // Content starting with "{\rtf" is read as rich text. Only its text is kept: \par becomes a
    // break, \tab becomes a tab, and the font table is dropped.
    QTest::newRow("an RTF input gives its text, not its source")
        << utf8 << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\b one\\par two\\tab 2}")
        << QByteArray("one\r\ntwo\t2\r\n");
    QTest::newRow("an RTF input's text in 936")
        << gbk << QByteArray("{\\rtf1\\ansicpg936 \\'d6\\'d0\\u25991?}")
        << QByteArray("\xD6\xD0\xCE\xC4\r\n");
    // With a leading space the content does not start with "{\rtf", so it is copied as plain text.
    QTest::newRow("RTF must start the content")
        << utf8 << QByteArray(" {\\rtf1 x}") << QByteArray(" {\\rtf1 x}\r\n");
    // Bytes already valid in 936 pass through unchanged; only the final break is added.
    QTest::newRow("GB18030 text under 936")
        << gbk << QByteArray("\xD6\xD0\xCE\xC4\r\n\xB5\xDA\xB6\xFE")
        << QByteArray("\xD6\xD0\xCE\xC4\r\n\xB5\xDA\xB6\xFE\r\n");
}

void TestTextMerge::decodingAndLineBreaks() {
    QFETCH(int, cp);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    // Only UTF-8 outputs carry the mark, so it is added in front of the expected bytes for that
    // code page alone.
    const QByteArray expected = (cp == kCodePageUtf8 ? kUtf8Mark : QByteArray()) + output;

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    writeFile(in, input);
    // Tiny blocks cut every line break, mark and character somewhere.
    for (const qsizetype blockSize :
         {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), TextSink::kDefaultBlockSize}) {
        // Every pass writes the same output path. Each merge must replace the previous result
        // completely, or a longer earlier output would leave extra bytes behind.
        mergeFiles({in}, out, cp, blockSize);
        // On failure the message shows the block size and a hex dump of what was written.
        QVERIFY2(readFile(out) == expected,
                 qPrintable(QStringLiteral("block size %1: %2")
                                .arg(blockSize)
                                .arg(QString::fromLatin1(readFile(out).toHex(' ')))));
    }
}

void TestTextMerge::fastPathsMatchConversion_data() {
    QTest::addColumn<int>("cp");
    // Code pages 932 and 1251 are given as plain numbers; the two named constants cover UTF-8 and
    // GBK.
    QTest::newRow("UTF-8 bytes copied") << int(kCodePageUtf8);
    QTest::newRow("GBK through its table") << int(kCodePageGbk);
    QTest::newRow("Shift-JIS through its table") << 932;
    QTest::newRow("Cyrillic through its table") << 1251;
}

void TestTextMerge::fastPathsMatchConversion() {
    // Unmarked input in the output's own code page skips the conversion to
    // UTF-16; the result must be what converting there and back gives.
    QFETCH(int, cp);
    // Builds the reference the slow way. It decodes the whole input in cp and turns each CR, and
    // each LF not right after a CR, into CR LF, dropping the LF of a pair. It adds a final CR LF
    // unless the text ends in a break, encodes back to cp and puts the mark in front for UTF-8.
    // Example: "a\r\nb" gives "a\r\nb\r\n".
    const auto expectedFor = [cp](const QByteArray &bytes) {
        const QString text = CodePageDecoder::decodeAll(cp, bytes.toStdString());
        QString lines;
        bool afterCr = false;
        for (const QChar c : text) {
            if (c == QLatin1Char('\r') || (c == QLatin1Char('\n') && !afterCr))
                lines += QStringLiteral("\r\n");
            else if (c != QLatin1Char('\n'))
                lines += c;
            // Only the character just before counts, so "\r\r\n" gives two breaks, matching the
            // rows of decodingAndLineBreaks.
            afterCr = c == QLatin1Char('\r');
        }
        // Empty text gets no final break, like the empty-file row.
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\r')) &&
            !text.endsWith(QLatin1Char('\n')))
            lines += QStringLiteral("\r\n");
        return (cp == kCodePageUtf8 ? kUtf8Mark : QByteArray()) +
               CodePageEncoder::encodeAll(cp, lines);
    };
    // UTF-8 with its mark: unmarked, text that is not UTF-8 would be read in
    // a legacy code page (unmarkedStreamsDecideOnce covers that).
    const QByteArray mark = cp == kCodePageUtf8 ? kUtf8Mark : QByteArray();
    // Bytes that matter: breaks, ASCII, lead and trail bytes, UTF-8 pieces, bytes that are never
    // valid.
    static const char kPalette[] =
        "\r\n\0aZ~\x80\x81\x82\x9f\xa0\xa1\xbf\xc0\xc2\xd6\xd0\xe0\xe4\xb8\xad"
        "\xed\xef\xf0\xf4\xf5\xfe\xff\x40\x7f";
    // Subtracting one drops the literal's own terminating NUL but keeps the "\0" inside it.
    const QByteArray palette(kPalette, sizeof kPalette - 1);
    // A fixed seed makes every run produce the same inputs, so a failure repeats.
    QRandomGenerator random(20261213);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // 200 rounds. Every tenth round allows up to 299 random bytes; the others up to 39.
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes("x"); // never a byte-order mark
        // Some inputs span several of the validator's sixteen-byte steps.
        const int length = random.bounded(round % 10 == 0 ? 300 : 40);
        for (int i = 0; i < length; ++i)
            bytes += palette[random.bounded(int(palette.size()))];
        // The file gets the mark, but the reference is built from the bytes alone, because reading
        // drops the mark.
        writeFile(in, mark + bytes);
        const QByteArray expected = expectedFor(bytes);
        for (const qsizetype blockSize :
             {qsizetype(1), qsizetype(4), TextSink::kDefaultBlockSize}) {
            mergeFiles({in}, out, cp, blockSize);
            QVERIFY2(readFile(out) == expected,
                     qPrintable(QStringLiteral("input %1, block size %2")
                                    .arg(QString::fromLatin1(bytes.toHex(' ')))
                                    .arg(blockSize)));
        }
    }
}

// The fixture has "One.TXT" holding "1\n2" without a final break, and a marked UTF-8 file. Headers
// come from headerLine, and the separator is a line of two spaces after each input.
void TestTextMerge::optionCombinations_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<bool>("names");
    QTest::addColumn<bool>("separator");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("neither") << int(kCodePageUtf8) << false << false
                             << QByteArray("\xEF\xBB\xBF"
                                           "1\r\n2\r\n中\r\n");
    // With names on, each input's header line stands before its content.
    QTest::newRow("names") << int(kCodePageUtf8) << true << false
                           << QByteArray("\xEF\xBB\xBF"
                                         "one\r\n1\r\n2\r\n第二\r\n中\r\n");
    // The separator line follows every input, the last one too.
    QTest::newRow("separator") << int(kCodePageUtf8) << false << true
                               << QByteArray("\xEF\xBB\xBF"
                                             "1\r\n2\r\n  \r\n中\r\n  \r\n");
    QTest::newRow("names and separator")
        << int(kCodePageUtf8) << true << true
        << QByteArray("\xEF\xBB\xBF"
                      "one\r\n1\r\n2\r\n  \r\n第二\r\n中\r\n  \r\n");
    // The 936 output has no mark. Both the second header and its content are encoded in 936.
    QTest::newRow("names and separator, 936 has no mark")
        << int(kCodePageGbk) << true << true
        << QByteArray("one\r\n1\r\n2\r\n  \r\n\xB5\xDA\xB6\xFE\r\n\xD6\xD0\r\n  \r\n");
}

void TestTextMerge::optionCombinations() {
    QFETCH(int, cp);
    QFETCH(bool, names);
    QFETCH(bool, separator);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("One.TXT")), "1\n2");
    // Marked UTF-8 with a CR LF break: the mark is dropped and the break is kept as one.
    writeFile(dir.filePath(QStringLiteral("第二.txt")), "\xEF\xBB\xBF\xE4\xB8\xAD\r\n");
    MergeRequest request;
    const QString folder = dir.path() + QLatin1Char('/');
    request.rows = {{folder, QStringLiteral("One.TXT")}, {folder, QStringLiteral("第二.txt")}};
    request.options = MergeOptions{names, separator};
    request.folder = dir.path(); // no closing separator: one is put in
    request.name = QStringLiteral("merged");
    request.type = OutputType::Text;
    request.codePage = cp;
    // runMerge builds the output path from folder, name and type. The result is read from
    // merged.txt, the name outputPath gives for these values.
    runMerge(request);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("merged.txt"))), output);
}

void TestTextMerge::noInputFoundFailsAndKeepsOutput_data() {
    QTest::addColumn<OutputType>("type");
    QTest::newRow("plain text") << OutputType::Text;
    QTest::newRow("rich text") << OutputType::Rtf;
}

void TestTextMerge::noInputFoundFailsAndKeepsOutput() {
    // An output without content would pass for a merge: the merge fails
    // naming the first row, and the old output stays.
    QFETCH(OutputType, type);
    QTemporaryDir dir;
    // The extension outputTypeText gives for the type is appended to "out". This matches the path
    // runMerge derives from the name "out", so the merge would replace this file.
    const QString out = dir.filePath(QStringLiteral("out") + outputTypeText(type));
    writeFile(out, "old content");
    MergeRequest request;
    request.rows = {rowFor(dir.filePath(QStringLiteral("gone1.txt"))),
                    rowFor(dir.filePath(QStringLiteral("gone2.txt")))};
    // With both options on, a header and a separator could still be written without any content,
    // yet the merge must fail.
    request.options = MergeOptions{true, true};
    request.folder = dir.path() + QLatin1Char('/');
    request.name = QStringLiteral("out");
    request.type = type;
    // The request passes the up-front checks, so the failure comes from the merge itself.
    QCOMPARE(checkMergeRequest(request.folder, request.name, qsizetype(request.rows.size())),
             MergeCheck::Ok);
    try {
        runMerge(request);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        // The error names the first row's path, and its cause has no trailing period.
        QCOMPARE(errorBoxText(error),
                 QStringLiteral("ClassName: EFOpenError\rMessage: Cannot open file \"%1\". "
                                "No such file or directory")
                     .arg(QDir::toNativeSeparators(request.rows.front().path())));
    }
    QCOMPARE(readFile(out), QByteArray("old content"));
    // Only the old output remains, with no temporary file left beside it.
    QCOMPARE(entries(dir.path()), QStringList(QFileInfo(out).fileName()));
}

// The rows mix a folder, a missing file, a FIFO, a dangling link, a link to a regular file, and
// the regular file itself.
void TestTextMerge::onlyRegularFilesTakePart() {
    QTemporaryDir dir;
    const auto path = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    writeFile(path("real.txt"), "real");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    QVERIFY(QFile::link(path("real.txt"), path("link.txt")));
    QVERIFY(QFile::link(path("nowhere.txt"), path("dangling.txt")));
#ifdef Q_OS_UNIX
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo.txt")).constData(), 0600), 0);
#endif
    std::vector<MergeRow> rows;
    for (const char *name :
         {"folder.txt", "missing.txt", "fifo.txt", "dangling.txt", "link.txt", "real.txt"})
        rows.push_back(rowFor(path(name)));
    const QString out = path("out.txt");
    TextSink sink(out, kCodePageGbk, kWesternUser);
    // runMergeFrame skips the rows it cannot use and returns them instead of failing. The link row
    // takes part under its own name as header, and skipped rows get neither a header nor a
    // separator.
    const std::vector<SkippedRow> skipped = runMergeFrame(rows, MergeOptions{true, true}, sink);
    QCOMPARE(readFile(out), QByteArray("link\r\nreal\r\n  \r\nreal\r\nreal\r\n  \r\n"));
    // The rows left out, in list order, each with the system's word for why.
    QStringList left;
    for (const SkippedRow &row : skipped)
        left.append(QFileInfo(row.path).fileName() + QLatin1Char(':') + row.cause);
    QStringList expected{QStringLiteral("folder.txt:Is a directory"),
                         QStringLiteral("missing.txt:No such file or directory"),
                         QStringLiteral("dangling.txt:No such file or directory")};
#ifdef Q_OS_UNIX
    // Inserted at index 2 to keep list order: after missing.txt and before dangling.txt.
    expected.insert(2, QStringLiteral("fifo.txt:Not a regular file"));
#endif
    QCOMPARE(left, expected);
}

// The output is also the first and third input.
void TestTextMerge::outputMayBeAnInput() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    writeFile(a, "A");
    writeFile(b, "B");
    mergeFiles({a, b, a}, a, kCodePageGbk);
    // The third row still reads a's old content "A". The output therefore replaces a only at the
    // end, not while it is being written.
    QCOMPARE(readFile(a), QByteArray("A\r\nB\r\nA\r\n"));
    // The replacement leaves no temporary file behind.
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

void TestTextMerge::replacedOutputKeepsModeAndLink_data() {
    QTest::addColumn<OutputType>("type");
    QTest::addColumn<bool>("throughLink"); // the output path is a symbolic link to the file
    QTest::newRow("plain text: the file's mode stays") << OutputType::Text << false;
    QTest::newRow("rich text: the file's mode stays") << OutputType::Rtf << false;
    QTest::newRow("plain text: a link stays a link, the file it names gets the merge")
        << OutputType::Text << true;
    QTest::newRow("rich text: a link stays a link, the file it names gets the merge")
        << OutputType::Rtf << true;
}

void TestTextMerge::replacedOutputKeepsModeAndLink() {
#ifdef Q_OS_UNIX
    QFETCH(OutputType, type);
    QFETCH(bool, throughLink);
    const QString extension = outputTypeText(type);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    writeFile(in, "new");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString file = dir.filePath(QStringLiteral("real/out") + extension);
    writeFile(file, "old");
    // Not what a new file gets under the usual umask (0644).
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    const QString out = throughLink ? dir.filePath(QStringLiteral("out") + extension) : file;
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("real/out") + extension, out));

    MergeRequest request;
    request.type = type;
    request.rows = {rowFor(in), rowFor(in)};
    // runMergeTo writes to the given path instead of one built from folder and name. Only type and
    // rows are set on the request.
    runMergeTo(request, out);

    const QByteArray merged = readFile(file);
    QVERIFY2(merged.contains("new") && !merged.contains("old"), merged.constData());
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
    // The mode is masked to the permission and special bits and printed in octal. It must stay 640
    // after the replacement.
    QCOMPARE(QString::number(status.st_mode & 07777, 8), QStringLiteral("640"));
    if (throughLink) {
        QVERIFY(QFileInfo(out).isSymLink());
        // symLinkTarget gives the absolute resolved path, which must still be the real file.
        QCOMPARE(QFileInfo(out).symLinkTarget(), file);
    }
    // The real folder holds only the output, so the replacement leaves no temporary file next to
    // the target.
    QCOMPARE(entries(dir.filePath(QStringLiteral("real"))),
             QStringList(QStringLiteral("out") + extension));
#else
    QSKIP("file modes and symbolic links are POSIX features");
#endif
}

void TestTextMerge::missingOutputFolderCreatesNothing() {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    writeFile(in, "x");
    const QString out = dir.filePath(QStringLiteral("no/such/folder/out.txt"));
    try {
        // The output's folder does not exist, so creating the output fails.
        mergeFiles({in, in}, out, kCodePageGbk);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        QCOMPARE(error.kind(), MergeError::Kind::FileCreate);
        // The path is shown with native separators, followed by ". " and the system's cause.
        const QString prefix =
            QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(out));
        QVERIFY2(error.message().startsWith(prefix), qPrintable(error.message()));
        const QString cause = error.message().mid(prefix.size());
        // The cause comes from the system: it must be non-empty and have no trailing period.
        QVERIFY2(!cause.isEmpty() && !cause.endsWith(QLatin1Char('.')), qPrintable(cause));
        QCOMPARE(errorBoxText(error),
                 QStringLiteral("ClassName: EFCreateError\rMessage: ") + error.message());
    }
    // No folders of the missing path were created.
    QCOMPARE(entries(dir.path()), QStringList(QStringLiteral("in.txt")));
}

void TestTextMerge::failedMergeKeepsOldOutput() {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    // 3 MiB is larger than a block, so output is written before the second input fails. Here a is
    // also the output.
    writeFile(a, QByteArray(3 << 20, 'a')); // larger than a block: written out before the failure
    writeFile(b, "b");
    {
        // The inner scope destroys both sinks before a is read back, so whatever they do on
        // destruction has already happened.
        TextSink text(a, kCodePageGbk, kWesternUser);
        FailingSecondInput sink(text);
        // MergeOptions{} gives default options. The second input makes FailingSecondInput throw,
        // and the MergeError must reach the caller.
        QVERIFY_THROWS_EXCEPTION(MergeError,
                                 runMergeFrame({rowFor(a), rowFor(b)}, MergeOptions{}, sink));
    }
    // a still holds its original 3 MiB.
    QCOMPARE(readFile(a), QByteArray(3 << 20, 'a'));
    // No temporary file is left in the folder.
    QCOMPARE(entries(dir.path()), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

void TestTextMerge::unreadableInputKeepsOldOutput() {
    // Returns an empty string when no unreadable regular file can be found on this system.
    const QString unreadable = unreadableRegularFile();
    if (unreadable.isEmpty())
        QSKIP("no unreadable regular file on this system");

    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    writeFile(in, "new");
    writeFile(out, "old");
    try {
        // The first input is readable and the second is not, so the failure comes after the merge
        // has started writing.
        mergeFiles({in, unreadable}, out, kCodePageUtf8);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        QCOMPARE(errorBoxText(error),
                 QStringLiteral("ClassName: EFOpenError\rMessage: Cannot open file \"%1\". "
                                "Permission denied")
                     .arg(unreadable));
    }
    QCOMPARE(readFile(out), QByteArray("old"));
    QCOMPARE(entries(dir.path()),
             QStringList({QStringLiteral("in.txt"), QStringLiteral("out.txt")}));
}

void TestTextMerge::writeFailureKeepsOldOutput() {
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // 256 KiB read twice gives 512 KiB of output, far past the 64 KiB limit.
    writeFile(in, QByteArray(256 << 10, 'x'));
    writeFile(out, "old");

    // Files may not grow past 64 KiB: the output's writes fail with "File too large".
    rlimit saved{};
    // The current limits are saved so they can be restored afterwards.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would end the process when a write passes the limit. Ignoring it makes the write
    // fail with EFBIG ("File too large") instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so setting the saved value again can raise it back.
    small.rlim_cur = 64 << 10;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString boxText;
    try {
        // 16 KiB blocks mean several writes succeed before one crosses the limit.
        mergeFiles({in, in}, out, kCodePageUtf8, 16 << 10);
    } catch (const MergeError &error) {
        boxText = errorBoxText(error);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // If no exception was thrown, boxText stays empty and this comparison fails.
    QCOMPARE(boxText, QStringLiteral("ClassName: EWriteError\rMessage: Stream write error \"%1\". "
                                     "File too large")
                          .arg(QDir::toNativeSeparators(out)));
    QCOMPARE(readFile(out), QByteArray("old"));
    QCOMPARE(entries(dir.path()),
             QStringList({QStringLiteral("in.txt"), QStringLiteral("out.txt")}));
#else
    QSKIP("file size limits are a POSIX feature");
#endif
}

void TestTextMerge::progressCountsRowsAndBytes() {
    QTemporaryDir dir;
    MergeRequest request;
    request.type = OutputType::Text;
    for (const char *name : {"a.txt", "missing.txt", "b.txt"})
        request.rows.push_back(rowFor(dir.filePath(QString::fromUtf8(name))));
    // rows[0] holds 3 MiB, rows[1] does not exist, and rows[2] holds two bytes.
    writeFile(request.rows[0].path(), QByteArray(3 << 20, 'a'));
    writeFile(request.rows[2].path(), "bb");
    RecordingProgress progress;
    request.progress = &progress;
    runMergeTo(request, dir.filePath(QStringLiteral("out.txt")));

    // Rows and sizes up front, bytes while an input is read, every row
    // (the missing one too) when it is done.
    const qint64 total = (3 << 20) + 2;
    // The first report comes before any reading: three rows, the total size, nothing done.
    QCOMPARE(progress.reports.first(), QStringLiteral("0/3 0/%1").arg(total));
    // Accepts either 1048576 or 1048581 bytes read while no file is done. Progress is reported
    // from inside the first input, not only at its end.
    QVERIFY2(
        progress.reports.contains(QStringLiteral("0/3 %1/%2").arg(1 << 20).arg(total)) ||
            progress.reports.contains(QStringLiteral("0/3 %1/%2").arg((1 << 20) + 5).arg(total)),
        qPrintable(progress.reports.join(QLatin1Char(','))));
    // "2/3 3145728/3145730": once a and the missing row count as done, only b's two bytes remain
    // unread.
    QVERIFY(progress.reports.contains(QStringLiteral("2/3 %1/%2").arg(total - 2).arg(total)));
    // The last report has every row done and every byte read.
    QCOMPARE(progress.reports.last(), QStringLiteral("3/3 %1/%1").arg(total));
}

void TestTextMerge::cancelKeepsOldOutput_data() {
    QTest::addColumn<OutputType>("type");
    QTest::newRow("text") << OutputType::Text;
    QTest::newRow("rtf") << OutputType::Rtf;
}

void TestTextMerge::cancelKeepsOldOutput() {
    QFETCH(OutputType, type);
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    writeFile(in, QByteArray(3 << 20, 'x')); // written out in blocks before the cancel
    writeFile(out, "old");
    MergeRequest request;
    request.type = type;
    // Three rows of 3 MiB each. The sixth report comes well before the merge could finish.
    request.rows = {rowFor(in), rowFor(in), rowFor(in)};
    // The merge is cancelled at the sixth progress report.
    RecordingProgress progress(6);
    request.progress = &progress;
    // The thread count before the merge, to check that worker threads have ended after the cancel.
    const int threads = threadCount();
    // MergeCancelled, thrown from the progress callback, must come out of runMergeTo unchanged.
    QVERIFY_THROWS_EXCEPTION(MergeCancelled, runMergeTo(request, out));
    // The threads that read ahead and write behind end with the merge.
    QCOMPARE(threadCount(), threads);
    // No report arrives after the cancel.
    QCOMPARE(progress.reports.size(), 6);
    // The old output survives the cancel and no temporary file is left.
    QCOMPARE(readFile(out), QByteArray("old"));
    QCOMPARE(entries(dir.path()),
             QStringList({QStringLiteral("in.txt"), QStringLiteral("out.txt")}));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestTextMerge)
#include "tst_textmerge.moc"

/*
 * Merges text files into one output by streaming each input in blocks into a pending byte buffer,
 * which is written out whenever it reaches the block size and once more at commit(). For each
 * input, appendContent() first reads a byte-order mark. It then either copies UTF-8 straight
 * through, fixing line breaks and malformed sequences on the way, or decodes the text, normalises
 * its breaks and encodes it into the output code page. m_line carries the break state across
 * blocks of one input and is reset by endContent() for the next.
 */
#include "merge/MergeText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plyndra::merge {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

/// True when some byte of `v` equals the byte repeated in `pattern`.
constexpr bool hasByte(std::uint64_t v, std::uint64_t pattern)
{
    const std::uint64_t x = v ^ pattern;
    // Zero-byte test on v XOR pattern: the result is true exactly when some byte of x is zero,
    // that is when some byte of v equals the byte in pattern.
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

/// True when the eight bytes at `p` are ASCII and hold no CR or LF.
bool plainAscii8(const unsigned char *p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return (v & 0x8080808080808080ULL) == 0 && !hasByte(v, 0x0A0A0A0A0A0A0A0AULL) &&
           !hasByte(v, 0x0D0D0D0D0D0D0D0DULL);
}

/// The length of the well-formed UTF-8 sequence at p[0..n), 0 when it is
/// malformed, or -1 when it is well-formed so far but cut off at n. `bad`
/// receives the length of the malformed part (the bytes that make up one
/// replacement character).
int utf8Sequence(const unsigned char *p, std::size_t n, std::size_t &bad)
{
    // Only the second byte has a narrowed range: E0 and F0 set lo to reject overlong forms, ED
    // sets hi to reject surrogates, F4 caps at U+10FFFF. C0, C1, F5..FF and stray continuation
    // bytes fall to the else branch as one bad byte.
    const unsigned char b = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < len && k < n; ++k) {
        const unsigned char c = p[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
            break;
    }
    if (k == len)
        return static_cast<int>(len);
    // E2 82 41: the loop stops at k = 2, so bad = 2 and one U+FFFD replaces E2 82, while 41 is
    // read again as its own character.
    bad = k;
    return k == n ? -1 : 0;
}

/// Copies UTF-8 from p[0..n) to `o`, writing every line break as CR LF and
/// every malformed sequence as U+FFFD. Stops before a sequence cut off at n
/// unless `final`. `lastWasCr` tells whether the byte before p[0] was a CR
/// and is updated. Room for 3n bytes at `o` suffices. Returns the bytes
/// consumed; `o` is advanced past the bytes written.
std::size_t copyUtf8Lines(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                          char *&o)
{
    std::size_t i = 0;
    std::size_t run = 0; // start of the bytes not yet copied
    const auto copyRun = [&] {
        std::memcpy(o, p + run, i - run);
        o += i - run;
    };
    while (i < n) {
        // Skips eight bytes at a time while they need neither a break fix nor validation.
        while (i + 8 <= n && plainAscii8(p + i))
            i += 8;
        if (i >= n)
            break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            if (b == '\r' || b == '\n') {
                // An LF right after a CR, whether in this buffer or at the end of the previous one
                // through lastWasCr, is dropped because the CR already wrote CR LF. For example
                // "a\r\nb" gives a CR LF b, and a lone LF or CR becomes CR LF.
                const bool partnerOfCr = b == '\n' && (i > 0 ? p[i - 1] == '\r' : lastWasCr);
                copyRun();
                if (!partnerOfCr) {
                    *o++ = '\r';
                    *o++ = '\n';
                }
                run = i + 1;
            }
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const int len = utf8Sequence(p + i, n - i, bad);
        if (len > 0) {
            i += static_cast<std::size_t>(len);
            continue;
        }
        // A sequence that is cut off by the end of the buffer is left unconsumed, so the caller
        // can carry it into the next block. Only the final block turns it into U+FFFD.
        if (len < 0 && !final)
            break;
        copyRun();
        std::memcpy(o, kReplacementUtf8, 3);
        o += 3;
        i += bad;
        run = i;
    }
    copyRun();
    // When nothing was consumed, the previous CR state is kept.
    if (i > 0)
        lastWasCr = p[i - 1] == '\r';
    return i;
}

} // namespace

MergeText::MergeText(const QString &outputPath, CodePageId codePage, qsizetype blockSize)
    : m_output(outputPath), m_encoder(codePage), m_codePage(m_encoder.codePage()),
      m_blockSize(std::max<qsizetype>(blockSize, 1))
{
    // A UTF-8 output starts with the UTF-8 mark, written ahead of every line and content.
    if (m_codePage == kCodePageUtf8)
        m_pending.append(kUtf8Mark, 3);
}

MergeText::~MergeText() = default;

void MergeText::appendLine(const QString &line)
{
    m_encoder.encode(line, m_pending);
    m_encoder.encode(u"\r\n", m_pending);
    flushIfFull();
}

void MergeText::appendContent(InputFile &input)
{
    QByteArray head;
    const Encoding encoding = readMark(input, head);
    // Without a mark, the input is taken to be in the output code page. Only UTF-8 to UTF-8 skips
    // decoding.
    const bool utf8In =
        encoding == Encoding::Utf8 || (encoding == Encoding::CodePage && m_codePage == kCodePageUtf8);
    if (utf8In && m_codePage == kCodePageUtf8)
        copyUtf8(input, std::move(head));
    else
        convertText(input, encoding, head);
    // The content is closed even when it is empty.
    endContent();
}

void MergeText::commit()
{
    // Without this flush, the last bytes below the block size would never reach the output.
    flush();
    m_output.commit();
}

MergeText::Encoding MergeText::readMark(InputFile &input, QByteArray &head)
{
    head.resize(3);
    // Reads at most three bytes. A UTF-8 mark is dropped whole, and a UTF-16 mark drops two bytes
    // while the third stays in head. Without a mark, all the bytes read go on to the copy or
    // decode path.
    head.resize(readBlock(input, head.data(), head.size()));
    if (head.startsWith(QByteArrayView(kUtf8Mark, 3))) {
        head.clear();
        return Encoding::Utf8;
    }
    if (head.startsWith("\xFF\xFE")) {
        head.remove(0, 2);
        return Encoding::Utf16Le;
    }
    if (head.startsWith("\xFE\xFF")) {
        head.remove(0, 2);
        return Encoding::Utf16Be;
    }
    return Encoding::CodePage;
}

qint64 MergeText::readBlock(InputFile &input, char *into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = input.file().read(into + done, size - done);
        // A read error throws. A short count means the input has ended, which copyUtf8() and
        // convertText() take as their last block.
        if (n < 0)
            throw MergeError::readError(input.path(), input.file().errorString());
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

void MergeText::copyUtf8(InputFile &input, QByteArray block)
{
    qsizetype carried = block.size(); // bytes of a character cut off by the last block
    // At most three bytes are ever carried, whether the head or a cut-off sequence, so carried +
    // m_blockSize always has room for a full read after them.
    block.resize(carried + m_blockSize);
    bool final = false;
    while (!final) {
        const qint64 got = readBlock(input, block.data() + carried, m_blockSize);
        // An input of an exact multiple of the block size ends with a read of 0 bytes, which still
        // counts as final.
        final = got < m_blockSize;
        const auto total = static_cast<std::size_t>(carried + got);

        const qsizetype base = m_pending.size();
        // Reserves the worst case, where each byte may become a 3-byte U+FFFD. An LF grows only to
        // two bytes.
        m_pending.resize(base + static_cast<qsizetype>(3 * total));
        char *out = m_pending.data() + base;
        const auto *in = reinterpret_cast<const unsigned char *>(block.constData());
        const std::size_t used = copyUtf8Lines(in, total, final, m_line.afterCr, out);
        m_pending.resize(out - m_pending.constData());
        // Whether the content ends at a line start decides if endContent() adds a CR LF.
        if (used > 0)
            m_line.atLineStart = in[used - 1] == '\r' || in[used - 1] == '\n';

        carried = static_cast<qsizetype>(total - used);
        // The unconsumed tail of a cut-off sequence moves to the front, ahead of the next read.
        std::memmove(block.data(), block.constData() + used, static_cast<std::size_t>(carried));
        flushIfFull();
    }
}

void MergeText::convertText(InputFile &input, Encoding encoding, const QByteArray &head)
{
    CodePageDecoder decoder(encoding == Encoding::Utf8      ? kCodePageUtf8
                            : encoding == Encoding::Utf16Le ? kCodePageUtf16Le
                            : encoding == Encoding::Utf16Be ? kCodePageUtf16Be
                                                            : m_codePage);
    QString text;
    QString lines;
    // Decodes the bytes that readMark() kept, ahead of the first block.
    decoder.decode(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), text);
    QByteArray block(m_blockSize, Qt::Uninitialized);
    bool final = false;
    while (!final) {
        const qint64 got = readBlock(input, block.data(), m_blockSize);
        final = got < m_blockSize;
        decoder.decode(std::string_view(block.constData(), static_cast<std::size_t>(got)), text);
        // Gives the decoder the chance to emit whatever it still holds from a cut-off sequence at
        // the end.
        if (final)
            decoder.finish(text);
        normaliseBreaks(text, lines);
        text.resize(0);
        m_encoder.encode(lines, m_pending);
        lines.resize(0);
        flushIfFull();
    }
}

void MergeText::normaliseBreaks(QStringView text, QString &into)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        into.append(text.sliced(run, i - run));
        // m_line.afterCr lets a CR at the end of one decoded block pair with an LF that starts the
        // next.
        const bool partnerOfCr = c == u'\n' && (i > 0 ? text[i - 1] == u'\r' : m_line.afterCr);
        if (!partnerOfCr)
            into.append(u"\r\n");
        run = i + 1;
    }
    into.append(text.sliced(run));
    // An empty chunk leaves the line state unchanged.
    if (!text.isEmpty()) {
        const char16_t last = text.back().unicode();
        m_line.afterCr = last == u'\r';
        m_line.atLineStart = last == u'\r' || last == u'\n';
    }
}

void MergeText::endContent()
{
    if (!m_line.atLineStart)
        m_encoder.encode(u"\r\n", m_pending);
    m_encoder.finish(m_pending);
    // Resets the break state so nothing carries over into the next input.
    m_line = LineState{};
    flushIfFull();
}

void MergeText::flushIfFull()
{
    // Keeps the pending buffer near one block instead of the whole output.
    if (m_pending.size() >= m_blockSize)
        flush();
}

void MergeText::flush()
{
    m_output.write(m_pending);
    m_pending.resize(0);
}

} // namespace plyndra::merge

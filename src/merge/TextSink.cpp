/*
 * Streams each input into one text file through a buffer of encoded bytes (m_pending) that is
 * written to the output file once it reaches the block size. appendContent reads up to five
 * leading bytes to spot RTF or a byte-order mark, then takes one path: RTF text extraction, the
 * code-page decision for unmarked input under UTF-8, a checked copy of UTF-8 into UTF-8, a table
 * copy within the output's own code page, or decoding to UTF-16 and encoding again. Every path
 * updates m_line, which endContent uses to close an open last line and then resets for the next
 * input. commit must come last, since it writes what is still buffered.
 */
#include "merge/TextSink.h"

#include "merge/UnmarkedInput.h"
#include "merge/Utf8Lines.h"
#include "rtf/CodePageTable.h"
#include "rtf/RtfPlainText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plyndra {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

} // namespace

TextSink::TextSink(const OutputDestination &destination, CodePageId codePage,
                   CodePageId languageCodePage, qsizetype blockSize)
    : m_output(destination), m_encoder(codePage), m_codePage(m_encoder.codePage()),
      m_languageCodePage(languageCodePage), m_blockSize(std::max<qsizetype>(blockSize, 1)) {
    // The mark goes into the buffer before any input, so it is the first thing written.
    if (m_codePage == kCodePageUtf8)
        m_pending.append(kUtf8Mark, 3);
}

TextSink::~TextSink() = default;

void TextSink::appendLine(const QString &line) {
    m_encoder.encode(line, m_pending);
    m_encoder.encode(u"\r\n", m_pending);
    flushIfFull();
}

void TextSink::appendContent(InputFile &input) {
    QByteArray head;
    // `head` keeps what was read past any mark, and each path below is handed it so those bytes
    // are not lost.
    const Encoding encoding = readMark(input, head);
    if (encoding == Encoding::Rtf) {
        appendRtfText(input, head);
    } else if (encoding == Encoding::CodePage && m_codePage == kCodePageUtf8) {
        appendUnmarkedUnderUtf8(input, std::move(head));
    } else if (encoding == Encoding::Utf8 && m_codePage == kCodePageUtf8) {
        // The number is how many output bytes are reserved in the buffer for each input byte.
        copyBlocks(input, head, 3, copyUtf8Lines);
    } else if (const CodePageLines *lines =
                   encoding == Encoding::CodePage ? sameCodePageLines() : nullptr) {
        copyBlocks(input, head, 4,
                   [lines](const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                           char *&out) { return lines->copy(p, n, final, lastWasCr, out); });
    } else {
        // For example, an input with FF FE is decoded as UTF-16 LE, and an unmarked one in the
        // output's code page.
        convertText(input,
                    encoding == Encoding::Utf8      ? kCodePageUtf8
                    : encoding == Encoding::Utf16Le ? kCodePageUtf16Le
                    : encoding == Encoding::Utf16Be ? kCodePageUtf16Be
                                                    : m_codePage,
                    head);
    }
    endContent();
}

void TextSink::commit() {
    flush();
    m_output.commit();
}

TextSink::Encoding TextSink::readMark(InputFile &input, QByteArray &head) {
    // Fewer than five bytes come back from a short input: for "ab", `head` is "ab" and the result
    // is CodePage.
    head.resize(5);
    head.resize(input.read(head.data(), head.size()));
    // RTF needs all five bytes; the head is not trimmed, so the RTF reader sees them too.
    if (head == "{\\rtf")
        return Encoding::Rtf;
    if (head.startsWith(QByteArrayView(kUtf8Mark, 3))) {
        head.remove(0, 3);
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

const CodePageLines *TextSink::sameCodePageLines() {
    // The flag records that the lookup was made, so a null result is not looked up again for each
    // input.
    if (!m_linesLookedUp) {
        m_lines = CodePageLines::forCodePage(m_codePage);
        m_linesLookedUp = true;
    }
    return m_lines.get();
}

template <typename Copy>
void TextSink::copyBlocks(InputFile &input, const QByteArray &head, qsizetype roomPerByte,
                          Copy copy) {
    // One block serves every input: a block made for each would cost more
    // than reading a small input does.
    QByteArray &block = m_block;
    // The head bytes go first, as if carried over from an earlier block.
    qsizetype carried = head.size(); // bytes of a character cut off by the last block
    block.resize(carried + m_blockSize);
    std::memcpy(block.data(), head.constData(), static_cast<std::size_t>(carried));
    bool final = false;
    while (!final) {
        const qint64 got = input.read(block.data() + carried, m_blockSize);
        // A short read marks the end; an input that is an exact multiple of the block size takes
        // one more read, which returns 0.
        final = got < m_blockSize;
        const auto total = static_cast<std::size_t>(carried + got);
        const std::size_t used =
            copyPiece(reinterpret_cast<const unsigned char *>(block.constData()), total, final,
                      roomPerByte, copy);
        // Bytes the copy did not use (a character cut at the block's end) move to the front. For
        // example, if a 3-byte UTF-8 character has 2 bytes in this block, `carried` is 2.
        carried = static_cast<qsizetype>(total - used);
        std::memmove(block.data(), block.constData() + used, static_cast<std::size_t>(carried));
    }
}

template <typename Copy>
std::size_t TextSink::copyPiece(const unsigned char *in, std::size_t size, bool final,
                                qsizetype roomPerByte, Copy copy) {
    const qsizetype base = m_pending.size();
    // Room for the worst case is reserved, the copy advances `out`, and the buffer is then cut
    // back to what was written.
    m_pending.resize(base + roomPerByte * static_cast<qsizetype>(size));
    char *out = m_pending.data() + base;
    const std::size_t used = copy(in, size, final, m_line.afterCr, out);
    m_pending.resize(out - m_pending.constData());
    if (used > 0)
        m_line.atLineStart = in[used - 1] == '\r' || in[used - 1] == '\n';
    flushIfFull();
    return used;
}

void TextSink::appendUnmarkedUnderUtf8(InputFile &input, QByteArray head) {
    // ASCII is UTF-8 too: copied as it comes until the code page is decided.
    DecidedInput decided =
        readUntilDecided([&input](char *into, qint64 size) { return input.read(into, size); },
                         std::move(head), m_blockSize, m_languageCodePage,
                         [this](const char *data, qsizetype size) {
                             // `final` is false because more of the input always follows these
                             // ASCII pieces.
                             copyPiece(reinterpret_cast<const unsigned char *>(data),
                                       std::size_t(size), false, 3, copyUtf8Lines);
                         });
    // `rest` holds the sample, already read, which must be copied before the rest of the input.
    if (decided.codePage == kCodePageUtf8)
        copyBlocks(input, decided.rest, 3, copyUtf8Lines);
    else
        convertText(input, decided.codePage, decided.rest);
}

void TextSink::appendRtfText(InputFile &input, const QByteArray &head) {
    if (!m_rtfCodePages)
        m_rtfCodePages = std::make_unique<CodePageTables>();
    qsizetype headGiven = 0;
    readRtfPlainText(
        [&](char *into, qint64 size) -> qint64 {
            // The reader first gets the bytes readMark already took, in pieces if it asks for
            // fewer, and only then the input itself.
            if (headGiven < head.size()) {
                const qint64 n = std::min<qint64>(size, head.size() - headGiven);
                std::memcpy(into, head.constData() + headGiven, static_cast<std::size_t>(n));
                headGiven += n;
                return n;
            }
            return input.read(into, size);
        },
        [this](QStringView piece) { appendText(piece); }, *m_rtfCodePages);
}

void TextSink::appendText(QStringView text) {
    QString lines;
    normaliseBreaks(text, lines);
    m_encoder.encode(lines, m_pending);
    flushIfFull();
}

void TextSink::convertText(InputFile &input, CodePageId codePage, const QByteArray &head) {
    CodePageDecoder decoder(codePage);
    QString text;
    QString lines;
    // The decoder is fed the head first; a character split across calls is completed by the next
    // decode, and finish ends it at the input's end.
    decoder.decode(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), text);
    QByteArray &block = m_block;
    block.resize(m_blockSize);
    bool final = false;
    while (!final) {
        const qint64 got = input.read(block.data(), m_blockSize);
        final = got < m_blockSize;
        decoder.decode(std::string_view(block.constData(), static_cast<std::size_t>(got)), text);
        if (final)
            decoder.finish(text);
        normaliseBreaks(text, lines);
        text.resize(0);
        m_encoder.encode(lines, m_pending);
        lines.resize(0);
        flushIfFull();
    }
}

void TextSink::normaliseBreaks(QStringView text, QString &into) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        into.append(text.sliced(run, i - run));
        // An LF right after a CR is dropped, because the CR already gave CR LF; at a piece's start
        // the CR may have ended the previous piece. For example, "a\r" then "\nb" gives "a\r\n"
        // and then "b".
        const bool partnerOfCr = c == u'\n' && (i > 0 ? text[i - 1] == u'\r' : m_line.afterCr);
        if (!partnerOfCr)
            into.append(u"\r\n");
        run = i + 1;
    }
    into.append(text.sliced(run));
    // Empty text leaves the line state as it was.
    if (!text.isEmpty()) {
        const char16_t last = text.back().unicode();
        m_line.afterCr = last == u'\r';
        m_line.atLineStart = last == u'\r' || last == u'\n';
    }
}

void TextSink::endContent() {
    // A break is added only when a line is open, so a final break adds no empty line and an empty
    // input adds nothing.
    if (!m_line.atLineStart)
        m_encoder.encode(u"\r\n", m_pending);
    m_encoder.finish(m_pending);
    // Resetting keeps one input's trailing CR from swallowing an LF at the start of the next
    // input.
    m_line = LineState{};
    flushIfFull();
}

void TextSink::flushIfFull() {
    // The buffer may pass the block size by one piece before it is written.
    if (m_pending.size() >= m_blockSize)
        flush();
}

void TextSink::flush() {
    m_output.write(m_pending);
    m_pending.resize(0);
}

} // namespace plyndra

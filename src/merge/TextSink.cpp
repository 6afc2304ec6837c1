#include "merge/TextSink.h"

#include "merge/Utf8Lines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plyndra {

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

} // namespace

TextSink::TextSink(const OutputDestination &destination, CodePageId codePage, qsizetype blockSize)
    : m_output(destination), m_encoder(codePage), m_codePage(m_encoder.codePage()),
      m_blockSize(std::max<qsizetype>(blockSize, 1)) {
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
    const Encoding encoding = readMark(input, head);
    const bool utf8In = encoding == Encoding::Utf8 ||
                        (encoding == Encoding::CodePage && m_codePage == kCodePageUtf8);
    const CodePageLines *lines =
        encoding == Encoding::CodePage && !utf8In ? sameCodePageLines() : nullptr;
    if (utf8In && m_codePage == kCodePageUtf8) {
        copyBlocks(input, std::move(head), 3,
                   [](const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                      char *&out) { return copyUtf8Lines(p, n, final, lastWasCr, out); });
    } else if (lines) {
        copyBlocks(input, std::move(head), 4,
                   [lines](const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                           char *&out) { return lines->copy(p, n, final, lastWasCr, out); });
    } else {
        convertText(input, encoding, head);
    }
    endContent();
}

void TextSink::commit() {
    flush();
    m_output.commit();
}

TextSink::Encoding TextSink::readMark(InputFile &input, QByteArray &head) {
    head.resize(3);
    head.resize(input.read(head.data(), head.size()));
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

const CodePageLines *TextSink::sameCodePageLines() {
    if (!m_linesLookedUp) {
        m_lines = CodePageLines::forCodePage(m_codePage);
        m_linesLookedUp = true;
    }
    return m_lines.get();
}

template <typename Copy>
void TextSink::copyBlocks(InputFile &input, QByteArray block, qsizetype roomPerByte, Copy copy) {
    qsizetype carried = block.size(); // bytes of a character cut off by the last block
    block.resize(carried + m_blockSize);
    bool final = false;
    while (!final) {
        const qint64 got = input.read(block.data() + carried, m_blockSize);
        final = got < m_blockSize;
        const auto total = static_cast<std::size_t>(carried + got);

        const qsizetype base = m_pending.size();
        m_pending.resize(base + roomPerByte * static_cast<qsizetype>(total));
        char *out = m_pending.data() + base;
        const auto *in = reinterpret_cast<const unsigned char *>(block.constData());
        const std::size_t used = copy(in, total, final, m_line.afterCr, out);
        m_pending.resize(out - m_pending.constData());
        if (used > 0)
            m_line.atLineStart = in[used - 1] == '\r' || in[used - 1] == '\n';

        carried = static_cast<qsizetype>(total - used);
        std::memmove(block.data(), block.constData() + used, static_cast<std::size_t>(carried));
        flushIfFull();
    }
}

void TextSink::convertText(InputFile &input, Encoding encoding, const QByteArray &head) {
    CodePageDecoder decoder(encoding == Encoding::Utf8      ? kCodePageUtf8
                            : encoding == Encoding::Utf16Le ? kCodePageUtf16Le
                            : encoding == Encoding::Utf16Be ? kCodePageUtf16Be
                                                            : m_codePage);
    QString text;
    QString lines;
    decoder.decode(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), text);
    QByteArray block(m_blockSize, Qt::Uninitialized);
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
        const bool partnerOfCr = c == u'\n' && (i > 0 ? text[i - 1] == u'\r' : m_line.afterCr);
        if (!partnerOfCr)
            into.append(u"\r\n");
        run = i + 1;
    }
    into.append(text.sliced(run));
    if (!text.isEmpty()) {
        const char16_t last = text.back().unicode();
        m_line.afterCr = last == u'\r';
        m_line.atLineStart = last == u'\r' || last == u'\n';
    }
}

void TextSink::endContent() {
    if (!m_line.atLineStart)
        m_encoder.encode(u"\r\n", m_pending);
    m_encoder.finish(m_pending);
    m_line = LineState{};
    flushIfFull();
}

void TextSink::flushIfFull() {
    if (m_pending.size() >= m_blockSize)
        flush();
}

void TextSink::flush() {
    m_output.write(m_pending);
    m_pending.resize(0);
}

} // namespace plyndra

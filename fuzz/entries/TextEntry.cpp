#include "FuzzEntries.h"

#include "codepage/CodePage.h"
#include "merge/CodePageLines.h"
#include "merge/Utf8Lines.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace plyndra::fuzz {

namespace {

// UTF-8 and UTF-16, single-byte pages, double-byte pages with and without a
// line-copy table, and the multi-byte ones that have none.
constexpr CodePageId kCodePages[] = {kCodePageUtf8,
                                     kCodePageUtf16Le,
                                     kCodePageUtf16Be,
                                     kCodePageGbk,
                                     932,
                                     949,
                                     950,
                                     1361,
                                     54936,
                                     20932,
                                     1251,
                                     1252,
                                     1258,
                                     874,
                                     437,
                                     20127};

/// Every line break (CR LF, lone LF, lone CR) written as CR LF.
QString crlfBreaks(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            out += u"\r\n";
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

/// Runs a line copier over `text` the way the merge does: in blocks of
/// `block` bytes, the unconsumed tail of a block carried to the next one.
template <typename Copy>
QByteArray copyInBlocks(std::string_view text, std::size_t block, std::size_t roomPerByte,
                        Copy copy) {
    QByteArray out;
    std::vector<unsigned char> buffer;
    buffer.reserve(block); // never a null pointer, not even for no bytes
    bool lastWasCr = false;
    std::size_t at = 0;
    bool final = false;
    while (!final) {
        const std::size_t got = std::min(block, text.size() - at);
        buffer.insert(buffer.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                      text.begin() + static_cast<std::ptrdiff_t>(at + got));
        at += got;
        final = got < block;
        const qsizetype base = out.size();
        out.resize(base + static_cast<qsizetype>(roomPerByte * buffer.size()));
        char *const start = out.data() + base;
        char *end = start;
        const std::size_t used = copy(buffer.data(), buffer.size(), final, lastWasCr, end);
        PLYNDRA_FUZZ_CHECK(end >= start &&
                           static_cast<std::size_t>(end - start) <= roomPerByte * buffer.size());
        PLYNDRA_FUZZ_CHECK(used <= buffer.size());
        PLYNDRA_FUZZ_CHECK(!final || used == buffer.size());
        out.resize(end - out.constData());
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
    }
    return out;
}

} // namespace

void textStreams(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return;
    const CodePageId cp = kCodePages[data[0] % std::size(kCodePages)];
    const std::size_t block = data[1] < 0xF0 ? 1 + data[1] % 16 : 4096;
    const std::string_view text(reinterpret_cast<const char *>(data + 2), size - 2);

    // glibc's CP949 reports A2 E8 as malformed only after taking it and, at
    // times, what follows: how many U+FFFD it gives depends on where the
    // input is cut. Such input is run through everything, but not compared.
    const bool cp949Quirk = cp == 949 && text.find("\xA2\xE8") != std::string_view::npos;

    // Decoding in blocks gives the same text as decoding the whole.
    const QString whole = CodePageDecoder::decodeAll(cp, text);
    QString pieces;
    CodePageDecoder decoder(cp);
    for (std::size_t at = 0; at < text.size(); at += block)
        decoder.decode(text.substr(at, block), pieces);
    decoder.finish(pieces);
    PLYNDRA_FUZZ_CHECK(cp949Quirk || pieces == whole);

    // Encoding in pieces, cut anywhere (also inside a surrogate pair), gives
    // the same bytes as encoding the whole. The bytes read as UTF-16 code
    // units, so lone surrogates turn up too.
    std::vector<char16_t> units(text.size() / 2);
    if (!units.empty())
        std::memcpy(units.data(), text.data(), units.size() * 2);
    const QStringView unitText(units.data(), static_cast<qsizetype>(units.size()));
    const QByteArray encoded = CodePageEncoder::encodeAll(cp, unitText);
    QByteArray encodedPieces;
    CodePageEncoder encoder(cp);
    for (qsizetype at = 0; at < unitText.size(); at += static_cast<qsizetype>(block))
        encoder.encode(unitText.mid(at, static_cast<qsizetype>(block)), encodedPieces);
    encoder.finish(encodedPieces);
    PLYNDRA_FUZZ_CHECK(encodedPieces == encoded);

    // The line copiers of the merge write what decoding, breaking lines as
    // CR LF and encoding back would.
    const QString lines = crlfBreaks(whole);
    if (cp == kCodePageUtf8) {
        const QByteArray copied = copyInBlocks(text, block, 3, copyUtf8Lines);
        PLYNDRA_FUZZ_CHECK(copied == lines.toUtf8());
    }
    if (const auto table = CodePageLines::forCodePage(cp)) {
        const QByteArray copied = copyInBlocks(
            text, block, 4,
            [&table](const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                     char *&out) { return table->copy(p, n, final, lastWasCr, out); });
        PLYNDRA_FUZZ_CHECK(cp949Quirk || copied == CodePageEncoder::encodeAll(cp, lines));
    }
}

} // namespace plyndra::fuzz

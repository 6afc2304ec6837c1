#include "merge/CodePageLines.h"

#include <QString>

#include <bit>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PLYNDRA_SSE2 1
#endif

namespace plyndra {

namespace {

/// The first index at or after `i` that holds a byte 80..FF, a CR or an LF
/// (or n): the bytes before it are written back as they are.
std::size_t skipPlainAscii(const unsigned char *p, std::size_t i, std::size_t n) {
#ifdef PLYNDRA_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const auto stop = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(v, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)))));
        if (stop != 0)
            return i + static_cast<std::size_t>(std::countr_zero(stop));
    }
#endif
    while (i < n && p[i] < 0x80 && p[i] != '\r' && p[i] != '\n')
        ++i;
    return i;
}

constexpr char16_t kReplacement = 0xFFFD;

/// What the decoder makes of `bytes` alone, before the end of the stream is
/// signalled: nothing (a character held back as incomplete), or some text.
QString decodeUnfinished(CodePageDecoder &decoder, std::string_view bytes) {
    QString text;
    decoder.decode(bytes, text);
    QString rest;
    decoder.finish(rest); // clears whatever was held back for the next probe
    return text;
}

} // namespace

std::unique_ptr<CodePageLines> CodePageLines::build(CodePageId cp) {
    if (cp == kCodePageUtf8 || cp == kCodePageUtf16Le || cp == kCodePageUtf16Be ||
        !isCodePageSupported(cp))
        return nullptr;
    CodePageDecoder decoder(cp);
    CodePageEncoder encoder(cp);
    const auto encode = [&encoder](QStringView text) {
        QByteArray bytes;
        encoder.encode(text, bytes);
        encoder.finish(bytes);
        Output output;
        if (bytes.isEmpty() || bytes.size() > 4)
            return output; // cannot be stored: the caller gives up on the table
        output.size = static_cast<std::uint8_t>(bytes.size());
        std::memcpy(output.bytes, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return output;
    };

    std::unique_ptr<CodePageLines> lines(new CodePageLines);
    lines->m_malformed = encode(QStringView(&kReplacement, 1));
    if (lines->m_malformed.size == 0)
        return nullptr;
    lines->m_pair.resize(256 * 256);
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const QString single = decodeUnfinished(decoder, std::string_view(&byte, 1));
        if (single.isEmpty()) {
            lines->m_kind[b] = ByteKind::Lead;
        } else if (single.size() == 1 && single[0] == QChar(kReplacement)) {
            lines->m_kind[b] = ByteKind::Malformed;
            continue;
        } else {
            lines->m_kind[b] = ByteKind::Character;
            lines->m_single[b] = encode(single);
            const bool isBreak = single == QLatin1String("\r") || single == QLatin1String("\n");
            if (lines->m_single[b].size == 0 || isBreak != (b == '\r' || b == '\n'))
                return nullptr;
            continue;
        }
        for (unsigned t = 0; t < 256; ++t) {
            const char pair[2] = {byte, static_cast<char>(t)};
            const QString text = decodeUnfinished(decoder, std::string_view(pair, 2));
            if (text.isEmpty())
                return nullptr; // a character of three bytes or more
            if (text.startsWith(QChar(kReplacement)))
                continue; // not a pair: the lead byte alone is malformed
            const bool oneCharacter =
                text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate());
            // Line breaks must be recognisable from single bytes alone.
            const bool breakInside = t == '\r' || t == '\n' || text == QLatin1String("\r") ||
                                     text == QLatin1String("\n");
            if (!oneCharacter || breakInside)
                return nullptr;
            Output &output = lines->m_pair[b * 256 + t];
            output = encode(text);
            if (output.size == 0)
                return nullptr;
            lines->m_samePair[b * 256 + t] = output.size == 2 && output.bytes[0] == byte &&
                                             output.bytes[1] == static_cast<char>(t);
        }
    }
    lines->m_asciiSame = true;
    for (unsigned b = 0; b < 0x80; ++b) {
        const Output &o = lines->m_single[b];
        if (lines->m_kind[b] != ByteKind::Character || o.size != 1 ||
            static_cast<unsigned char>(o.bytes[0]) != b)
            lines->m_asciiSame = false;
    }
    return lines;
}

std::size_t CodePageLines::copyOne(const unsigned char *p, std::size_t n, bool final,
                                   char *&out) const {
    const auto put = [&out](const Output &output) {
        std::memcpy(out, output.bytes, 4); // there is always room for four
        out += output.size;
    };
    const unsigned char b = p[0];
    switch (m_kind[b]) {
    case ByteKind::Character:
        put(m_single[b]);
        return 1;
    case ByteKind::Malformed:
        put(m_malformed);
        return 1;
    case ByteKind::Lead:
        break;
    }
    if (n == 1) {
        if (!final)
            return 0; // the trail byte comes with the next block
        put(m_malformed);
        return 1;
    }
    const Output &pair = m_pair[b * 256 + p[1]];
    if (pair.size == 0) {
        put(m_malformed); // the lead byte alone; the next byte starts afresh
        return 1;
    }
    put(pair);
    return 2;
}

std::size_t CodePageLines::copy(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                                char *&out) const {
    std::size_t i = 0;
    std::size_t run = 0; // start of the bytes that are written back as they are
    const auto copyRun = [&] {
        std::memcpy(out, p + run, i - run);
        out += i - run;
    };
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80 && m_asciiSame) {
            if (b == '\r' || b == '\n') {
                const bool partnerOfCr = b == '\n' && (i > 0 ? p[i - 1] == '\r' : lastWasCr);
                copyRun();
                if (!partnerOfCr) {
                    *out++ = '\r';
                    *out++ = '\n';
                }
                run = i + 1;
            }
            i = skipPlainAscii(p, i + 1, n);
            continue;
        }
        if (i + 1 < n && m_samePair[b * 256 + p[i + 1]]) {
            i += 2;
            continue;
        }
        copyRun();
        run = i;
        const std::size_t used = copyOne(p + i, n - i, final, out);
        if (used == 0)
            break;
        i += used;
        run = i;
    }
    copyRun();
    if (i > 0)
        lastWasCr = p[i - 1] == '\r';
    return i;
}

std::shared_ptr<const CodePageLines> CodePageLines::forCodePage(CodePageId cp) {
    static std::mutex mutex;
    static std::map<CodePageId, std::shared_ptr<const CodePageLines>> built;
    const std::lock_guard lock(mutex);
    const auto found = built.find(cp);
    if (found != built.end())
        return found->second;
    std::shared_ptr<const CodePageLines> lines = build(cp);
    built.emplace(cp, lines);
    return lines;
}

} // namespace plyndra

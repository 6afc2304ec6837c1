/*
 * Converts text between numbered code pages and UTF-16 QString, in chunks, and maps locale charset
 * names and setting text to code page ids. Decoding reads UTF-8 with its own validating decoder,
 * UTF-16 by pairing bytes, and other pages through iconv. Encoding uses QStringEncoder for the
 * Unicode pages and iconv for the others. A decoder keeps a partial character and an encoder keeps
 * a high surrogate between calls, so one stream's chunks must be passed in order to the same
 * object, followed by one finish(). decodeAll and encodeAll do that whole sequence for a single
 * buffer.
 */
#include "codepage/CodePage.h"

#include <QStringEncoder>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

namespace plyndra {

namespace {

// Pairs a numeric code page id with the name iconv_open expects for it.
struct CodePageName {
    CodePageId cp;
    const char *iconvName;
};

// Code pages we convert with iconv, and the iconv name of each.
constexpr std::array kIconvNames{
    CodePageName{437, "CP437"},
    CodePageName{850, "CP850"},
    CodePageName{852, "CP852"},
    CodePageName{866, "CP866"},
    CodePageName{874, "CP874"},
    CodePageName{932, "CP932"},
    CodePageName{936, "CP936"},
    CodePageName{949, "CP949"},
    CodePageName{950, "CP950"},
    CodePageName{1250, "CP1250"},
    CodePageName{1251, "CP1251"},
    CodePageName{1252, "CP1252"},
    CodePageName{1253, "CP1253"},
    CodePageName{1254, "CP1254"},
    CodePageName{1255, "CP1255"},
    CodePageName{1256, "CP1256"},
    CodePageName{1257, "CP1257"},
    CodePageName{1258, "CP1258"},
    CodePageName{1361, "JOHAB"},
    CodePageName{10000, "MACINTOSH"},
    CodePageName{10001, "SHIFT_JIS"},
    CodePageName{10007, "MAC-CYRILLIC"},
    CodePageName{10029, "MAC-CENTRALEUROPE"},
    CodePageName{20127, "ASCII"},
    CodePageName{20866, "KOI8-R"},
    CodePageName{21866, "KOI8-U"},
    CodePageName{20932, "EUC-JP"},
    CodePageName{28591, "ISO-8859-1"},
    CodePageName{28592, "ISO-8859-2"},
    CodePageName{28593, "ISO-8859-3"},
    CodePageName{28594, "ISO-8859-4"},
    CodePageName{28595, "ISO-8859-5"},
    CodePageName{28596, "ISO-8859-6"},
    CodePageName{28597, "ISO-8859-7"},
    CodePageName{28598, "ISO-8859-8"},
    CodePageName{28599, "ISO-8859-9"},
    CodePageName{28603, "ISO-8859-13"},
    CodePageName{28605, "ISO-8859-15"},
    CodePageName{51932, "EUC-JP"},
    CodePageName{51936, "EUC-CN"},
    CodePageName{51949, "EUC-KR"},
    CodePageName{54936, "GB18030"},
};

// The three ids that bypass iconv: UTF-8 goes through decodeUtf8 or QStringEncoder, and UTF-16
// through byte pairing or QStringEncoder.
bool isUnicodeCodePage(CodePageId cp) {
    return cp == kCodePageUtf8 || cp == kCodePageUtf16Le || cp == kCodePageUtf16Be;
}

// Linear search of kIconvNames, returning the first match. Ids not in the table give nullptr,
// which isCodePageSupported reports as unsupported and the decoder and encoder turn into a UTF-8
// fallback.
const char *iconvName(CodePageId cp) {
    auto it = std::find_if(kIconvNames.begin(), kIconvNames.end(),
                           [cp](const CodePageName &n) { return n.cp == cp; });
    return it == kIconvNames.end() ? nullptr : it->iconvName;
}

// Drops '-', '_' and spaces and upper-cases the rest, so "iso-8859-5", "ISO_8859-5" and "Iso 8859
// 5" all become "ISO88595" for the alias and prefix checks.
std::string normalisedCharset(std::string_view name) {
    std::string s;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ')
            continue;
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Every id except the two UTF-16 ones yields UTF-8; the encoder passes only Unicode ids here.
QStringConverter::Encoding unicodeEncoding(CodePageId cp) {
    switch (cp) {
    case kCodePageUtf16Le:
        return QStringConverter::Utf16LE;
    case kCodePageUtf16Be:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

// Names an explicit byte order that matches the host, so iconv's output bytes form native char16_t
// units that can be written straight into a QString's storage.
const char *hostUtf16Name() {
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

// Inserted by the decoder for each undecodable sequence and for a character left incomplete at
// finish().
constexpr char16_t kReplacement = 0xFFFD;

// Decodes UTF-8 into `dst` (room for n units), one U+FFFD per maximal ill-formed
// subpart, as the Unicode standard recommends. Unless `final`, stops before a
// sequence that is valid so far but cut off by the end of the input. Returns
// the bytes consumed; `written` receives the units written.
size_t decodeUtf8(const unsigned char *p, size_t n, bool final, char16_t *dst, size_t &written) {
    size_t i = 0;
    char16_t *out = dst;
    while (i < n) {
        const unsigned char b = p[i];
        // ASCII passes through as one unit.
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        size_t len = 0;
        // lo and hi limit only the second byte. E0 needs A0..BF (rejects overlong forms), ED needs
        // 80..9F (rejects surrogates), F0 needs 90..BF (rejects overlong forms), and F4 needs
        // 80..8F (keeps code points at or below U+10FFFF).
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
            *out++ = kReplacement;
            // A continuation byte, C0, C1 or F5..FF cannot start a sequence, so it gets its own
            // U+FFFD and decoding resumes at the next byte.
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits. For len 3 the mask is 0xFF >> 4 = 0x0F, so E2
        // contributes 2.
        char32_t cp = b & (0xFF >> (len + 1));
        size_t k = 1;
        // Stops at the first byte outside its allowed range or at the end of the input; k then
        // counts the lead byte plus the valid continuation bytes.
        for (; k < len && i + k < n; ++k) {
            const unsigned char c = p[i + k];
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF))
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k == len) {
            // Example: F0 9F 98 80 builds cp 0x1F600; 0x1F600 - 0x10000 = 0xF600 gives high D800 +
            // 0x3D = D83D and low DC00 + 0x200 = DE00.
            if (cp >= 0x10000) {
                *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                *out++ = static_cast<char16_t>(cp);
            }
            i += len;
        } else if (i + k == n && !final) {
            break; // valid so far, cut off by the end of this chunk
        } else {
            *out++ = kReplacement;
            // The lead byte and its valid continuation bytes become one U+FFFD, and the breaking
            // byte is read again as a new start. E2 82 41 gives U+FFFD then 'A'.
            i += k;
        }
    }
    // Each consumed byte yields at most one unit: 2- and 3-byte sequences give one unit, 4-byte
    // ones give two, and each U+FFFD covers at least one byte. This bound lets callers size dst to
    // n units.
    written = static_cast<size_t>(out - dst);
    return i;
}

} // namespace

// Applies the same rules as decodeUtf8 but only measures, and needs n >= 1. It returns the length
// of a complete valid sequence at p, or -1 when all n bytes are a valid but cut-off prefix.
// Otherwise it returns 0 and sets malformed to the byte count that one U+FFFD would cover. E2 82
// with n = 2 gives -1; E2 82 41 gives 0 with malformed = 2.
int utf8SequenceAt(const unsigned char *p, std::size_t n, std::size_t &malformed) {
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        malformed = 1;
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
    // k reaches n here only when every available byte was valid and fewer than len were available.
    if (k == n)
        return -1;
    malformed = k;
    return 0;
}

// Maps a charset name, such as the locale codeset, to a code page id after normalising it. Several
// names share one id, e.g. GBK, GB2312 and EUC-CN all give 936.
CodePageId codePageFromCharsetName(std::string_view charset) {
    const std::string n = normalisedCharset(charset);
    struct Alias {
        const char *name;
        CodePageId cp;
    };
    static constexpr std::array kAliases{
        Alias{"UTF8", 65001},      Alias{"GB18030", 54936}, Alias{"GBK", 936},
        Alias{"GB2312", 936},      Alias{"EUCCN", 936},     Alias{"BIG5", 950},
        Alias{"BIG5HKSCS", 950},   Alias{"SHIFTJIS", 932},  Alias{"SJIS", 932},
        Alias{"EUCJP", 20932},     Alias{"EUCKR", 949},     Alias{"KOI8R", 20866},
        Alias{"KOI8U", 21866},     Alias{"TIS620", 874},    Alias{"CP1251", 1251},
        Alias{"CP1252", 1252},     Alias{"CP1250", 1250},   Alias{"ISO885915", 28605},
        Alias{"ISO885913", 28603}, Alias{"UHC", 949},
    };
    for (const Alias &a : kAliases) {
        if (n == a.name)
            return a.cp;
    }
    // ISO-8859-1 .. -9 map onto 28591 .. 28599, Windows-1250 .. -1258 onto 1250 .. 1258.
    if (n.size() == 8 && n.rfind("ISO8859", 0) == 0 && n[7] >= '1' && n[7] <= '9')
        return 28590 + (n[7] - '0');
    // WINDOWS-1251 normalises to WINDOWS1251, which has 11 characters and final digit 1, giving
    // 1250 + 1 = 1251. ISO-8859-5 likewise gives 28590 + 5 = 28595.
    if (n.size() == 11 && n.rfind("WINDOWS125", 0) == 0 && n[10] >= '0' && n[10] <= '8')
        return 1250 + (n[10] - '0');
    // Every other name falls back to UTF-8, e.g. ISO-8859-14, which is 9 characters after
    // normalising and has no alias.
    return kCodePageUtf8;
}

// On POSIX, an id counts as supported only if it is in kIconvNames and iconv can open a converter
// from it to host UTF-16. That converter is closed at once.
bool isCodePageSupported(CodePageId cp) {
    if (isUnicodeCodePage(cp))
        return true;
#ifdef Q_OS_WIN
    return IsValidCodePage(static_cast<UINT>(cp)) != 0;
#else
    const char *name = iconvName(cp);
    if (!name)
        return false;
    iconv_t cd = iconv_open(hostUtf16Name(), name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(cd);
    return true;
#endif
}

// Trims the text and reads it as a decimal int. Text that is not a number, or an id that
// isCodePageSupported rejects, gives nullopt; " 1252 " gives 1252 when CP1252 is supported.
std::optional<CodePageId> parseCodePageSetting(QStringView text) {
    bool ok = false;
    const int cp = text.trimmed().toInt(&ok);
    if (!ok || !isCodePageSupported(cp))
        return std::nullopt;
    return cp;
}

// The override is used only if supported. Otherwise the ANSI code page is used on Windows, and on
// POSIX the current C locale's codeset mapped through codePageFromCharsetName.
CodePageId systemCodePage(std::optional<CodePageId> override) {
    if (override && isCodePageSupported(*override))
        return *override;
#ifdef Q_OS_WIN
    return static_cast<CodePageId>(GetACP());
#else
    const char *codeset = nl_langinfo(CODESET);
    return codeset ? codePageFromCharsetName(codeset) : kCodePageUtf8;
#endif
}

// ---------------------------------------------------------------------------
// Decoder

struct CodePageDecoder::Impl {
    // The code page actually decoded, which the constructor may replace with UTF-8; codePage()
    // reports it.
    CodePageId cp;
    // utf8 and utf16 select the decode path; with neither set, decode() goes to the converter.
    bool utf8 = false;
    bool utf16 = false;
    bool bigEndian = false;
    std::string pending; // bytes of an incomplete character, carried to the next chunk
#ifndef Q_OS_WIN
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
#endif

    // UTF-16 ids are handled first. On POSIX, a non-Unicode id with an iconv name gets a converter
    // to host UTF-16. Every remaining case, including UTF-8, an unlisted id or a failed
    // iconv_open, ends in UTF-8 decoding.
    explicit Impl(CodePageId c) : cp(c) {
        if (cp == kCodePageUtf16Le || cp == kCodePageUtf16Be) {
            utf16 = true;
            bigEndian = cp == kCodePageUtf16Be;
            return;
        }
#ifndef Q_OS_WIN
        if (!isUnicodeCodePage(cp)) {
            if (const char *name = iconvName(cp))
                cd = iconv_open(hostUtf16Name(), name);
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            return;
#endif
        cp = kCodePageUtf8;
        utf8 = true;
    }

    // Closes the converter only when iconv_open succeeded.
    ~Impl() {
#ifndef Q_OS_WIN
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
#endif
    }

    // Appends up to `n` bytes' worth of decoded text; returns the bytes consumed.
    size_t utf8Into(const unsigned char *p, size_t n, bool final, QString &out) {
        const qsizetype base = out.size();
        // Reserves n units first (decodeUtf8 never writes more), then shrinks to the units
        // actually written.
        out.resize(base + static_cast<qsizetype>(n));
        size_t written = 0;
        const size_t used =
            decodeUtf8(p, n, final, reinterpret_cast<char16_t *>(out.data()) + base, written);
        out.resize(base + static_cast<qsizetype>(written));
        return used;
    }

    void decodeUtf8Chunk(std::string_view bytes, QString &out) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
        size_t n = bytes.size();
        if (!pending.empty()) {
            // Complete the character cut off by the last chunk from the head of this one.
            const size_t held = pending.size();
            // Held bytes are at most three (a lead byte plus up to two continuation bytes), so up
            // to three new bytes are enough to finish or reject the held sequence. Example:
            // pending E2 82 with chunk AC 41 decodes "€A" from the head, used = 4, held = 2, so
            // two chunk bytes are skipped below.
            const size_t take = std::min<size_t>(n, 3);
            std::string head = pending + std::string(bytes.substr(0, take));
            const size_t used = utf8Into(reinterpret_cast<const unsigned char *>(head.data()),
                                         head.size(), false, out);
            // This happens only when the chunk is too short to finish the sequence. Pending F0 9F
            // plus chunk 98 leaves all of F0 9F 98 pending.
            if (used < held) { // still incomplete: the whole (short) chunk is held
                pending = head;
                return;
            }
            pending.clear();
            p += used - held;
            n -= used - held;
        }
        const size_t used = utf8Into(p, n, false, out);
        // Whatever decodeUtf8 left unread is a valid prefix cut off by the chunk end, carried to
        // the next call.
        pending.assign(reinterpret_cast<const char *>(p + used), n - used);
    }

    // Joins each byte pair into one unit in the chosen order, e.g. big-endian 00 41 gives U+0041.
    // Surrogates are copied as they are, so a pair split between chunks still comes out whole.
    void decodeUtf16(std::string_view bytes, QString &out) {
        std::string joined;
        if (!pending.empty()) {
            joined = pending + std::string(bytes);
            bytes = joined;
            pending.clear();
        }
        const qsizetype pairs = static_cast<qsizetype>(bytes.size() / 2);
        const qsizetype base = out.size();
        out.resize(base + pairs);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + base;
        const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
        for (qsizetype i = 0; i < pairs; ++i) {
            const unsigned a = src[2 * i], b = src[2 * i + 1];
            dst[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        }
        // An odd final byte waits for its partner in the next chunk.
        if (bytes.size() % 2)
            pending.assign(1, bytes.back());
    }

#ifndef Q_OS_WIN
    // iconv writes host-order UTF-16 directly into out's storage; outLeft counts bytes, hence the
    // halving when shrinking.
    void decodeIconv(std::string_view bytes, QString &out) {
        std::string joined;
        if (!pending.empty()) {
            joined = pending + std::string(bytes);
            bytes = joined;
            pending.clear();
        }
        char *in = const_cast<char *>(bytes.data());
        size_t inLeft = bytes.size();
        while (inLeft > 0) {
            const qsizetype base = out.size();
            // Every code page we map yields at most one UTF-16 unit per input byte.
            const qsizetype room = static_cast<qsizetype>(inLeft) + 8;
            out.resize(base + room);
            char *dst = reinterpret_cast<char *>(out.data() + base);
            size_t outLeft = static_cast<size_t>(room) * 2;
            const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
            out.resize(base + room - static_cast<qsizetype>(outLeft / 2));
            // Success means the converter consumed all of the input, so the loop ends.
            if (r != static_cast<size_t>(-1))
                continue;
            if (errno == EINVAL) { // incomplete character at the end of the chunk
                pending.assign(in, inLeft);
                return;
            }
            // One U+FFFD per bad byte, after which decoding resumes at the next byte.
            if (errno == EILSEQ) {
                out.append(QChar(kReplacement));
                // Some converters (CP949 on A2 E8) take the bad sequence before
                // reporting it; then there is nothing left to skip.
                if (inLeft > 0) {
                    ++in;
                    --inLeft;
                }
                // Resets the converter's shift state so the following bytes start a fresh
                // character.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
            // E2BIG: loop again with more room.
        }
    }
#endif
};

// Moves transfer the Impl together with its converter and pending bytes.
CodePageDecoder::CodePageDecoder(CodePageId cp) : d(std::make_unique<Impl>(cp)) {}
CodePageDecoder::~CodePageDecoder() = default;
CodePageDecoder::CodePageDecoder(CodePageDecoder &&) noexcept = default;
CodePageDecoder &CodePageDecoder::operator=(CodePageDecoder &&) noexcept = default;

// Reports the code page after fallback, so an id without a converter reports UTF-8.
CodePageId CodePageDecoder::codePage() const {
    return d->cp;
}

// Appends to out; feed consecutive chunks of one stream to the same decoder, then call finish()
// once.
void CodePageDecoder::decode(std::string_view bytes, QString &out) {
    if (d->utf16) {
        d->decodeUtf16(bytes, out);
        return;
    }
    if (d->utf8) {
        d->decodeUtf8Chunk(bytes, out);
        return;
    }
#ifdef Q_OS_WIN
    // Windows: MultiByteToWideChar per chunk; a lead byte whose trail byte is
    // in the next chunk is held back.
    std::string joined = d->pending + std::string(bytes);
    d->pending.clear();
    size_t usable = joined.size();
    for (size_t i = 0; i < usable;) {
        if (!IsDBCSLeadByteEx(static_cast<UINT>(d->cp), static_cast<BYTE>(joined[i]))) {
            ++i;
        } else if (i + 1 == usable) {
            d->pending = joined.substr(i);
            usable = i;
        } else {
            i += 2;
        }
    }
    if (usable) {
        const int n = MultiByteToWideChar(static_cast<UINT>(d->cp), 0, joined.data(),
                                          static_cast<int>(usable), nullptr, 0);
        const qsizetype base = out.size();
        out.resize(base + n);
        MultiByteToWideChar(static_cast<UINT>(d->cp), 0, joined.data(), static_cast<int>(usable),
                            reinterpret_cast<wchar_t *>(out.data() + base), n);
    }
#else
    d->decodeIconv(bytes, out);
#endif
}

// Except for UTF-16, bytes still pending are an incomplete character and become a single U+FFFD.
void CodePageDecoder::finish(QString &out) {
    if (d->utf16) {
        d->pending.clear(); // a final odd byte is ignored
        return;
    }
    if (!d->pending.empty()) {
        out.append(QChar(kReplacement));
        d->pending.clear();
    }
}

// One whole buffer: a single decode followed by finish(), so a trailing incomplete character
// yields U+FFFD.
QString CodePageDecoder::decodeAll(CodePageId cp, std::string_view bytes) {
    CodePageDecoder dec(cp);
    QString out;
    dec.decode(bytes, out);
    dec.finish(out);
    return out;
}

// ---------------------------------------------------------------------------
// Encoder

struct CodePageEncoder::Impl {
    // The code page actually encoded; an id without a converter becomes UTF-8.
    CodePageId cp;
    std::optional<QStringEncoder> qt; // UTF-8 / UTF-16
    char16_t heldHigh = 0;            // a high surrogate waiting for its partner
#ifndef Q_OS_WIN
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
#endif

    // On POSIX, a listed non-Unicode id gets a converter from host UTF-16. Otherwise Qt encodes,
    // in UTF-8 when the id is not Unicode; Flag::Default writes no byte-order mark.
    explicit Impl(CodePageId c) : cp(c) {
#ifndef Q_OS_WIN
        if (!isUnicodeCodePage(cp)) {
            if (const char *name = iconvName(cp))
                cd = iconv_open(name, hostUtf16Name());
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            return;
#endif
        cp = isUnicodeCodePage(cp) ? cp : kCodePageUtf8;
        qt.emplace(unicodeEncoding(cp), QStringConverter::Flag::Default);
    }

    ~Impl() {
#ifndef Q_OS_WIN
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
#endif
    }

    // Encodes text that holds no unpaired surrogate at its end.
    void encodeWhole(QStringView text, QByteArray &out);
};

void CodePageEncoder::Impl::encodeWhole(QStringView text, QByteArray &out) {
    if (text.isEmpty())
        return;
    if (qt) {
        // Qt writes a lone surrogate as U+FFFD; we want the common substitute '?'.
        qsizetype start = 0;
        // Encodes the text between lone surrogates and writes '?' for each lone one, e.g. "a",
        // U+D800, "b" becomes "a?b".
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const bool high = QChar::isHighSurrogate(c);
            const bool paired =
                high && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
            if (paired) {
                ++i;
                continue;
            }
            if (high || QChar::isLowSurrogate(c)) {
                out.append((*qt)(text.mid(start, i - start)));
                out.append('?');
                start = i + 1;
            }
        }
        out.append((*qt)(text.mid(start)));
        return;
    }
#ifdef Q_OS_WIN
    const auto *src = reinterpret_cast<const wchar_t *>(text.utf16());
    const int n = WideCharToMultiByte(static_cast<UINT>(cp), 0, src, static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    const qsizetype base = out.size();
    out.resize(base + n);
    WideCharToMultiByte(static_cast<UINT>(cp), 0, src, static_cast<int>(text.size()),
                        out.data() + base, n, nullptr, nullptr);
#else
    // iconv reads the UTF-16 units as raw bytes, so inLeft and all piece sizes count bytes.
    char *in = reinterpret_cast<char *>(const_cast<char16_t *>(text.utf16()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    // glibc converts all the input it is given to its internal form before it
    // meets an unrepresentable character, so each call gets a bounded piece,
    // small after such a character and growing again while none follow: else
    // text full of them takes time quadratic in its length.
    constexpr size_t kSmallPiece = 16, kLargePiece = 4096;
    // Pieces start at 4096 bytes. After an unrepresentable character they drop to 16 bytes and
    // double on each call, 16, 32, 64 and so on, back up to 4096.
    size_t pieceSize = kLargePiece;
    while (inLeft > 0) {
        const size_t piece = std::min(inLeft, pieceSize);
        pieceSize = std::min(pieceSize * 2, kLargePiece);
        size_t pieceLeft = piece;
        const qsizetype base = out.size();
        // At most four bytes per UTF-16 unit (GB18030).
        const qsizetype room = static_cast<qsizetype>(piece) * 2 + 16;
        out.resize(base + room);
        char *dst = out.data() + base;
        size_t outLeft = static_cast<size_t>(room);
        const size_t r = iconv(cd, &in, &pieceLeft, &dst, &outLeft);
        // Only the bytes iconv consumed from this piece leave inLeft.
        inLeft -= piece - pieceLeft;
        out.resize(base + room - static_cast<qsizetype>(outLeft));
        if (r != static_cast<size_t>(-1))
            continue;
        if (errno == EINVAL && pieceLeft < inLeft)
            continue; // a surrogate pair cut at the end of the piece: it starts the next one
        if (errno == EILSEQ || errno == EINVAL) {
            pieceSize = kSmallPiece;
            // Unrepresentable (or a lone surrogate): one '?' for the whole character.
            const char16_t c = *reinterpret_cast<const char16_t *>(in);
            // A surrogate pair counts as one character: U+1F600 in CP1252 becomes one '?' and
            // skips 4 bytes, not two '?'.
            const bool pair = QChar::isHighSurrogate(c) && inLeft >= 4 &&
                              QChar::isLowSurrogate(*reinterpret_cast<const char16_t *>(in + 2));
            const size_t skip = pair ? 4 : 2;
            out.append('?');
            in += skip;
            inLeft -= std::min(skip, inLeft);
            // Resets the converter after the skip so the next character starts from its initial
            // state.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush any shift state.
    char buf[16];
    char *dst = buf;
    size_t outLeft = sizeof buf;
    // Asks the converter for any closing bytes its shift state needs and appends what it wrote.
    iconv(cd, nullptr, nullptr, &dst, &outLeft);
    out.append(buf, static_cast<qsizetype>(sizeof buf - outLeft));
#endif
}

// Moves transfer the Impl together with its converter and held surrogate.
CodePageEncoder::CodePageEncoder(CodePageId cp) : d(std::make_unique<Impl>(cp)) {}
CodePageEncoder::~CodePageEncoder() = default;
CodePageEncoder::CodePageEncoder(CodePageEncoder &&) noexcept = default;
CodePageEncoder &CodePageEncoder::operator=(CodePageEncoder &&) noexcept = default;

CodePageId CodePageEncoder::codePage() const {
    return d->cp;
}

// Appends to out. A high surrogate ending one call is held and paired with the first unit of the
// next call; chunks "x" U+D83D and U+DE00 "y" encode as x, the pair, then y.
void CodePageEncoder::encode(QStringView text, QByteArray &out) {
    if (text.isEmpty())
        return;
    if (d->heldHigh) {
        const char16_t pair[2] = {d->heldHigh, text[0].unicode()};
        d->heldHigh = 0;
        // If the next unit is not a low surrogate, the held unit becomes '?' and that unit is
        // encoded normally with the rest of the text.
        if (QChar::isLowSurrogate(pair[1])) {
            d->encodeWhole(QStringView(pair, 2), out);
            text = text.mid(1);
        } else {
            out.append('?');
        }
    }
    // Held back so a pair split across calls is not turned into two '?'.
    if (!text.isEmpty() && QChar::isHighSurrogate(text.back().unicode())) {
        d->heldHigh = text.back().unicode();
        text.chop(1);
    }
    d->encodeWhole(text, out);
}

// Call after the last encode(): a high surrogate still held has no partner and becomes '?'.
void CodePageEncoder::finish(QByteArray &out) {
    if (d->heldHigh) {
        out.append('?');
        d->heldHigh = 0;
    }
}

// One whole text: a single encode followed by finish().
QByteArray CodePageEncoder::encodeAll(CodePageId cp, QStringView text) {
    CodePageEncoder enc(cp);
    QByteArray out;
    enc.encode(text, out);
    enc.finish(out);
    return out;
}

} // namespace plyndra

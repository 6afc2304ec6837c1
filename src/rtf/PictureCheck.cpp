// The picture check: the first bytes of a picture's hex data against the
// marks of the formats readers know, and its length against the header an
// image of that format begins with.

#include "rtf/PictureCheck.h"

#include "rtf/RtfLexer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace plyndra {

namespace {

/// The first data bytes looked at: every mark and header field the check
/// reads lies in them.
constexpr qsizetype kLookAt = 64;
/// A length no data reaches: the first bytes name a format, but its header
/// is malformed.
constexpr qint64 kNever = std::numeric_limits<qint64>::max();

/// The number of data bytes that an image of the format named by its first
/// bytes `d` (`n` of them, all there are when fewer than kLookAt) needs at
/// least: its mark and header. -1 when they name no format readers know.
qint64 headerLength(const std::uint8_t *d, qsizetype n) {
    using namespace std::string_view_literals;
    const auto has = [&](qsizetype at, std::string_view mark) {
        return n >= at + static_cast<qsizetype>(mark.size()) &&
               std::memcmp(d + at, mark.data(), mark.size()) == 0;
    };
    const auto little16 = [&](qsizetype at) { return qint64(d[at]) | qint64(d[at + 1]) << 8; };
    const auto little32 = [&](qsizetype at) { return little16(at) | little16(at + 2) << 16; };
    const auto big16 = [&](qsizetype at) { return qint64(d[at]) << 8 | qint64(d[at + 1]); };
    const auto big32 = [&](qsizetype at) { return big16(at) << 16 | big16(at + 2); };

    if (has(0, "\x89PNG\r\n\x1a\n"sv)) // then the IHDR chunk: length 13, type, data, CRC
        return n < 16 || has(8, "\0\0\0\x0dIHDR"sv) ? 33 : kNever;
    if (has(0, "\xFF\xD8\xFF"sv)) { // then the first segment, whole: marker, length, content
        if (n < 6)
            return 6;
        const std::uint8_t marker = d[3];
        const qint64 length = big16(4);
        const bool standalone = marker == 0x00 || marker == 0x01 || marker == 0xFF ||
                                (marker >= 0xD0 && marker <= 0xD9);
        return standalone || length < 2 ? kNever : 4 + length;
    }
    if (has(0, "GIF87a"sv) || has(0, "GIF89a"sv)) // then the logical screen descriptor
        return 13;
    if (has(0, "BM"sv)) { // the file header, then the info header of the size it gives
        if (n < 18)
            return 18;
        const qint64 info = little32(14);
        return info < 12 ? kNever : 14 + info;
    }
    if (has(0, "II*\0"sv) || has(0, "MM\0*"sv)) { // the first directory, where the header says
        if (n < 8)
            return 8;
        const qint64 directory = d[0] == 'I' ? little32(4) : big32(4);
        return directory < 8 ? kNever : directory + 2;
    }
    if (has(0, "\xD7\xCD\xC6\x9A"sv)) { // placeable: its 22 bytes, then a metafile header
        if (n < 26)
            return 40;
        const qint64 type = little16(22);
        return (type == 1 || type == 2) && little16(24) == 9 ? 40 : kNever;
    }
    if (has(0, "\x01\x00\x09\x00"sv) || has(0, "\x02\x00\x09\x00"sv)) // a header of 9 words
        return 18;
    if (has(40, " EMF"sv)) // the header record's fixed part
        return 88;
    return -1;
}

} // namespace

PictureVerdict checkPicture(const char *p, qsizetype n, PictureEnd end) {
    bool checked = false; // metafiles and compressed images; bitmaps have no mark
    std::uint8_t data[kLookAt];
    qsizetype have = 0;
    qint64 total = 0; // data bytes in all
    qint64 needed = -1;
    int high = -1;
    int depth = 0;
    bool closed = false; // the group's "}" is there
    bool enough = false; // the verdict is known, whatever more data comes
    RtfLexer lexer(p, n);
    RtfToken t;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (--depth <= 0) {
                closed = true;
                break;
            }
        } else if (depth != 1) {
            continue; // {\*\picprop}, {\*\blipuid}: not the data
        } else if (t.type == RtfTokenType::Word) {
            checked = checked || t.is("pngblip") || t.is("jpegblip") || t.is("emfblip") ||
                      t.is("wmetafile");
        } else if (t.type == RtfTokenType::Text) {
            for (qsizetype i = 0; i < t.textLength && !enough; ++i) {
                const char c = static_cast<char>(t.text[i] | 0x20);
                const int v = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
                if (v < 0)
                    continue;
                if (high < 0) {
                    high = v;
                    continue;
                }
                if (have < kLookAt) {
                    data[have++] = static_cast<std::uint8_t>(high * 16 + v);
                    if (have == kLookAt)
                        needed = headerLength(data, have);
                }
                high = -1;
                ++total;
                // Enough seen: the rest of the data changes nothing.
                enough = have == kLookAt && (needed < 0 || total >= needed);
            }
            if (enough)
                break;
        }
    }
    const bool complete = closed || end == PictureEnd::Final;
    if (have < kLookAt && !complete)
        return PictureVerdict::Undecided;
    if (!checked)
        return PictureVerdict::Readable;
    if (have == 0) // no data: readers show nothing and go on; none yet: no telling
        return closed ? PictureVerdict::Readable : PictureVerdict::Unreadable;
    if (have < kLookAt)
        needed = headerLength(data, have);
    if (needed < 0)
        return PictureVerdict::Unreadable;
    if (total >= needed)
        return PictureVerdict::Readable;
    return complete ? PictureVerdict::Unreadable : PictureVerdict::Undecided;
}

} // namespace plyndra

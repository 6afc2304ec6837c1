// The picture check: the first bytes of a picture's hex data against the
// marks of the formats readers know.

#include "rtf/PictureCheck.h"

#include "rtf/RtfLexer.h"

#include <cstring>
#include <string_view>

namespace plyndra {

PictureVerdict checkPicture(const char *p, qsizetype n) {
    bool checked = false;             // metafiles and compressed images; bitmaps have no mark
    constexpr qsizetype kEnough = 44; // an EMF header's " EMF" mark ends at 44
    char data[kEnough];
    qsizetype have = 0;
    int high = -1;
    int depth = 0;
    bool complete = false;
    RtfLexer lexer(p, n);
    RtfToken t;
    for (lexer.next(t); t.type != RtfTokenType::End && have < kEnough; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (--depth <= 0) {
                complete = true;
                break;
            }
        } else if (depth != 1) {
            continue; // {\*\picprop}, {\*\blipuid}: not the data
        } else if (t.type == RtfTokenType::Word) {
            checked = checked || t.is("pngblip") || t.is("jpegblip") || t.is("emfblip") ||
                      t.is("wmetafile");
        } else if (t.type == RtfTokenType::Text) {
            for (qsizetype i = 0; i < t.textLength && have < kEnough; ++i) {
                const char c = static_cast<char>(t.text[i] | 0x20);
                const int v = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
                if (v < 0)
                    continue;
                if (high < 0) {
                    high = v;
                } else {
                    data[have++] = static_cast<char>(high * 16 + v);
                    high = -1;
                }
            }
        }
    }
    if (have < kEnough && !complete)
        return PictureVerdict::Undecided;
    if (have == 0)
        return PictureVerdict::Readable; // no data: readers show nothing and go on
    const auto at = [&](qsizetype i, std::string_view mark) {
        return have >= i + static_cast<qsizetype>(mark.size()) &&
               std::memcmp(data + i, mark.data(), mark.size()) == 0;
    };
    if (!checked)
        return PictureVerdict::Readable;
    using namespace std::string_view_literals;
    const bool known = at(0, "\x89PNG"sv) || at(0, "\xFF\xD8\xFF"sv) || at(0, "GIF8"sv) ||
                       at(0, "BM"sv) || at(0, "II*\0"sv) || at(0, "MM\0*"sv) || at(40, " EMF"sv) ||
                       // a placeable metafile, else a memory or disk one's header of 9 words
                       at(0, "\xD7\xCD\xC6\x9A"sv) || at(0, "\x01\x00\x09\x00"sv) ||
                       at(0, "\x02\x00\x09\x00"sv);
    return known ? PictureVerdict::Readable : PictureVerdict::Unreadable;
}

} // namespace plyndra

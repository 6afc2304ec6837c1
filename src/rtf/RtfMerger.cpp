#include "rtf/RtfMerger.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace plyndra {

// ---------------------------------------------------------------------------
// Code-page tables: bytes to Unicode, built once per code page.

class CodePageTable {
public:
    explicit CodePageTable(CodePageId cp) : m_decoder(cp) {
        const bool doubleByte =
            cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361 || cp == 10001;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            const QString text = decode(&byte, 1);
            const bool valid = text.size() == 1 && text[0] != QChar(0xFFFD);
            m_single[static_cast<std::size_t>(b)] = valid ? text[0].unicode() : u'?';
            m_lead[static_cast<std::size_t>(b)] = doubleByte && b >= 0x81 && !valid;
        }
    }

    bool isLead(std::uint8_t b) const { return m_lead[b]; }
    char16_t single(std::uint8_t b) const { return m_single[b]; }

    /// The character of a lead and a trail byte; 0 when they form none.
    char32_t pair(std::uint8_t lead, std::uint8_t trail) {
        auto &row = m_rows[lead];
        if (!row) {
            row = std::make_unique<std::array<char32_t, 256>>();
            for (int t = 0; t < 256; ++t) {
                const char bytes[2] = {static_cast<char>(lead), static_cast<char>(t)};
                const QString text = decode(bytes, 2);
                char32_t c = 0;
                if (text.size() == 1 && text[0] != QChar(0xFFFD))
                    c = text[0].unicode();
                else if (text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
                    c = QChar::surrogateToUcs4(text[0], text[1]);
                (*row)[static_cast<std::size_t>(t)] = c;
            }
        }
        return (*row)[trail];
    }

private:
    /// One decoder for all look-ups: opening a conversion costs far more
    /// than a conversion.
    QString decode(const char *bytes, std::size_t size) {
        QString text;
        m_decoder.decode(std::string_view(bytes, size), text);
        m_decoder.finish(text);
        return text;
    }

    CodePageDecoder m_decoder;
    std::array<char16_t, 256> m_single{};
    std::array<bool, 256> m_lead{};
    std::array<std::unique_ptr<std::array<char32_t, 256>>, 256> m_rows;
};

namespace {

// ---------------------------------------------------------------------------
// What a control word means to the merger.

enum class Ref : std::uint8_t { None, Font, Colour, Style, ListOverride, ListId, ListTemplate };

enum class Action : std::uint8_t {
    None,
    Header,       ///< document-level setting read from the input, not written
    Uc,           ///< \ucN: read, not written (the output keeps \uc1)
    Unicode,      ///< \uN
    Plain,        ///< \plain
    Pard,         ///< \pard
    Break,        ///< ends a paragraph
    Visible,      ///< a character of the text
    DocFormat,    ///< page and document settings: taken from the first RTF input only
    DestHidden,   ///< a destination whose text is not body text
    DestPicture,  ///< picture data: \bin payloads become hex; the picture is a character
    DestObject,   ///< an object or shape: a character of the text, its insides hidden
    DestData,     ///< object data: \bin payloads become hex
    DestVerbatim, ///< list level text: \'hh are numbers, not characters
    Table,        ///< a header table, merged
    Drop,         ///< a header destination left out of the output
};

struct WordInfo {
    Ref ref = Ref::None;
    Action action = Action::None;
};

/// The control words the merger knows, in an open-addressing table: looked up
/// once for every control word of every input.
class WordTable {
public:
    void insert(std::string_view word, WordInfo info) {
        Entry e{};
        std::memcpy(e.name, word.data(), word.size());
        e.length = int(word.size());
        e.head = head(e.name, e.length);
        e.info = info;
        m_entries.push_back(e);
        for (std::size_t k = hash(e.head, e.length);; k = (k + 1) & (kSize - 1)) {
            if (m_slots[k] < 0) {
                m_slots[k] = static_cast<std::int16_t>(m_entries.size() - 1);
                return;
            }
        }
    }
    /// `name` must have 8 readable bytes (a token's name always has).
    Q_ALWAYS_INLINE WordInfo find(const char *name, int length) const {
        const std::uint64_t h = head(name, length);
        for (std::size_t k = hash(h, length);; k = (k + 1) & (kSize - 1)) {
            const int index = m_slots[k];
            if (index < 0)
                return {};
            const Entry &e = m_entries[static_cast<std::size_t>(index)];
            if (e.head == h && e.length == length &&
                (length <= 8 || std::memcmp(e.name + 8, name + 8, std::size_t(length - 8)) == 0))
                return e.info;
        }
    }

private:
    static constexpr std::size_t kSize = 2048; // a power of two, well above the words known
    struct Entry {
        char name[RtfToken::kMaxWordLength + 8];
        int length;
        std::uint64_t head; ///< the first eight bytes of the name, zero after its end
        WordInfo info;
    };
    static std::uint64_t head(const char *name, int length) {
        std::uint64_t v;
        std::memcpy(&v, name, 8);
        if (length < 8)
            v &= (std::uint64_t(1) << (8 * length)) - 1;
        return v;
    }
    static std::size_t hash(std::uint64_t head, int length) {
        const std::uint64_t h = (head ^ std::uint64_t(length)) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h >> 53) & (kSize - 1);
    }
    std::vector<Entry> m_entries;
    std::array<std::int16_t, kSize> m_slots = [] {
        std::array<std::int16_t, kSize> slots{};
        slots.fill(-1);
        return slots;
    }();
};

// Built when the program starts: a function-local table would cost a guard
// check on every look-up.
const WordTable kWords = [] {
    WordTable t;
    auto set = [&t](std::initializer_list<std::string_view> words, Ref ref, Action action) {
        for (auto w : words)
            t.insert(w, WordInfo{ref, action});
    };
    set({"f", "af", "pnf"}, Ref::Font, Action::None);
    set({"cf",      "cb",    "highlight",   "ulc",         "brdrcf",     "chcbpat",    "chcfpat",
         "cbpat",   "cfpat", "clcbpat",     "clcfpat",     "clcbpatraw", "clcfpatraw", "trcbpat",
         "trcfpat", "pncf",  "tscellcbpat", "tscellcfpat", "tsbrdrcf",   "shadcolor"},
        Ref::Colour, Action::None);
    set({"s", "cs", "ds", "ts", "sbasedon", "snext", "slink"}, Ref::Style, Action::None);
    set({"ls"}, Ref::ListOverride, Action::None);
    set({"listid"}, Ref::ListId, Action::None);
    set({"listtemplateid"}, Ref::ListTemplate, Action::None);
    set({"rtf", "ansi", "mac", "pc", "pca", "ansicpg", "deff", "adeff", "deflang", "deflangfe",
         "adeflang", "fromtext", "fromhtml", "stshfdbch", "stshfloch", "stshfhich", "stshfbi"},
        Ref::None, Action::Header);
    set({"uc"}, Ref::None, Action::Uc);
    set({"u"}, Ref::None, Action::Unicode);
    set({"plain"}, Ref::None, Action::Plain);
    set({"pard"}, Ref::None, Action::Pard);
    set({"par", "sect", "row"}, Ref::None, Action::Break);
    set({"tab",       "line",      "page",    "column",  "cell",   "nestcell", "emdash",
         "endash",    "emspace",   "enspace", "qmspace", "bullet", "lquote",   "rquote",
         "ldblquote", "rdblquote", "zwj",     "zwnj",    "zwbo",   "zwnbo",    "chftn",
         "chpgn",     "chdate",    "chtime",  "chdpl",   "chdpa",  "sectnum",  "chatn"},
        Ref::None, Action::Visible);
    set({"paperw",    "paperh",    "psz",        "margl",       "margr",       "margt",
         "margb",     "gutter",    "ogutter",    "rtlgutter",   "facingp",     "margmirror",
         "landscape", "pgnstart",  "deftab",     "viewkind",    "viewscale",   "viewzk",
         "widowctrl", "hyphhotz",  "hyphconsec", "hyphcaps",    "hyphauto",    "ftnbj",
         "ftntj",     "ftnstart",  "ftnrstpg",   "ftnrestart",  "ftnrstcont",  "ftnnar",
         "ftnnalc",   "ftnnauc",   "ftnnrlc",    "ftnnruc",     "aenddoc",     "aendnotes",
         "aftnbj",    "aftntj",    "aftnstart",  "aftnrstcont", "aftnrestart", "aftnnar",
         "aftnnalc",  "aftnnauc",  "aftnnrlc",   "aftnnruc",    "endnotes",    "enddoc",
         "fet",       "linestart", "formshade",  "nouicompat"},
        Ref::None, Action::DocFormat);
    set({"footnote",   "header",     "headerl",   "headerr",   "headerf",    "footer",
         "footerl",    "footerr",    "footerf",   "fldinst",   "annotation", "atnid",
         "atnauthor",  "atndate",    "atnref",    "bkmkstart", "bkmkend",    "xe",
         "tc",         "txe",        "pntext",    "listtext",  "pntxta",     "pntxtb",
         "ftnsep",     "ftnsepc",    "ftncn",     "aftnsep",   "aftnsepc",   "aftncn",
         "sp",         "sn",         "sv",        "shpinst",   "shptxt",     "nonshppict",
         "datafield",  "formfield",  "ffname",    "ffdeftext", "ffformat",   "ffhelptext",
         "ffstattext", "ffentrymcr", "ffexitmcr", "ffl"},
        Ref::None, Action::DestHidden);
    set({"pict"}, Ref::None, Action::DestPicture);
    set({"object", "shp"}, Ref::None, Action::DestObject);
    set({"objdata", "blipuid"}, Ref::None, Action::DestData);
    set({"leveltext", "levelnumbers"}, Ref::None, Action::DestVerbatim);
    set({"fonttbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "defchp", "defpap",
         "upr"},
        Ref::None, Action::Table);
    set({"info", "generator", "rsidtbl", "xmlnstbl", "latentstyles", "themedata",
         "colorschememapping", "datastore", "pgdsctbl", "revtbl", "filetbl", "mmathPr",
         "protusertbl", "userprops", "listpicture", "docvar", "wgrffmtfilter"},
        Ref::None, Action::Drop);
    return t;
}();

Q_ALWAYS_INLINE WordInfo lookup(const RtfToken &t) {
    return kWords.find(t.name, t.nameLength);
}

CodePageId codePageOfCharset(int charset, CodePageId documentCp) {
    switch (charset) {
    case 0: // ANSI: Western, whatever the document's code page
        return 1252;
    case 77:
        return 10000;
    case 78:
        return 10001;
    case 89:
        return 10007;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return documentCp;
    }
}

/// Byte classes of text runs: 0 copied as it is, 1 line end (ignored by RTF
/// readers, copied), 2 needs decoding or escaping, 3 dropped (NUL).
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
    std::array<std::uint8_t, 256> c{};
    for (int b = 0x80; b < 256; ++b)
        c[static_cast<std::size_t>(b)] = 2;
    c['\r'] = 1;
    c['\n'] = 1;
    c[0] = 3;
    return c;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

/// The end of the run of bytes in [p, stop) that are copied as they are
/// (below 128 and not NUL); eight bytes at a time.
const char *plainRunEnd(const char *p, const char *stop) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (stop - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v & kHigh) | ((v - kOnes) & ~v & kHigh))
            break;
        p += 8;
    }
    while (p != stop && kByteClass[static_cast<std::uint8_t>(*p)] < 2)
        ++p;
    return p;
}

/// True when [p, stop) holds nothing but line ends (which RTF readers skip).
bool onlyLineEnds(const char *p, const char *stop) {
    for (; p != stop; ++p)
        if (*p != '\r' && *p != '\n')
            return false;
    return true;
}

// The default character format of text that brings none: Tahoma, 10 pt,
// GB2312 character set.
constexpr char kDefaultFont[] = "{\\f0\\fnil\\fcharset134 Tahoma;}";
constexpr char kDefaultFormat[] = "\\pard\\plain\\fs20";
constexpr char kDefaultCharacters[] = "\\plain\\fs20";

constexpr int kMaxTrackedDepth = 4096;

} // namespace

// ---------------------------------------------------------------------------
// Output buffer with the control-word delimiter rule: after a control word, a
// space goes before anything that could be read as part of it.

/// A growing byte buffer whose appends are inlined: the body passes through
/// it piece by piece.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes &other) { append(other.constData(), other.size()); }
    Bytes &operator=(const Bytes &other) {
        if (this != &other) {
            m_size = 0;
            append(other.constData(), other.size());
        }
        return *this;
    }
    Bytes &operator=(const char *text) {
        m_size = 0;
        return *this += text;
    }

    void append(const char *p, qsizetype n) {
        if (n <= 0)
            return; // memcpy must not see the null buffer of an empty Bytes
        if (m_size + n > m_capacity)
            grow(n);
        std::memcpy(m_data.get() + m_size, p, static_cast<std::size_t>(n));
        m_size += n;
    }
    void append(char c) {
        if (m_size == m_capacity)
            grow(1);
        m_data[static_cast<std::size_t>(m_size++)] = c;
    }
    Bytes &operator+=(const QByteArray &b) {
        append(b.constData(), b.size());
        return *this;
    }
    Bytes &operator+=(const char *text) {
        append(text, static_cast<qsizetype>(std::strlen(text)));
        return *this;
    }

    const char *constData() const { return m_data.get(); }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear() { m_size = 0; }
    void resize(qsizetype size) { m_size = std::min(size, m_size); } // shrinking only
    QByteArray toByteArray() const { return QByteArray(constData(), m_size); }
    operator QByteArray() const { return toByteArray(); }
    QByteArray trimmed() const { return toByteArray().trimmed(); }

private:
    void grow(qsizetype more) {
        const qsizetype capacity = std::max<qsizetype>({m_size + more, m_capacity * 2, 256});
        std::unique_ptr<char[]> data(new char[static_cast<std::size_t>(capacity)]);
        if (m_size > 0)
            std::memcpy(data.get(), m_data.get(), static_cast<std::size_t>(m_size));
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

class Out {
public:
    Bytes bytes;

    /// Input bytes written as they are: kept as a span of the input block and
    /// appended when anything else is written (or flushRun() is called), so a
    /// stretch of unchanged tokens costs one copy. `bareWord`: the span ends
    /// in a control word without its delimiting space.
    void keep(const char *begin, const char *end, bool bareWord) {
        if (begin == end)
            return;
        if (m_runStart && m_runEnd == begin) {
            m_runEnd = end;
            m_runBare = bareWord;
            return;
        }
        flushRun();
        if (m_afterWord && needsDelimiter(*begin))
            bytes.append(' ');
        m_afterWord = false;
        m_runStart = begin;
        m_runEnd = end;
        m_runBare = bareWord;
    }
    void flushRun() {
        if (m_runStart) {
            bytes.append(m_runStart, m_runEnd - m_runStart);
            m_runStart = nullptr;
            m_afterWord = m_runBare;
        }
    }
    /// Input bytes copied now (for buffers that outlive the read block).
    void span(const char *begin, const char *end, bool bareWord) {
        if (begin == end)
            return;
        flushRun();
        if (m_afterWord && needsDelimiter(*begin))
            bytes.append(' ');
        bytes.append(begin, end - begin);
        m_afterWord = bareWord;
    }
    /// Control words written out already (a suffix of them, or nothing).
    void words(const QByteArray &text) {
        flushRun();
        if (text.isEmpty())
            return;
        bytes += text;
        m_afterWord = true;
    }

    void raw(const char *p, qsizetype n) {
        if (n <= 0)
            return;
        flushRun();
        if (m_afterWord) {
            if (needsDelimiter(p[0]))
                bytes.append(' ');
            m_afterWord = false;
        }
        bytes.append(p, n);
    }
    void raw(char c) { raw(&c, 1); }
    void raw(std::string_view s) { raw(s.data(), static_cast<qsizetype>(s.size())); }
    void bytesOf(const QByteArray &b) { raw(b.constData(), b.size()); }

    /// A control word with an optional parameter.
    void word(std::string_view name, bool hasParam = false, std::int32_t param = 0) {
        char buf[RtfToken::kMaxWordLength + 16];
        buf[0] = '\\';
        std::memcpy(buf + 1, name.data(), name.size());
        char *end = buf + 1 + name.size();
        if (hasParam)
            end = std::to_chars(end, buf + sizeof buf, param).ptr;
        flushRun();
        m_afterWord = false;
        bytes.append(buf, end - buf);
        m_afterWord = true;
    }
    void symbol(char c) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return; // a backslash before a non-ASCII byte means nothing; the output stays 7-bit
        const char s[2] = {'\\', c};
        flushRun();
        m_afterWord = false;
        bytes.append(s, 2);
    }
    void hex(std::uint8_t b) {
        const char s[4] = {'\\', '\'', kHexDigits[b >> 4], kHexDigits[b & 15]};
        flushRun();
        m_afterWord = false;
        bytes.append(s, 4);
    }
    /// One Unicode character as text: ASCII as itself (escaped where RTF needs
    /// it), anything else as \uN with '?' for readers without Unicode.
    void character(char32_t c) {
        if (c >= 0x20 && c < 0x80) {
            if (c == '\\' || c == '{' || c == '}')
                symbol(static_cast<char>(c));
            else
                raw(static_cast<char>(c));
            return;
        }
        if (c == '\t') {
            word("tab");
            return;
        }
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            unicodeUnit(static_cast<char16_t>(0xD800 + (v >> 10)));
            unicodeUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
            return;
        }
        unicodeUnit(static_cast<char16_t>(c));
    }
    void unicodeUnit(char16_t unit) {
        char buf[16] = {'\\', 'u'};
        char *end =
            std::to_chars(buf + 2, buf + sizeof buf - 1, static_cast<std::int16_t>(unit)).ptr;
        *end++ = '?';
        flushRun();
        m_afterWord = false;
        bytes.append(buf, end - buf);
    }
    void clearWordState() {
        flushRun();
        m_afterWord = false;
    }

private:
    static bool needsDelimiter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-';
    }

    bool m_afterWord = false;
    const char *m_runStart = nullptr;
    const char *m_runEnd = nullptr;
    bool m_runBare = false;
};

// ---------------------------------------------------------------------------

struct RtfMerger::Input {
    struct Font {
        std::int32_t mapped = 0;
        CodePageTable *table = nullptr;
        bool symbol = false;
    };

    std::unordered_map<std::int32_t, Font> fonts;
    std::unordered_map<std::int32_t, std::int32_t> colours;
    std::shared_ptr<const std::unordered_map<std::int32_t, std::int32_t>> styles;
    std::unordered_map<std::int32_t, std::int32_t> lists;
    std::unordered_map<std::int32_t, std::int32_t> overrides;
    std::int32_t deff = 0;
    CodePageId documentCp = 1252;
    bool first = false;
    bool facing = false; ///< \facingp: left and right pages have headers of their own
    Font defaultFont;
    Font missingFont;
    QByteArray resetSuffix; ///< after every \plain: the input's default font and character format
    QByteArray pardSuffix;  ///< after every \pard: the input's normal style and paragraph format

    const Font &font(std::int32_t number) const {
        const auto it = fonts.find(number);
        return it == fonts.end() ? missingFont : it->second;
    }
};

/// The entries of a table group held as bytes: each child group at the
/// table's top level, as bytes, with the number of the first word `key`
/// found at the entry's top level (numbered false when none).
struct Entry {
    QByteArray bytes;
    QByteArray name; ///< text at the entry's top level (with splitNames)
    std::int32_t number = 0;
    bool numbered = false;
};

/// What the data of a picture group, as written (data in hex digits), says
/// about whether readers can make it out as a picture: 1 they can (or it is
/// of a kind not checked), 0 they cannot, -1 not known yet (the group is not
/// complete and too little of its data is there). Readers refuse a whole
/// document over one picture whose data is of no format they know. They
/// tell the format by the data, so any known mark will do, not only that of
/// the kind the picture names.
int pictureVerdict(const char *p, qsizetype n) {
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
        return -1;
    if (have == 0)
        return 1; // no data: readers show nothing and go on
    const auto at = [&](qsizetype i, std::string_view mark) {
        return have >= i + static_cast<qsizetype>(mark.size()) &&
               std::memcmp(data + i, mark.data(), mark.size()) == 0;
    };
    if (!checked)
        return 1;
    using namespace std::string_view_literals;
    return at(0, "\x89PNG"sv) || at(0, "\xFF\xD8\xFF"sv) || at(0, "GIF8"sv) || at(0, "BM"sv) ||
           at(0, "II*\0"sv) || at(0, "MM\0*"sv) || at(40, " EMF"sv) ||
           // a placeable metafile, else a memory or disk one's header of 9 words
           at(0, "\xD7\xCD\xC6\x9A"sv) || at(0, "\x01\x00\x09\x00"sv) ||
           at(0, "\x02\x00\x09\x00"sv);
}

struct RtfMerger::Context {
    explicit Context(ByteSink sink, qsizetype block) : body(std::move(sink)), blockSize(block) {
        fontTable = kDefaultFont;
        fontKeys.insert(QByteArray("\\fnil\\fcharset134 Tahoma;"), 0);
    }

    ByteSink body;
    qsizetype blockSize;
    Out out;

    QByteArray fontTable;
    QHash<QByteArray, std::int32_t> fontKeys;
    std::int32_t fontCount = 1;
    QByteArray colourTable;
    QHash<QByteArray, std::int32_t> colourKeys;
    std::int32_t colourCount = 1;
    QByteArray styleTable;
    QHash<QByteArray, std::shared_ptr<const std::unordered_map<std::int32_t, std::int32_t>>>
        styleSheets;
    std::int32_t styleCount = 1;
    QByteArray listTable;
    std::int32_t listCount = 1;
    std::int32_t templateCount = 1;
    QByteArray overrideTable;
    std::int32_t overrideCount = 1;

    std::unordered_map<CodePageId, std::unique_ptr<CodePageTable>> codePages;
    bool pieceOpen = false;
    bool seenRtf = false;
    /// Facing pages asked for by an input after the first (whose settings are
    /// written in its body), and whether an input without them has a header
    /// or footer for all pages, which facing pages would show on right pages only.
    bool laterFacing = false;
    bool allPagesHeader = false;

    QSet<QByteArray> styleNames;         ///< lower-cased
    QHash<QByteArray, int> styleNumbers; ///< lower-cased name: where its next number is sought

    /// What inputs with the same font, colour (and list-free style) tables share.
    struct SharedMaps {
        std::unordered_map<std::int32_t, Input::Font> fonts;
        std::unordered_map<std::int32_t, std::int32_t> colours;
        std::shared_ptr<const std::unordered_map<std::int32_t, std::int32_t>> styles;
    };
    QHash<QByteArray, std::shared_ptr<const SharedMaps>> sharedMaps;
    /// List and list-override tables read into entries, by their bytes.
    QHash<QByteArray, std::shared_ptr<const std::vector<Entry>>> listEntries;

    /// Style names are unique in the output: readers match styles by name, so
    /// two inputs' "Heading 1" must not become one style. "Normal" is always
    /// renamed, since readers make the style of that name the default of every
    /// paragraph that names no style.
    QByteArray uniqueStyleName(const QByteArray &written) {
        QByteArray name = written.trimmed();
        while (name.endsWith(';'))
            name.chop(1);
        name = name.trimmed();
        // Numbers below the one last given to this name are all taken: the
        // search goes on from there, not from 2 for every input again.
        int &next = styleNumbers[name.toLower()];
        QByteArray unique = name;
        int n = 2;
        if (next > 0) {
            n = next;
            unique = name + ' ' + QByteArray::number(n++);
        }
        for (; styleNames.contains(unique.toLower()) || unique.toLower() == "normal" ||
               unique.isEmpty();
             ++n)
            unique = name + ' ' + QByteArray::number(n);
        next = n;
        styleNames.insert(unique.toLower());
        return unique + ';';
    }

    std::int32_t unnamed = -1;
    std::int32_t unnamedFont() {
        if (unnamed < 0) {
            unnamed = fontCount++;
            fontTable += "{\\f" + QByteArray::number(unnamed) + "\\fnil ;}";
        }
        return unnamed;
    }

    std::vector<char> readBlock = std::vector<char>(std::size_t(1) << 20); ///< for every input
    std::unordered_map<CodePageId, bool> supported; ///< asked once per code page: it is slow

    bool isSupported(CodePageId cp) {
        const auto it = supported.find(cp);
        if (it != supported.end())
            return it->second;
        return supported[cp] = isCodePageSupported(cp);
    }

    CodePageTable *table(CodePageId cp) {
        if (!isSupported(cp))
            cp = 1252;
        auto &slot = codePages[cp];
        if (!slot)
            slot = std::make_unique<CodePageTable>(cp);
        return slot.get();
    }

    void flushIfFull() {
        if (out.bytes.size() >= blockSize)
            flush();
    }
    void flush() {
        if (pictureAt >= 0)
            judgePicture(false);
        const qsizetype n = pictureAt >= 0 ? pictureAt : out.bytes.size();
        if (n > 0)
            body(out.bytes.constData(), n);
        if (pictureAt >= 0) {
            if (n > 0)
                replace(0, n, {});
            pictureAt = 0;
        } else {
            out.bytes.resize(0);
        }
    }

    /// A picture group being written starts at this offset of `out`: kept
    /// back from the output until its data shows whether it can be read. One
    /// that cannot is put in a {\nonshppict} group (for readers without
    /// shapes: present ones skip it), so that it costs the document nothing.
    qsizetype pictureAt = -1;
    /// Puts `text` in place of `count` bytes of `out` at `at`.
    void replace(qsizetype at, qsizetype count, std::string_view text) {
        Bytes spliced;
        spliced.append(out.bytes.constData(), at);
        spliced.append(text.data(), static_cast<qsizetype>(text.size()));
        spliced.append(out.bytes.constData() + at + count, out.bytes.size() - at - count);
        out.bytes = spliced;
    }
    bool pictureWrapped = false; ///< its group is to be closed with one more "}"
    qsizetype pictureLooked = 0; ///< how much of it was there when last looked at
    void judgePicture(bool complete) {
        const qsizetype held = out.bytes.size() - pictureAt;
        if (!complete && held < 2 * pictureLooked)
            return; // looked at again only when it has doubled: linear time in all
        pictureLooked = held;
        const int verdict =
            pictureVerdict(out.bytes.constData() + pictureAt, out.bytes.size() - pictureAt);
        if (verdict < 0 && !complete)
            return;
        if (verdict == 0) {
            replace(pictureAt, 0, "{\\nonshppict");
            pictureWrapped = true;
        }
        pictureAt = -1;
    }
    void closePiece() {
        if (pieceOpen) {
            out.clearWordState();
            out.raw("}\r\n");
            pieceOpen = false;
        }
    }
};

namespace {

using Input = RtfMerger::Input;
using Context = RtfMerger::Context;

/// Writes a token as it is (tables kept for later, entries of tables): words
/// as words, text with bytes above 127 as \'hh, \bin payloads dropped.
void copyToken(Out &out, const RtfToken &t, RtfLexer &lexer) {
    switch (t.type) {
    case RtfTokenType::GroupOpen:
        out.clearWordState();
        out.raw('{');
        break;
    case RtfTokenType::GroupClose:
        out.clearWordState();
        out.raw('}');
        break;
    case RtfTokenType::Word:
        out.word(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)), t.hasParam,
                 t.param);
        break;
    case RtfTokenType::Symbol:
        if (t.hex == '\r' || t.hex == '\n')
            out.word("par");
        else if (t.hex > 0x20 && t.hex < 0x7F && t.hex != '\'')
            out.symbol(static_cast<char>(t.hex));
        break;
    case RtfTokenType::Hex:
        out.hex(t.hex);
        break;
    case RtfTokenType::Text: {
        const char *p = t.text;
        const char *end = p + t.textLength;
        while (p != end) {
            const char *run = plainRunEnd(p, end);
            out.raw(p, run - p);
            if (run == end)
                break;
            const auto b = static_cast<std::uint8_t>(*run);
            if (b >= 0x80)
                out.hex(b);
            p = run + 1;
        }
        break;
    }
    case RtfTokenType::Binary:
        lexer.readBinary(t.param, [](const char *, qsizetype) {});
        break;
    case RtfTokenType::End:
        break;
    }
}

/// Writes table content (held as bytes) with every reference renumbered for
/// `input`. `styles` maps style numbers (null: kept as they are).
class TableWriter {
public:
    TableWriter(Context &ctx, Input &input) : m_ctx(ctx), m_input(input) {}

    const std::unordered_map<std::int32_t, std::int32_t> *styles = nullptr;
    bool freshTemplates = false;
    bool dropBlanks = false;

    /// `raw` is what copyToken() wrote (table entries, default formats).
    void write(Out &out, const QByteArray &raw) {
        RtfLexer lexer(raw.constData(), raw.size());
        RtfToken t;
        int depth = 0;
        int textDepth = 0; // depth of a level text or a name, where blanks count
        for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
            if (t.type == RtfTokenType::GroupOpen) {
                ++depth;
            } else if (t.type == RtfTokenType::GroupClose) {
                if (depth-- == textDepth)
                    textDepth = 0;
            } else if (t.is("leveltext") || t.is("levelnumbers") || t.is("listname")) {
                textDepth = depth;
            } else if (dropBlanks && t.type == RtfTokenType::Text && !textDepth &&
                       std::all_of(t.text, t.text + t.textLength, [](char c) {
                           return c == ' ' || c == '\t' || c == '\r' || c == '\n';
                       })) {
                // Layout blanks between the words of a list: some readers take
                // them for text of the document.
                continue;
            }
            if (t.type == RtfTokenType::Word && t.hasParam) {
                const WordInfo info = lookup(t);
                if (info.ref != Ref::None) {
                    std::int32_t value = t.param;
                    if (!map(info.ref, value))
                        continue;
                    out.word(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)), true,
                             value);
                    continue;
                }
            }
            // The bytes were written by copyToken() already, so a token kept
            // as it is reads as copyToken() would write it again.
            if (t.inBlock && t.type != RtfTokenType::Binary && t.type != RtfTokenType::Symbol)
                out.keep(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
            else
                copyToken(out, t, lexer);
        }
        out.flushRun(); // the spans point into `raw`
    }

    /// Renumbers `value` for a reference of kind `ref`; false drops the word.
    bool map(Ref ref, std::int32_t &value) {
        switch (ref) {
        case Ref::Font:
            value = m_input.font(value).mapped;
            return true;
        case Ref::Colour: {
            const auto it = m_input.colours.find(value);
            value = it == m_input.colours.end() ? 0 : it->second;
            return true;
        }
        case Ref::Style: {
            if (!styles)
                return true;
            const auto it = styles->find(value);
            if (it == styles->end())
                return false;
            value = it->second;
            return true;
        }
        case Ref::ListOverride: {
            const auto it = m_input.overrides.find(value);
            if (it == m_input.overrides.end())
                return false;
            value = it->second;
            return true;
        }
        case Ref::ListId: {
            const auto it = m_input.lists.find(value);
            if (it != m_input.lists.end())
                value = it->second;
            return true;
        }
        case Ref::ListTemplate:
            if (freshTemplates)
                value = m_ctx.templateCount++;
            return true;
        case Ref::None:
            break;
        }
        return true;
    }

private:
    Context &m_ctx;
    Input &m_input;
};

std::vector<Entry> groupEntries(const QByteArray &raw, std::initializer_list<const char *> keys,
                                bool splitNames = false) {
    std::vector<Entry> entries;
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    Out out;
    Out name;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            if (depth == 2) {
                entries.emplace_back();
                out.bytes.clear();
                out.clearWordState();
                name.bytes.clear();
                name.clearWordState();
                continue;
            }
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth == 2) {
                entries.back().bytes = out.bytes;
                entries.back().name = name.bytes;
                --depth;
                continue;
            }
            if (--depth <= 0)
                break;
        }
        if (depth < 2)
            continue;
        if (depth == 2 && t.type == RtfTokenType::Word && t.hasParam && !entries.back().numbered) {
            for (const char *key : keys) {
                if (t.isWord(key)) {
                    entries.back().number = t.param;
                    entries.back().numbered = true;
                }
            }
        }
        if (splitNames && depth == 2 &&
            (t.type == RtfTokenType::Text || t.type == RtfTokenType::Hex)) {
            copyToken(name, t, lexer);
            continue;
        }
        copyToken(out, t, lexer);
    }
    if (depth >= 2 && !entries.empty()) { // truncated table: keep what is there
        entries.back().bytes = out.bytes;
        entries.back().name = name.bytes;
    }
    return entries;
}

void mergeFonts(Context &ctx, Input &input, const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    int entryDepth = 0; // 2 for {\fN ...;}, 1 for \fN ...; directly in the table
    Out out;
    std::int32_t number = 0;
    bool numbered = false;
    int charset = -1;
    int cpg = -1;

    auto finish = [&] {
        if (numbered) {
            QByteArray key = out.bytes.trimmed();
            if (!key.endsWith(';'))
                key.append(';');
            auto it = ctx.fontKeys.find(key);
            std::int32_t mapped;
            if (it == ctx.fontKeys.end()) {
                mapped = ctx.fontCount++;
                ctx.fontKeys.insert(key, mapped);
                Out entry;
                entry.word("f", true, mapped);
                entry.bytesOf(key); // a space first when the name follows the number
                ctx.fontTable += "{" + entry.bytes.toByteArray() + "}";
            } else {
                mapped = it.value();
            }
            Input::Font font;
            font.mapped = mapped;
            font.symbol = charset == 2;
            CodePageId cp = codePageOfCharset(charset, input.documentCp);
            if (cpg > 0 && ctx.isSupported(cpg))
                cp = cpg;
            font.table = ctx.table(cp);
            input.fonts.insert_or_assign(number, font);
        }
        out.bytes.clear();
        out.clearWordState();
        numbered = false;
        charset = -1;
        cpg = -1;
        entryDepth = 0;
    };

    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            if (depth == 2 && entryDepth == 0) {
                entryDepth = 2;
                continue;
            }
        } else if (t.type == RtfTokenType::GroupClose) {
            if (depth == 2 && entryDepth == 2) {
                finish();
                --depth;
                continue;
            }
            if (--depth <= 0)
                break;
        }
        if (depth == 1 && t.type == RtfTokenType::Word && t.is("fonttbl"))
            continue;
        if (depth == 1 && entryDepth == 0 && t.type == RtfTokenType::Word && t.is("f") &&
            t.hasParam)
            entryDepth = 1;
        if (entryDepth == 0)
            continue;
        if (depth == entryDepth && t.type == RtfTokenType::Word && t.hasParam) {
            if (t.is("f") && !numbered) {
                number = t.param;
                numbered = true;
                continue;
            }
            if (t.is("fcharset"))
                charset = t.param;
            else if (t.is("cpg"))
                cpg = t.param;
        }
        if (entryDepth == 1 && depth == 1 && t.type == RtfTokenType::Text) {
            // Entries straight in the table end at their ';'.
            const char *semi = static_cast<const char *>(
                std::memchr(t.text, ';', static_cast<std::size_t>(t.textLength)));
            if (semi) {
                RtfToken part = t;
                part.textLength = semi - t.text + 1;
                copyToken(out, part, lexer);
                finish();
                continue;
            }
        }
        copyToken(out, t, lexer);
    }
    if (entryDepth != 0)
        finish();
}

void mergeColours(Context &ctx, Input &input, const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    Out out;
    std::int32_t index = 0;
    auto finish = [&] {
        const QByteArray key = out.bytes.trimmed();
        if (key.isEmpty()) {
            input.colours[index] = 0;
        } else {
            auto it = ctx.colourKeys.find(key);
            std::int32_t mapped;
            if (it == ctx.colourKeys.end()) {
                mapped = ctx.colourCount++;
                ctx.colourKeys.insert(key, mapped);
                ctx.colourTable += key + ";";
            } else {
                mapped = it.value();
            }
            input.colours[index] = mapped;
        }
        ++index;
        out.bytes.clear();
        out.clearWordState();
    };
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            if (depth == 1)
                continue;
        } else if (t.type == RtfTokenType::GroupClose) {
            if (--depth <= 0)
                break;
        }
        if (depth == 1 && t.type == RtfTokenType::Word && t.is("colortbl"))
            continue;
        if (depth == 1 && t.type == RtfTokenType::Text) {
            RtfToken part = t;
            const char *p = t.text;
            const char *end = t.text + t.textLength;
            while (p < end) {
                const char *semi = static_cast<const char *>(
                    std::memchr(p, ';', static_cast<std::size_t>(end - p)));
                part.text = p;
                part.textLength = (semi ? semi : end) - p;
                copyToken(out, part, lexer);
                if (!semi)
                    break;
                finish();
                p = semi + 1;
            }
            continue;
        }
        copyToken(out, t, lexer);
    }
    if (!out.bytes.trimmed().isEmpty())
        finish();
}

/// The entries of a list or list-override table, read once for all inputs
/// that have the same table.
std::shared_ptr<const std::vector<Entry>> listEntries(Context &ctx, const QByteArray &raw,
                                                      const char *key) {
    auto &slot = ctx.listEntries[raw + '\x01' + key];
    if (!slot)
        slot = std::make_shared<const std::vector<Entry>>(groupEntries(raw, {key}));
    return slot;
}

void mergeLists(Context &ctx, Input &input, const QByteArray &raw) {
    const auto read = listEntries(ctx, raw, "listid");
    const std::vector<Entry> &entries = *read;
    for (const Entry &e : entries)
        if (e.numbered && !input.lists.count(e.number))
            input.lists[e.number] = ctx.listCount++;
    TableWriter writer(ctx, input);
    writer.freshTemplates = true;
    writer.dropBlanks = true;
    for (const Entry &e : entries) {
        if (!e.bytes.startsWith("\\list") || e.bytes.startsWith("\\listpicture"))
            continue;
        Out out;
        out.raw('{');
        writer.write(out, e.bytes);
        out.clearWordState();
        out.raw("}\r\n");
        ctx.listTable += out.bytes;
    }
}

void mergeOverrides(Context &ctx, Input &input, const QByteArray &raw) {
    const auto read = listEntries(ctx, raw, "ls");
    const std::vector<Entry> &entries = *read;
    for (const Entry &e : entries)
        if (e.numbered && !input.overrides.count(e.number))
            input.overrides[e.number] = ctx.overrideCount++;
    TableWriter writer(ctx, input);
    writer.dropBlanks = true;
    for (const Entry &e : entries) {
        if (!e.numbered)
            continue;
        Out out;
        out.raw('{');
        writer.write(out, e.bytes);
        out.clearWordState();
        out.raw("}\r\n");
        ctx.overrideTable += out.bytes;
    }
}

void mergeStyles(Context &ctx, Input &input, const QByteArray &raw) {
    std::vector<Entry> entries = groupEntries(raw, {"s", "cs", "ds", "ts"}, true);
    TableWriter writer(ctx, input);
    // The style sheet as it would read with its own numbers: an input whose
    // sheet reads the same as an earlier one's shares that one's styles.
    Out identity;
    for (const Entry &e : entries) {
        identity.raw('{');
        writer.write(identity, e.bytes);
        identity.clearWordState();
        identity.bytesOf(e.name);
        identity.raw('}');
    }
    if (const auto it = ctx.styleSheets.find(identity.bytes); it != ctx.styleSheets.end()) {
        input.styles = it.value();
        return;
    }
    auto styles = std::make_shared<std::unordered_map<std::int32_t, std::int32_t>>();
    for (const Entry &e : entries)
        if (!styles->count(e.number))
            (*styles)[e.number] = ctx.styleCount++;
    writer.styles = styles.get();
    for (const Entry &e : entries) {
        Out out;
        out.raw('{');
        if (!e.numbered)
            out.word("s", true, styles->at(0));
        writer.write(out, e.bytes);
        out.bytesOf(ctx.uniqueStyleName(e.name));
        out.clearWordState();
        out.raw("}\r\n");
        ctx.styleTable += out.bytes;
    }
    ctx.styleSheets.insert(identity.bytes, styles);
    input.styles = std::move(styles);
}

/// The words of a \*\defpap group (or \*\defchp), renumbered.
QByteArray defaultFormat(Context &ctx, Input &input, const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    Out inner;
    int depth = 0;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen && ++depth == 1)
            continue;
        if (t.type == RtfTokenType::GroupClose && --depth <= 0)
            break;
        if (depth == 1 &&
            (t.is("defchp") || t.is("defpap") || (t.type == RtfTokenType::Symbol && t.hex == '*')))
            continue;
        copyToken(inner, t, lexer);
    }
    Out out;
    TableWriter writer(ctx, input);
    writer.styles = input.styles.get();
    writer.write(out, inner.bytes);
    return out.bytes;
}

/// The font table of a {\upr{\fonttbl ...}{\*\ud{\fonttbl ...}}} group: the
/// last one, which is the Unicode one when there are two.
QByteArray innerFontTable(const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    Out table;
    Out last;
    int depth = 0;
    int tableDepth = 0; // depth of the font table being copied, 0 when none
    bool opened = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            opened = true;
            if (tableDepth)
                copyToken(table, t, lexer);
            continue;
        }
        if (opened && !tableDepth && t.is("fonttbl")) {
            tableDepth = depth;
            table.bytes = "{";
            table.clearWordState();
        }
        opened = false;
        if (tableDepth)
            copyToken(table, t, lexer);
        if (t.type == RtfTokenType::GroupClose) {
            if (depth == tableDepth) {
                last.bytes = table.bytes;
                tableDepth = 0;
            }
            --depth;
        }
    }
    return last.bytes;
}

// ---------------------------------------------------------------------------
// One RTF input, token by token.

struct GroupState {
    enum Kind : std::uint8_t { Body, Hidden, Binary, Verbatim };
    Kind kind = Body;
    bool fresh = false;   ///< no token of the group seen yet (bar \*)
    bool starred = false; ///< the group began with \*
    bool bare = false;    ///< the group's braces are not written
    std::int32_t uc = 1;
    const Input::Font *font = nullptr;
};

class RtfPiece {
public:
    /// `continuing`: the piece goes on in the paragraph the document ends in.
    RtfPiece(Context &ctx, const RtfLexer::ReadFn &read, bool first, bool continuing)
        : m_ctx(ctx), m_out(ctx.out), m_lexer(read, ctx.readBlock), m_continuing(continuing) {
        m_lexer.onBlockChange([this] { m_out.flushRun(); });
        m_input.first = first;
    }

    /// Reads the whole input; returns whether any text or break was written,
    /// and in `endsWithBreak` whether the last was a paragraph break.
    bool run(bool &endsWithBreak);

private:
    void token(RtfToken &t);
    void stream(RtfToken &t);
    void groupAtTop(RtfToken &t);
    void captureGroup(RtfToken &t, QByteArray &into);
    void skipGroup(RtfToken &t);
    void word(RtfToken &t) { word(t, lookup(t)); }
    void word(RtfToken &t, WordInfo info);
    void text(const RtfToken &t);
    void hexByte(std::uint8_t b, const RtfToken *source = nullptr);
    void startPiece();
    void finishTables();
    void markVisible() {
        if (top().kind == GroupState::Body) {
            m_seen = true;
            m_lastBreak = false;
        }
    }
    /// After the "}" of a picture group.
    void endPicture() {
        m_pictureDepth = -1;
        m_out.flushRun();
        if (m_ctx.pictureAt >= 0)
            m_ctx.judgePicture(true);
        if (m_ctx.pictureWrapped) {
            m_ctx.pictureWrapped = false;
            m_out.clearWordState();
            m_out.raw('}');
        }
    }
    void flushLead() {
        if (m_lead >= 0) {
            m_out.character(U'?');
            m_lead = -1;
        }
    }
    GroupState &top() { return m_states.back(); }
    void push() {
        if (m_depth < kMaxTrackedDepth)
            m_states.push_back(m_states.back());
        ++m_depth;
        top().fresh = true;
        top().starred = false;
        top().bare = false;
    }
    void pop() {
        if (m_depth == m_pictureDepth)
            endPicture();
        if (m_depth <= kMaxTrackedDepth && m_states.size() > 1)
            m_states.pop_back();
        --m_depth;
    }
    /// Writes a token as it came.
    void pass(const RtfToken &t) {
        if (t.inBlock)
            m_out.keep(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            copyToken(m_out, t, m_lexer);
    }

    Context &m_ctx;
    Out &m_out;
    RtfLexer m_lexer;
    Input m_input;
    std::vector<GroupState> m_states{GroupState{}};
    std::int64_t m_depth = 1; ///< groups open, the document's own included
    bool m_continuing;
    bool m_started = false;
    bool m_tablesDone = false;
    bool m_done = false;
    bool m_seen = false;
    bool m_lastBreak = false;
    int m_skip = 0;  ///< fallback characters after \uN still to skip
    int m_lead = -1; ///< a lead byte waiting for its trail byte
    CodePageTable *m_leadTable = nullptr;
    Out m_held; ///< words met before the body
    QByteArray m_fonts, m_colours, m_styles, m_lists, m_overrides, m_defchp, m_defpap;
    int m_pictureDepth = -1; ///< the depth of the picture group being written
};

bool RtfPiece::run(bool &endsWithBreak) {
    RtfToken t;
    m_lexer.next(t); // the document's "{"
    while (!m_done) {
        if (m_started) {
            stream(t);
            if (m_done)
                break;
        }
        m_lexer.next(t);
        if (t.type == RtfTokenType::End)
            break;
        token(t);
    }
    m_out.flushRun();
    if (m_started) {
        flushLead();
        m_out.clearWordState();
        for (; m_depth > 1; pop()) { // a truncated input: close what it left open
            if (!top().bare)         // as a "}" would: a {\bin} group has no braces
                m_out.raw('}');
        }
        m_ctx.pieceOpen = true;
    }
    endsWithBreak = m_lastBreak;
    return m_seen;
}

void RtfPiece::token(RtfToken &t) {
    switch (t.type) {
    case RtfTokenType::GroupOpen:
        if (m_depth == 1) {
            groupAtTop(t);
            return;
        }
        startPiece();
        flushLead();
        m_skip = 0;
        top().fresh = false;
        if (top().kind == GroupState::Binary) {
            // Picture data in a group of its own ({\bin...}): the hex that
            // replaces it must stand in the picture itself to be read.
            RtfToken inner;
            m_lexer.next(inner);
            push();
            if (inner.type == RtfTokenType::Binary) {
                top().bare = true;
            } else {
                m_out.clearWordState();
                m_out.raw('{');
            }
            token(inner);
            return;
        }
        pass(t);
        push();
        return;
    case RtfTokenType::GroupClose:
        if (m_depth == 1) {
            m_done = true;
            return;
        }
        startPiece();
        flushLead();
        m_skip = 0;
        if (!top().bare)
            pass(t);
        pop();
        return;
    case RtfTokenType::Word:
        word(t);
        return;
    case RtfTokenType::Symbol: {
        const char c = static_cast<char>(t.hex);
        if (t.hex < 0x20 ? c != '\r' && c != '\n' : t.hex >= 0x7F || c == '\'')
            return; // no control symbol: nothing to keep
        if (c == '\r' || c == '\n') {
            if (!m_started && m_depth == 1)
                return;
            t.type = RtfTokenType::Word;
            static const char kPar[RtfToken::kMaxWordLength + 1] =
                "par"; // names are read 8 bytes at a time
            t.name = kPar;
            t.nameLength = 3;
            t.hasParam = false;
            word(t);
            return;
        }
        startPiece();
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        flushLead();
        if (c == '*') {
            top().starred = top().fresh;
            pass(t);
            return;
        }
        top().fresh = false;
        pass(t);
        if (c == '~' || c == '_' || c == '{' || c == '}' || c == '\\')
            markVisible();
        return;
    }
    case RtfTokenType::Hex:
        startPiece();
        top().fresh = false;
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        hexByte(t.hex, &t);
        return;
    case RtfTokenType::Text:
        if (!m_started && m_depth == 1) {
            bool onlyBreaks = true;
            for (qsizetype i = 0; i < t.textLength && onlyBreaks; ++i)
                onlyBreaks = t.text[i] == '\r' || t.text[i] == '\n';
            if (onlyBreaks)
                return;
        }
        startPiece();
        text(t);
        return;
    case RtfTokenType::Binary: {
        startPiece();
        top().fresh = false;
        flushLead();
        if (m_skip > 0) {
            --m_skip;
            m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
            return;
        }
        if (top().kind != GroupState::Binary) {
            m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
            return;
        }
        m_out.raw("\r\n"); // ends a control word before the data
        Out &out = m_out;
        m_lexer.readBinary(t.param, [&out](const char *p, qsizetype n) {
            std::vector<char> hex(static_cast<std::size_t>(n) * 2);
            for (qsizetype i = 0; i < n; ++i) {
                const auto b = static_cast<std::uint8_t>(p[i]);
                hex[static_cast<std::size_t>(2 * i)] = kHexDigits[b >> 4];
                hex[static_cast<std::size_t>(2 * i + 1)] = kHexDigits[b & 15];
            }
            out.bytes.append(hex.data(), static_cast<qsizetype>(hex.size()));
        });
        m_out.raw("\r\n");
        m_ctx.flushIfFull();
        return;
    }
    case RtfTokenType::End:
        return;
    }
}

/// The end of the run in [p, stop) that token() would write as it is: bytes
/// below 128 other than NUL, backslash and braces; eight bytes at a time.
const char *quietTextEnd(const char *p, const char *stop) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    auto zeroIn = [](std::uint64_t x) { return (x - kOnes) & ~x; };
    while (stop - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if ((v | zeroIn(v) | zeroIn(v ^ (kOnes * '\\')) | zeroIn(v ^ (kOnes * '{')) |
             zeroIn(v ^ (kOnes * '}'))) &
            kHigh)
            break;
        p += 8;
    }
    while (p != stop && kByteClass[static_cast<std::uint8_t>(*p)] < 2 && *p != '\\' && *p != '{' &&
           *p != '}')
        ++p;
    return p;
}

void RtfPiece::stream(RtfToken &t) {
    // The common tokens of the body read straight from the block: words
    // written as they are, braces, control symbols, ASCII text and \'hh kept
    // as they are make one span of the output; words that are renumbered or
    // act, and bytes that are decoded, are handed on as token() would. What
    // is left (the document's own braces, \bin, a lead byte waiting for its
    // trail byte, skipped fallback text) goes back to token().
    const char *p = m_lexer.cursor();
    const char *limit = m_lexer.limit();
    if (limit - p < RtfLexer::kWordRoom)
        return;
    const char *stop = limit - RtfLexer::kWordRoom;
    const char *span = p;
    bool bare = false;
    while (p < stop) {
        const char c = *p;
        if (c == '\\') {
            const char n = p[1];
            if ((n | 0x20) >= 'a' && (n | 0x20) <= 'z') {
                const char *after = RtfLexer::wordAt(p + 1, t);
                if (!after || t.type != RtfTokenType::Word)
                    break;
                const WordInfo info = lookup(t);
                if (m_skip == 0 && m_lead < 0 && info.action == Action::None &&
                    (info.ref == Ref::None || !t.hasParam)) {
                    GroupState &state = top();
                    if (state.fresh) {
                        state.fresh = false;
                        if (state.starred && state.kind == GroupState::Body)
                            state.kind = GroupState::Hidden;
                    }
                    p = after;
                    bare = after[-1] != ' ';
                    continue;
                }
                m_out.keep(span, p, bare);
                t.start = p;
                t.end = after;
                t.inBlock = true;
                m_lexer.advanceTo(after);
                word(t, info);
                if (m_lexer.cursor() != after)
                    return;
                p = span = after;
                bare = false;
                continue;
            }
            if (n == '\'') {
                const int high = hexDigit(p[2]);
                const int low = hexDigit(p[3]);
                if (high < 0 || low < 0)
                    break;
                const auto b = static_cast<std::uint8_t>(high * 16 + low);
                GroupState &state = top();
                state.fresh = false;
                if (m_skip > 0 || m_lead >= 0) { // a fallback character, or a trail byte
                    m_out.keep(span, p, bare);
                    p += 4;
                    span = p;
                    bare = false;
                    if (m_skip > 0)
                        --m_skip;
                    else
                        hexByte(b);
                    continue;
                }
                if (state.kind == GroupState::Verbatim || state.kind == GroupState::Binary ||
                    (state.font && state.font->symbol) || b < 0x80) {
                    if (state.kind != GroupState::Verbatim)
                        markVisible();
                    p += 4;
                    bare = false;
                    continue;
                }
                m_out.keep(span, p, bare);
                p += 4;
                span = p;
                bare = false;
                hexByte(b);
                continue;
            }
            if (m_skip > 0 || m_lead >= 0 || n < 0x20 || n >= 0x7F)
                break; // line ends are paragraphs; other controls are dropped
            GroupState &state = top();
            if (n == '*') {
                state.starred = state.fresh;
            } else {
                state.fresh = false;
                if (n == '~' || n == '_' || n == '{' || n == '}' || n == '\\')
                    markVisible();
            }
            p += 2;
            bare = false;
            continue;
        }
        if (c == '{') {
            if (m_lead >= 0 || top().kind == GroupState::Binary)
                break;
            if (m_depth == 1) {
                // A group right in the document is body unless it is a header
                // table or destination (see groupAtTop()): text, or a word
                // that names none.
                const char n = p[1];
                if (n == '{' || n == '}' || limit - (p + 2) < RtfLexer::kWordRoom)
                    break;
                if (n == '\\') {
                    if (!((p[2] | 0x20) >= 'a' && (p[2] | 0x20) <= 'z') ||
                        !RtfLexer::wordAt(p + 2, t) || t.type != RtfTokenType::Word)
                        break;
                    const Action action = lookup(t).action;
                    if (action == Action::Table || action == Action::Drop || t.is("ftnsep"))
                        break;
                }
            }
            m_skip = 0;
            top().fresh = false;
            push();
            ++p;
            bare = false;
            continue;
        }
        if (c == '}') {
            if (m_depth == 1 || m_lead >= 0 || top().bare)
                break;
            m_skip = 0;
            pop();
            ++p;
            bare = false;
            continue;
        }
        if (m_skip > 0 || m_lead >= 0) {
            // Fallback text of a \uN, or the trail byte of a character
            // (line ends between are no characters).
            m_out.keep(span, p, bare);
            const auto b = static_cast<std::uint8_t>(*p++);
            span = p;
            bare = false;
            if (b == '\r' || b == '\n')
                continue;
            if (m_skip > 0)
                --m_skip;
            else
                hexByte(b);
            continue;
        }
        const char *end = quietTextEnd(p, stop);
        if (end != p) {
            top().fresh = false;
            if (top().kind == GroupState::Body && !onlyLineEnds(p, end))
                markVisible();
            p = end;
            bare = false;
            continue;
        }
        // A byte to decode, or a NUL to drop.
        m_out.keep(span, p, bare);
        const auto b = static_cast<std::uint8_t>(*p++);
        span = p;
        bare = false;
        if (b != 0) {
            top().fresh = false;
            hexByte(b);
        }
    }
    m_out.keep(span, p, bare);
    m_lexer.advanceTo(p);
    m_ctx.flushIfFull();
}

void RtfPiece::groupAtTop(RtfToken &t) {
    // A group right in the document: a header table, a header destination to
    // leave out, or body.
    RtfToken second;
    m_lexer.next(second);
    RtfToken third;
    bool haveThird = false;
    const RtfToken *name = &second;
    if (second.type == RtfTokenType::Symbol && second.hex == '*') {
        const std::uint64_t moves = m_lexer.moves();
        m_lexer.next(third);
        if (m_lexer.moves() != moves)
            second.inBlock = false;
        haveThird = true;
        name = &third;
    }
    if (name->type == RtfTokenType::Word) {
        const WordInfo info = lookup(*name);
        if (info.action == Action::Table) {
            QByteArray raw("{");
            if (haveThird)
                raw += "\\*";
            Out head;
            head.word(std::string_view(name->name, static_cast<std::size_t>(name->nameLength)),
                      name->hasParam, name->param);
            raw += head.bytes + ' ';
            QByteArray *slot = name->is("fonttbl") || name->is("upr") ? &m_fonts
                               : name->is("colortbl")                 ? &m_colours
                               : name->is("stylesheet")               ? &m_styles
                               : name->is("listtable")                ? &m_lists
                               : name->is("listoverridetable")        ? &m_overrides
                               : name->is("defchp")                   ? &m_defchp
                                                                      : &m_defpap;
            captureGroup(t, raw);
            if (name->is("upr")) {
                // A font table in ANSI and Unicode; other {\upr} groups hold
                // document settings (line-breaking characters): left out.
                raw = innerFontTable(raw);
                if (raw.isEmpty())
                    return;
            }
            *slot = raw;
            if (m_tablesDone)
                finishTables(); // a table after the body began: merge it now
            return;
        }
        if (info.action == Action::Drop || (!m_input.first && name->is("ftnsep"))) {
            skipGroup(t);
            return;
        }
    }
    // Body: the group and the tokens read ahead.
    startPiece();
    flushLead();
    m_skip = 0;
    m_out.clearWordState();
    m_out.raw('{');
    push();
    token(second);
    if (haveThird && !m_done)
        token(third);
}

/// The end of the group whose '{' was read last when all of it lies in
/// [p, limit) and capturing it token by token would copy every byte as it is:
/// no \uN or \uc, no \bin, no byte above 127 or NUL, no '-' that a reader
/// could take for part of a control word. Null otherwise (also when unsure).
const char *plainGroupEnd(const char *p, const char *limit) {
    auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char *begin = p;
    const char *stop = limit - 8;
    int depth = 1;
    while (p < stop) {
        const char c = *p;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return p + 1;
        } else if (c == '\\') {
            const char n = p[1];
            if (n == '\\' || n == '{' || n == '}') {
                p += 2;
                continue;
            }
            if (n == 'u' && (!letter(p[2]) || (p[2] == 'c' && !letter(p[3]))))
                return nullptr;
            if (n == 'b' && p[2] == 'i' && p[3] == 'n' && (digit(p[4]) || p[4] == '-'))
                return nullptr;
        } else if (c == 0 || static_cast<unsigned char>(c) >= 0x80) {
            return nullptr;
        } else if (c == '-' && p > begin && (letter(p[-1]) || digit(p[-1])) && !digit(p[1])) {
            return nullptr;
        }
        ++p;
    }
    return nullptr;
}

void RtfPiece::captureGroup(RtfToken &t, QByteArray &into) {
    if (const char *end = plainGroupEnd(m_lexer.cursor(), m_lexer.limit())) {
        into.append(m_lexer.cursor(), end - m_lexer.cursor());
        m_lexer.advanceTo(end);
        return;
    }
    // Kept as it is but for \uN: written with the output's one fallback
    // character, the input's own fallback characters left out.
    Out out;
    int depth = 1;
    std::vector<std::int32_t> uc{top().uc};
    int skip = 0;
    while (depth > 0) {
        m_lexer.next(t);
        if (t.type == RtfTokenType::End)
            break;
        if (t.type == RtfTokenType::GroupOpen) {
            ++depth;
            uc.push_back(uc.back());
            skip = 0;
        } else if (t.type == RtfTokenType::GroupClose) {
            --depth;
            if (uc.size() > 1)
                uc.pop_back();
            skip = 0;
        } else if (t.is("uc")) {
            uc.back() = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 16);
            continue;
        } else if (t.is("u") && t.hasParam) {
            out.unicodeUnit(static_cast<char16_t>(static_cast<std::uint32_t>(t.param) & 0xFFFF));
            skip = uc.back();
            continue;
        } else if (skip > 0) {
            if (t.type == RtfTokenType::Text) {
                // Fallback characters are bytes of the text (line ends aside).
                qsizetype i = 0;
                for (; i < t.textLength && skip > 0; ++i)
                    if (t.text[i] != '\r' && t.text[i] != '\n')
                        --skip;
                t.text += i;
                t.textLength -= i;
            } else {
                --skip;
                if (t.type == RtfTokenType::Binary)
                    m_lexer.readBinary(t.param, [](const char *, qsizetype) {});
                continue;
            }
        }
        if (t.inBlock && t.type != RtfTokenType::Binary && t.type != RtfTokenType::Text)
            out.span(t.start, t.end, t.type == RtfTokenType::Word && t.end[-1] != ' ');
        else
            copyToken(out, t, m_lexer);
    }
    into += out.bytes;
    if (depth > 0)
        into += QByteArray(depth, '}');
}

void RtfPiece::skipGroup(RtfToken &) {
    m_lexer.skipGroup();
}

void RtfPiece::finishTables() {
    // Fonts first (everything refers to them), then colours, lists, list
    // overrides (they name lists), styles (they name all of these), defaults.
    // Inputs often share their tables (documents from one template, one file
    // merged twice): the maps of fonts and colours, and the styles when they
    // name no list, are taken from the first input with the same tables.
    // Lists are made again for every input: each keeps its own numbering.
    QByteArray sharedKey;
    std::shared_ptr<const Context::SharedMaps> shared;
    if (m_input.fonts.empty() && m_input.colours.empty() && !m_input.styles) {
        sharedKey = m_fonts + '\x01' + m_colours + '\x01' + QByteArray::number(m_input.documentCp);
        if (!m_styles.contains("\\ls"))
            sharedKey += '\x01' + m_styles;
        shared = m_ctx.sharedMaps.value(sharedKey);
    }
    if (shared) {
        m_input.fonts = shared->fonts;
        m_input.colours = shared->colours;
        if (shared->styles) {
            m_input.styles = shared->styles;
            m_styles.clear();
        }
        m_fonts.clear();
        m_colours.clear();
    }
    if (!m_fonts.isEmpty())
        mergeFonts(m_ctx, m_input, m_fonts);
    // A font the input does not define (its default font included) reads in
    // the reader's default face: a nameless font of the output stands for it.
    const Input::Font unnamed{m_ctx.unnamedFont(), m_ctx.table(m_input.documentCp), false};
    const auto deff = m_input.fonts.find(m_input.deff);
    m_input.defaultFont = deff == m_input.fonts.end() ? unnamed : deff->second;
    m_input.missingFont = unnamed;
    if (!m_colours.isEmpty())
        mergeColours(m_ctx, m_input, m_colours);
    if (!m_lists.isEmpty())
        mergeLists(m_ctx, m_input, m_lists);
    if (!m_overrides.isEmpty())
        mergeOverrides(m_ctx, m_input, m_overrides);
    const bool stylesShareable = !m_styles.contains("\\ls");
    if (!m_styles.isEmpty())
        mergeStyles(m_ctx, m_input, m_styles);
    if (!sharedKey.isEmpty() && !shared) {
        auto maps = std::make_shared<Context::SharedMaps>();
        maps->fonts = m_input.fonts;
        maps->colours = m_input.colours;
        if (stylesShareable)
            maps->styles = m_input.styles;
        m_ctx.sharedMaps.insert(sharedKey, std::move(maps));
    }
    Out reset;
    reset.word("f", true, m_input.defaultFont.mapped);
    reset.word("fs", true, 24); // what \plain means; some readers keep the size otherwise
    // The input's \*\defchp is not written after \plain: readers apply its
    // \loch\af... fonts to text that names its own (a document default is
    // weaker than a run's words), and the writers that emit it spell out
    // every run's format anyway.
    m_input.resetSuffix = reset.bytes;
    Out pard;
    if (m_input.styles) {
        if (const auto it = m_input.styles->find(0); it != m_input.styles->end())
            pard.word("s", true, it->second);
    }
    pard.bytes += defaultFormat(m_ctx, m_input, m_defpap);
    m_input.pardSuffix = pard.bytes;
    m_fonts.clear();
    m_colours.clear();
    m_lists.clear();
    m_overrides.clear();
    m_styles.clear();
    // The default formats stay: the suffixes are made again with each table.
    m_tablesDone = true;
}

void RtfPiece::startPiece() {
    if (m_started)
        return;
    m_started = true;
    finishTables();
    m_ctx.closePiece();
    m_out.clearWordState();
    m_out.raw("{\r\n");
    // A piece that goes on in the last paragraph leaves it as it is: its own
    // paragraph settings end with the group anyway, and some readers start a
    // new paragraph at \pard after a picture.
    if (!m_continuing) {
        m_out.word("pard");
        m_out.words(m_input.pardSuffix);
    }
    m_out.word("plain");
    m_out.words(m_input.resetSuffix);
    m_out.word("uc", true, 1);
    if (!m_held.bytes.isEmpty()) {
        const QByteArray held = m_held.bytes;
        m_held.bytes.clear();
        RtfLexer lexer(held.constData(), held.size());
        RtfToken h;
        for (lexer.next(h); h.type == RtfTokenType::Word; lexer.next(h))
            word(h);
        m_out.flushRun(); // the held bytes go away
    }
    // The suffixes end in a control word or nothing: the next text needs a space.
    m_states.front().font = &m_input.defaultFont;
}

void RtfPiece::word(RtfToken &t, WordInfo info) {
    if (info.action == Action::Header) {
        if (t.is("ansicpg") && t.hasParam && m_ctx.isSupported(t.param))
            m_input.documentCp = t.param;
        else if (t.is("mac"))
            m_input.documentCp = 10000;
        else if (t.is("pc"))
            m_input.documentCp = 437;
        else if (t.is("pca"))
            m_input.documentCp = 850;
        else if (t.is("deff") && t.hasParam && !m_tablesDone)
            m_input.deff = t.param;
        return;
    }
    if (info.action == Action::Uc) {
        top().uc = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 16);
        return;
    }
    if (!m_started && m_depth == 1 && info.action != Action::Break &&
        info.action != Action::Visible && info.action != Action::Unicode) {
        // Words among the header tables (document settings, language, writer
        // marks): held until the body begins, since the tables they may name
        // can still come, and written then in their order.
        copyToken(m_held, t, m_lexer);
        return;
    }
    startPiece();
    GroupState &state = top();
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    flushLead();
    if (state.fresh) {
        state.fresh = false;
        const bool body = state.kind == GroupState::Body;
        switch (info.action) {
        case Action::DestPicture:
            if (body)
                markVisible();
            state.kind = GroupState::Binary;
            if (m_pictureDepth < 0) {
                m_out.flushRun();
                const char *bytes = m_out.bytes.constData();
                qsizetype at = m_out.bytes.size() - 1;
                while (at >= 0 && bytes[at] != '{')
                    --at;
                m_ctx.pictureAt = at;
                m_ctx.pictureWrapped = false;
                m_ctx.pictureLooked = 0;
                if (m_ctx.pictureAt >= 0)
                    m_pictureDepth = m_depth;
            }
            break;
        case Action::DestData:
            state.kind = GroupState::Binary;
            break;
        case Action::DestObject:
            if (body)
                markVisible();
            state.kind = GroupState::Hidden;
            break;
        case Action::DestVerbatim:
            state.kind = GroupState::Verbatim;
            break;
        case Action::DestHidden:
            if (state.kind == GroupState::Body)
                state.kind = GroupState::Hidden;
            if (!m_input.facing && (t.is("header") || t.is("footer")))
                m_ctx.allPagesHeader = true;
            break;
        default:
            if (state.starred && state.kind == GroupState::Body)
                state.kind = GroupState::Hidden;
            break;
        }
    }
    switch (info.action) {
    case Action::Unicode: {
        if (!t.hasParam)
            break;
        m_out.unicodeUnit(static_cast<char16_t>(static_cast<std::uint32_t>(t.param) & 0xFFFF));
        markVisible();
        m_skip = state.uc;
        return;
    }
    case Action::Plain:
        pass(t);
        m_out.words(m_input.resetSuffix);
        state.font = &m_input.defaultFont;
        return;
    case Action::Pard:
        pass(t);
        m_out.words(m_input.pardSuffix);
        return;
    case Action::Break:
        pass(t);
        if (state.kind == GroupState::Body) {
            m_seen = true;
            m_lastBreak = true;
        }
        return;
    case Action::Visible:
        pass(t);
        markVisible();
        return;
    case Action::DocFormat:
        if (t.is("facingp")) {
            m_input.facing = !t.hasParam || t.param != 0;
            if (!m_input.first && m_input.facing)
                m_ctx.laterFacing = true;
        }
        if (m_input.first)
            pass(t);
        return;
    default:
        break;
    }
    if (info.ref != Ref::None && t.hasParam) {
        std::int32_t value = t.param;
        TableWriter writer(m_ctx, m_input);
        writer.styles = m_input.styles.get();
        if (info.ref == Ref::Style && !m_input.styles)
            return; // no style sheet: the reference names nothing
        if (!writer.map(info.ref, value))
            return;
        if (t.is("f"))
            state.font = &m_input.font(t.param);
        m_out.word(std::string_view(t.name, static_cast<std::size_t>(t.nameLength)), true, value);
        return;
    }
    pass(t);
}

void RtfPiece::hexByte(std::uint8_t b, const RtfToken *source) {
    const GroupState &state = top();
    if (m_lead >= 0) {
        const char32_t c = m_leadTable->pair(static_cast<std::uint8_t>(m_lead), b);
        m_lead = -1;
        m_out.character(c ? c : U'?');
        markVisible();
        return;
    }
    if (state.kind == GroupState::Verbatim || state.kind == GroupState::Binary ||
        (state.font && state.font->symbol) || b < 0x80) {
        if (source)
            pass(*source);
        else
            m_out.hex(b);
        if (state.kind != GroupState::Verbatim)
            markVisible();
        return;
    }
    CodePageTable *table = state.font ? state.font->table : m_input.defaultFont.table;
    if (!table)
        table = m_ctx.table(m_input.documentCp);
    if (table->isLead(b)) {
        m_lead = b;
        m_leadTable = table;
        return;
    }
    m_out.character(table->single(b));
    markVisible();
}

void RtfPiece::text(const RtfToken &t) {
    const char *p = t.text;
    const char *end = p + t.textLength;
    const bool body = top().kind == GroupState::Body;
    while (p < end) {
        if (m_skip > 0 || m_lead >= 0) {
            const auto b = static_cast<std::uint8_t>(*p++);
            if (b == '\r' || b == '\n')
                continue;
            if (m_skip > 0) {
                --m_skip;
                continue;
            }
            hexByte(b);
            continue;
        }
        const char *run = p;
        p = plainRunEnd(p, end);
        if (p > run) {
            top().fresh = false;
            if (t.inBlock)
                m_out.keep(run, p, false);
            else
                m_out.raw(run, p - run);
            if (body && !onlyLineEnds(run, p))
                markVisible();
        }
        if (p < end) {
            const auto b = static_cast<std::uint8_t>(*p++);
            if (b != 0) {
                top().fresh = false;
                hexByte(b);
            }
        }
    }
    m_ctx.flushIfFull();
}

} // namespace

// ---------------------------------------------------------------------------

RtfMerger::RtfMerger(ByteSink body, qsizetype blockSize)
    : d(std::make_unique<Context>(std::move(body), std::max<qsizetype>(blockSize, 1))) {}

RtfMerger::~RtfMerger() = default;

void RtfMerger::appendLine(QStringView line) {
    Out &out = d->out;
    if (m_endsWithBreak) {
        d->closePiece();
        out.raw('{');
        out.words(QByteArray(kDefaultFormat));
        out.word("f", true, 0);
        for (const char32_t c : line.toUcs4())
            out.character(c);
        out.word("par");
        out.clearWordState();
        out.raw("}\r\n");
        m_endsWithBreak = true;
    } else {
        out.word("par");
        d->closePiece();
        out.raw('{');
        out.words(QByteArray(kDefaultFormat));
        out.word("f", true, 0);
        for (const char32_t c : line.toUcs4())
            out.character(c);
        out.clearWordState();
        d->pieceOpen = true;
        m_endsWithBreak = line.isEmpty();
    }
    d->flushIfFull();
}

void RtfMerger::beginText() {
    d->closePiece();
    d->out.raw('{');
    // Going on in the last paragraph: no \pard (see RtfPiece::startPiece).
    d->out.words(QByteArray(m_endsWithBreak ? kDefaultFormat : kDefaultCharacters));
    d->out.word("f", true, 0);
    d->pieceOpen = true;
    m_afterCr = false;
}

void RtfMerger::addText(QStringView text) {
    Out &out = d->out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
            if (!(c == u'\n' && m_afterCr))
                out.word("par");
            m_afterCr = c == u'\r';
            m_endsWithBreak = true;
            continue;
        }
        m_afterCr = false;
        m_endsWithBreak = false;
        if (c >= 0x20 && c < 0x80 && c != u'\\' && c != u'{' && c != u'}') {
            // Copy the run of plain ASCII at once.
            qsizetype j = i + 1;
            while (j < text.size()) {
                const char16_t n = text[j].unicode();
                if (n < 0x20 || n >= 0x80 || n == u'\\' || n == u'{' || n == u'}')
                    break;
                ++j;
            }
            const QByteArray ascii = text.sliced(i, j - i).toLatin1();
            out.raw(ascii.constData(), ascii.size());
            i = j - 1;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.unicodeUnit(c);
            out.unicodeUnit(text[++i].unicode());
            continue;
        }
        out.character(c);
    }
    d->flushIfFull();
}

void RtfMerger::endText() {
    d->flushIfFull();
}

void RtfMerger::appendRtf(const RtfLexer::ReadFn &read) {
    RtfPiece piece(*d, read, !d->seenRtf, !m_endsWithBreak);
    d->seenRtf = true;
    bool lastBreak = false;
    if (piece.run(lastBreak))
        m_endsWithBreak = lastBreak;
    d->flushIfFull();
}

void RtfMerger::finishBody() {
    d->closePiece();
    d->flush();
}

QByteArray RtfMerger::header() const {
    QByteArray h("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1");
    // Facing pages of a later input: its left-page headers and footers show
    // only when the document has facing pages. Turned on when that hides
    // nothing: no input without them has a header or footer for all pages
    // (with facing pages readers put those on right pages only).
    if (d->laterFacing && !d->allPagesHeader)
        h += "\\facingp";
    h += "\r\n{\\fonttbl";
    h += d->fontTable;
    h += "}\r\n{\\colortbl;";
    h += d->colourTable;
    h += "}\r\n";
    if (!d->styleTable.isEmpty())
        h += "{\\stylesheet\r\n" + d->styleTable + "}\r\n";
    if (!d->listTable.isEmpty())
        h += "{\\*\\listtable\r\n" + d->listTable + "}\r\n";
    if (!d->overrideTable.isEmpty())
        h += "{\\*\\listoverridetable\r\n" + d->overrideTable + "}\r\n";
    return h;
}

} // namespace plyndra

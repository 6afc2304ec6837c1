// The control words the merge knows and what each means to it.

#include "rtf/ControlWords.h"

#include <initializer_list>

namespace plyndra {

// The word must fit in the name buffer. The table must also keep a free slot, since probing stops
// only at one. Indices into the entries are kept as int16 in the 2048 slots.
void ControlWordTable::insert(std::string_view word, WordMeaning meaning) {
    // Value-initialised, so the name bytes after the word are zero and head() may read eight of
    // them even for a short word.
    Entry e{};
    std::memcpy(e.name, word.data(), word.size());
    e.length = int(word.size());
    // Computed as find() computes it from a token's name, masked to the length, so bytes after the
    // end never take part. For "cf", length 2, the mask is (1 << 16) - 1 and only 16 of the 64
    // bits read remain.
    e.head = head(e.name, e.length);
    e.meaning = meaning;
    // The entry is pushed first, so its index is size() - 1 when a slot is claimed.
    m_entries.push_back(e);
    // Linear probing from the hashed slot, wrapping with the mask. find() walks the same chain and
    // stops at the first empty slot, so entries can never be removed. A word inserted twice gets a
    // second slot further along, and find() returns the earlier meaning.
    for (std::size_t k = hash(e.head, e.length);; k = (k + 1) & (kSize - 1)) {
        if (m_slots[k] < 0) {
            m_slots[k] = static_cast<std::int16_t>(m_entries.size() - 1);
            return;
        }
    }
}

// Filled by an immediately invoked lambda when the program starts, so later look-ups only read it.
// Words are grouped by the header table their parameter names and by what the splicer does with
// them.
const ControlWordTable kControlWords = [] {
    ControlWordTable t;
    // Gives every word of one list the same table reference and action.
    auto set = [&t](std::initializer_list<std::string_view> words, TableRef ref,
                    WordAction action) {
        // The order of these calls is the order of the entries, which decides which meaning wins
        // for a word listed twice.
        for (auto w : words)
            t.insert(w, WordMeaning{ref, action});
    };
    set({"f", "af", "pnf"}, TableRef::Font, WordAction::None);
    set({"cf",      "cb",    "highlight",   "ulc",         "brdrcf",     "chcbpat",    "chcfpat",
         "cbpat",   "cfpat", "clcbpat",     "clcfpat",     "clcbpatraw", "clcfpatraw", "trcbpat",
         "trcfpat", "pncf",  "tscellcbpat", "tscellcfpat", "tsbrdrcf",   "shadcolor"},
        TableRef::Colour, WordAction::None);
    set({"s", "cs", "ds", "ts", "sbasedon", "snext", "slink"}, TableRef::Style, WordAction::None);
    set({"ls"}, TableRef::ListOverride, WordAction::None);
    set({"listid"}, TableRef::ListId, WordAction::None);
    set({"listtemplateid"}, TableRef::ListTemplate, WordAction::None);
    set({"rtf", "ansi", "mac", "pc", "pca", "ansicpg", "deff", "adeff", "deflang", "deflangfe",
         "adeflang", "fromtext", "fromhtml", "stshfdbch", "stshfloch", "stshfhich", "stshfbi"},
        TableRef::None, WordAction::Header);
    set({"uc"}, TableRef::None, WordAction::Uc);
    set({"u"}, TableRef::None, WordAction::Unicode);
    set({"plain"}, TableRef::None, WordAction::Plain);
    set({"pard"}, TableRef::None, WordAction::Pard);
    set({"par", "sect", "row"}, TableRef::None, WordAction::Break);
    set({"tab",       "line",      "page",    "column",  "cell",   "nestcell", "emdash",
         "endash",    "emspace",   "enspace", "qmspace", "bullet", "lquote",   "rquote",
         "ldblquote", "rdblquote", "zwj",     "zwnj",    "zwbo",   "zwnbo",    "chftn",
         "chpgn",     "chdate",    "chtime",  "chdpl",   "chdpa",  "sectnum",  "chatn"},
        TableRef::None, WordAction::Visible);
    set({"paperw",    "paperh",    "psz",        "margl",       "margr",       "margt",
         "margb",     "gutter",    "ogutter",    "rtlgutter",   "facingp",     "margmirror",
         "landscape", "pgnstart",  "deftab",     "viewkind",    "viewscale",   "viewzk",
         "widowctrl", "hyphhotz",  "hyphconsec", "hyphcaps",    "hyphauto",    "ftnbj",
         "ftntj",     "ftnstart",  "ftnrstpg",   "ftnrestart",  "ftnrstcont",  "ftnnar",
         "ftnnalc",   "ftnnauc",   "ftnnrlc",    "ftnnruc",     "aenddoc",     "aendnotes",
         "aftnbj",    "aftntj",    "aftnstart",  "aftnrstcont", "aftnrestart", "aftnnar",
         "aftnnalc",  "aftnnauc",  "aftnnrlc",   "aftnnruc",    "endnotes",    "enddoc",
         "fet",       "linestart", "formshade",  "nouicompat"},
        TableRef::None, WordAction::DocFormat);
    set({"sectd",        "sbknone",        "sbkcol",       "sbkpage",       "sbkeven",
         "sbkodd",       "pgwsxn",         "pghsxn",       "marglsxn",      "margrsxn",
         "margtsxn",     "margbsxn",       "guttersxn",    "margmirsxn",    "lndscpsxn",
         "titlepg",      "headery",        "footery",      "cols",          "colsx",
         "colno",        "colsr",          "colw",         "linebetcol",    "pgnstarts",
         "pgncont",      "pgnrestart",     "pgnx",         "pgny",          "pgndec",
         "pgnucrm",      "pgnlcrm",        "pgnucltr",     "pgnlcltr",      "pgnhn",
         "pgnhnsh",      "pgnhnsp",        "pgnhnsc",      "pgnhnsm",       "pgnhnsn",
         "linemod",      "linex",          "linestarts",   "linerestart",   "lineppage",
         "linecont",     "vertalt",        "vertalb",      "vertalc",       "vertalj",
         "endnhere",     "binfsxn",        "binsxn",       "ltrsect",       "rtlsect",
         "sectunlocked", "sectexpand",     "sectlinegrid", "sectdefaultcl", "sectspecifycl",
         "sectspecifyl", "sectspecifygen", "sectrsid",     "stextflow",     "pgbrdrt",
         "pgbrdrb",      "pgbrdrl",        "pgbrdrr",      "pgbrdrhead",    "pgbrdrfoot",
         "pgbrdrsnap",   "pgbrdropt",      "horzsect",     "vertsect",      "sftnbj",
         "sftntj",       "sftnstart",      "sftnrstpg",    "sftnrestart",   "sftnrstcont",
         "sftnnar",      "sftnnalc",       "sftnnauc",     "sftnnrlc",      "sftnnruc",
         "saftnstart",   "saftnrestart",   "saftnrstcont", "saftnnar",      "saftnnalc",
         "saftnnauc",    "saftnnrlc",      "saftnnruc"},
        TableRef::None, WordAction::Section);
    set({"footnote",   "header",     "headerl",   "headerr",   "headerf",    "footer",
         "footerl",    "footerr",    "footerf",   "fldinst",   "annotation", "atnid",
         "atnauthor",  "atndate",    "atnref",    "bkmkstart", "bkmkend",    "xe",
         "tc",         "txe",        "pntext",    "listtext",  "pntxta",     "pntxtb",
         "ftnsep",     "ftnsepc",    "ftncn",     "aftnsep",   "aftnsepc",   "aftncn",
         "sp",         "sn",         "sv",        "shpinst",   "shptxt",     "nonshppict",
         "datafield",  "formfield",  "ffname",    "ffdeftext", "ffformat",   "ffhelptext",
         "ffstattext", "ffentrymcr", "ffexitmcr", "ffl"},
        TableRef::None, WordAction::DestHidden);
    set({"pict"}, TableRef::None, WordAction::DestPicture);
    set({"object", "shp"}, TableRef::None, WordAction::DestObject);
    set({"objdata", "blipuid"}, TableRef::None, WordAction::DestData);
    set({"leveltext", "levelnumbers"}, TableRef::None, WordAction::DestVerbatim);
    set({"fonttbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "defchp", "defpap",
         "upr"},
        TableRef::None, WordAction::Table);
    set({"info", "generator", "rsidtbl", "xmlnstbl", "latentstyles", "themedata",
         "colorschememapping", "datastore", "pgdsctbl", "revtbl", "filetbl", "mmathPr",
         "protusertbl", "userprops", "listpicture", "docvar", "wgrffmtfilter"},
        TableRef::None, WordAction::Drop);
    // Returned by value into the const global. The copy keeps working because its slots hold
    // indices into its own entries vector, not pointers.
    return t;
}();

} // namespace plyndra

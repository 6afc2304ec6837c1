#pragma once
// The merged header tables: fonts (equal ones shared), colours (equal ones
// shared), lists and list overrides (each input's kept apart), styles (names
// made unique, a style sheet read the same as an earlier one shared), the
// input's paragraph defaults, and the header text they make once every input
// is in. Each input's tables are merged when its body begins; what its
// numbers became goes into its InputMaps.

#include "codepage/CodePage.h"
#include "rtf/ReferenceRenumberer.h"
#include "rtf/TableEntries.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plyndra {

class CodePageTables;

/// An input's header tables as the splicer captured them (each a group, from
/// its "{" to its "}"), waiting to be merged.
struct CapturedTables {
    QByteArray fonts;
    QByteArray colours;
    QByteArray styles;
    QByteArray lists;
    QByteArray overrides;
    QByteArray defchp; ///< read so that it stays out of the body; not written
    QByteArray defpap;
};

class HeaderTables {
public:
    explicit HeaderTables(CodePageTables &codePages);

    /// Merges the captured tables of an input (whose text is in
    /// `documentCp` where its fonts say nothing else, and whose default font
    /// is `deff`) and fills `maps`. Its font, colour, list, override and style
    /// tables are emptied; the default formats stay.
    void mergeInput(InputMaps &maps, CapturedTables &tables, CodePageId documentCp,
                    std::int32_t deff);
    /// The words of a \*\defpap or \*\defchp group, renumbered for `maps`.
    static QByteArray defaultFormat(const InputMaps &maps, const QByteArray &raw);

    /// A later input asks for facing pages (the first input's settings are
    /// written in its body).
    void noteLaterFacingPages() { m_laterFacing = true; }
    /// An input without facing pages has a header or footer for all pages,
    /// which facing pages would show on right pages only.
    void noteAllPagesHeader() { m_allPagesHeader = true; }

    /// The output's header: everything before the body.
    QByteArray headerText() const;

private:
    /// What inputs with the same font, colour (and list-free style) tables share.
    struct SharedMaps {
        std::unordered_map<std::int32_t, InputFont> fonts;
        NumberMap colours;
        std::shared_ptr<const NumberMap> styles;
    };

    void mergeFonts(InputMaps &maps, const QByteArray &raw, CodePageId documentCp);
    void mergeColours(InputMaps &maps, const QByteArray &raw);
    void mergeLists(InputMaps &maps, const QByteArray &raw);
    void mergeOverrides(InputMaps &maps, const QByteArray &raw);
    void mergeStyles(InputMaps &maps, const QByteArray &raw);
    /// The entries of a list or list-override table, read once for all
    /// inputs that have the same table.
    std::shared_ptr<const std::vector<TableEntry>> listEntries(const QByteArray &raw,
                                                               const char *key);
    /// Style names are unique in the output: readers match styles by name, so
    /// two inputs' "Heading 1" must not become one style. "Normal" is always
    /// renamed, since readers make the style of that name the default of every
    /// paragraph that names no style.
    QByteArray uniqueStyleName(const QByteArray &written);
    /// The number of the output's nameless font, added when first asked for.
    std::int32_t unnamedFont();

    CodePageTables &m_codePages;

    QByteArray m_fontTable;
    QHash<QByteArray, std::int32_t> m_fontKeys; ///< an entry's words and name: its number
    std::int32_t m_fontCount = 1;
    std::int32_t m_unnamedFont = -1; ///< the nameless font, -1 until needed
    QByteArray m_colourTable;
    QHash<QByteArray, std::int32_t> m_colourKeys;
    std::int32_t m_colourCount = 1;
    QByteArray m_styleTable;
    /// Style sheets as they read with their own numbers: their styles' numbers.
    QHash<QByteArray, std::shared_ptr<const NumberMap>> m_styleSheets;
    std::int32_t m_styleCount = 1;
    QSet<QByteArray> m_styleNames;         ///< lower-cased
    QHash<QByteArray, int> m_styleNumbers; ///< lower-cased name: where its next number is sought
    QByteArray m_listTable;
    std::int32_t m_listCount = 1;
    std::int32_t m_templateCount = 1;
    QByteArray m_overrideTable;
    std::int32_t m_overrideCount = 1;

    QHash<QByteArray, std::shared_ptr<const SharedMaps>> m_sharedMaps;
    /// List and list-override tables read into entries, by their bytes.
    QHash<QByteArray, std::shared_ptr<const std::vector<TableEntry>>> m_listEntries;

    bool m_laterFacing = false;
    bool m_allPagesHeader = false;
};

} // namespace plyndra

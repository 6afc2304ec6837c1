#pragma once
// The merged header tables: fonts (equal ones shared), colours (equal ones
// shared), lists and list overrides (each input's kept apart), styles (names
// made unique, a style sheet read the same as an earlier one shared), the
// input's paragraph defaults, and the header text they make once every input
// is in. Each input's tables are merged when its body begins; what its
// numbers became goes into its InputMaps.

#include "codepage/CodePage.h"
#include "rtf/ReferenceRenumberer.h"
#include "rtf/SpillBuffer.h"
#include "rtf/SpilledIndex.h"
#include "rtf/TableEntries.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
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

    qsizetype size() const {
        return fonts.size() + colours.size() + styles.size() + lists.size() + overrides.size() +
               defchp.size() + defpap.size();
    }
};

class HeaderTables {
public:
    using ByteSink = SpillBuffer::ByteSink;

    /// The merged tables go to temporary files in `spillFolder` (see
    /// SpillBuffer) once they grow past a megabyte each.
    HeaderTables(CodePageTables &codePages, const QString &spillFolder);

    /// Merges the captured tables of an input (whose text is in
    /// `documentCp` where its fonts say nothing else, and whose default font
    /// is `deff`) and fills `maps`. Its font, colour, list, override and style
    /// tables are emptied; the default formats stay.
    void mergeInput(InputMaps &maps, CapturedTables &tables, CodePageId documentCp,
                    std::int32_t deff);
    /// The words of a \*\defpap or \*\defchp group, renumbered for `maps`.
    static QByteArray defaultFormat(const InputMaps &maps, const QByteArray &raw);

    /// The first RTF input's document settings (page size, margins, facing
    /// pages, default tab, ...), written after the tables; `facing`: they
    /// turn on facing pages.
    void setDocumentSettings(QByteArray words, bool facing) {
        m_documentSettings = std::move(words);
        m_documentFacing = facing;
    }
    /// A later input asks for facing pages.
    void noteLaterFacingPages() { m_laterFacing = true; }
    /// An input without facing pages has a header or footer for all pages,
    /// which facing pages would show on right pages only.
    void noteAllPagesHeader() { m_allPagesHeader = true; }

    /// The output's header, everything before the body, handed to `into` in
    /// pieces; headerSize() bytes in all.
    void writeHeader(const ByteSink &into) const;
    qint64 headerSize() const;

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
    /// The number of the merged font table's entry `key` (its words and name,
    /// without the number), added when there is none yet.
    std::int32_t fontEntry(const QByteArray &key);
    /// The number of the output's nameless font, added when first asked for.
    std::int32_t unnamedFont();
    /// The styles' numbers of the style sheet known by `key`, null when
    /// none is; and a new one remembered.
    std::shared_ptr<const NumberMap> knownStyleSheet(const QByteArray &key);
    void rememberStyleSheet(const QByteArray &key, std::shared_ptr<const NumberMap> styles);
    /// A key of 128 bits that stands for the byte strings `parts` (and keeps
    /// none of them).
    QByteArray keyOf(std::initializer_list<QByteArrayView> parts) const;
    /// Hands the header's pieces in order: its own text to `text`, the
    /// merged tables to `table`.
    void visitHeader(const std::function<void(std::string_view)> &text,
                     const std::function<void(const SpillBuffer &)> &table) const;

    std::array<std::size_t, 2> m_keySeeds; ///< of keyOf(), drawn for each merge
    CodePageTables &m_codePages;

    SpillBuffer m_fontTable;
    SpilledIndex m_fontKeys; ///< an entry's words and name: its number
    std::int32_t m_fontCount = 1;
    std::int32_t m_unnamedFont = -1; ///< the nameless font, -1 until needed
    SpillBuffer m_colourTable;
    SpilledIndex m_colourKeys;
    std::int32_t m_colourCount = 1;
    SpillBuffer m_styleTable;
    /// Style sheets as they read with their own numbers (by the keyOf() that
    /// text): where their styles' numbers are in m_styleSheetMaps.
    SpilledIndex m_styleSheets;
    SpillBuffer m_styleSheetMaps; ///< each a count, then pairs of numbers
    /// The sheets' maps last read or made, shared by inputs while they last.
    QHash<QByteArray, std::shared_ptr<const NumberMap>> m_recentStyleSheets;
    qsizetype m_recentStyleSheetEntries = 0; ///< of the maps in m_recentStyleSheets
    std::int32_t m_styleCount = 1;
    SpilledIndex m_styleNames;   ///< lower-cased
    SpilledIndex m_styleNumbers; ///< lower-cased name, once taken: where its next number is sought
    SpillBuffer m_listTable;
    std::int32_t m_listCount = 1;
    std::int32_t m_templateCount = 1;
    SpillBuffer m_overrideTable;
    std::int32_t m_overrideCount = 1;

    // Caches of work done for earlier inputs, by the keyOf() the tables they
    // were made from; emptied when they grow past a few megabytes (made again
    // when needed, they come out the same).
    QHash<QByteArray, std::shared_ptr<const SharedMaps>> m_sharedMaps;
    qsizetype m_sharedMapEntries = 0; ///< of the maps in m_sharedMaps
    /// List and list-override tables read into entries.
    QHash<QByteArray, std::shared_ptr<const std::vector<TableEntry>>> m_listEntries;
    qsizetype m_listEntryBytes = 0; ///< the bytes of the tables m_listEntries was read from

    QByteArray m_documentSettings;
    bool m_documentFacing = false;
    bool m_laterFacing = false;
    bool m_allPagesHeader = false;
};

} // namespace plyndra

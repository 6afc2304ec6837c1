#pragma once
// Renumbering references: what the numbers of one input's fonts, colours,
// styles, lists and list overrides became in the merged tables, and the
// renumberer that rewrites a reference (\f, \cf, \s, \ls, ...) or a whole
// stretch of table content with them.

#include "rtf/ControlWords.h"
#include "rtf/RtfWriter.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace plyndra {

class CodePageTable;

using NumberMap = std::unordered_map<std::int32_t, std::int32_t>;

/// A font of an input as the merge uses it.
struct InputFont {
    std::int32_t mapped = 0;        ///< its number in the merged font table
    CodePageTable *table = nullptr; ///< its code page, for text written in it
    bool symbol = false;            ///< \fcharset2: bytes are symbols, not characters
};

/// One input's numbers to the merged tables' numbers.
struct InputMaps {
    std::unordered_map<std::int32_t, InputFont> fonts;
    NumberMap colours;
    std::shared_ptr<const NumberMap> styles; ///< shared by inputs with the same style sheet
    NumberMap lists;
    NumberMap overrides;
    InputFont defaultFont; ///< the font of text that names none (see HeaderTables::mergeInput)
    InputFont missingFont; ///< stands for a font the input does not define

    const InputFont &font(std::int32_t number) const {
        const auto it = fonts.find(number);
        return it == fonts.end() ? missingFont : it->second;
    }
};

class ReferenceRenumberer {
public:
    explicit ReferenceRenumberer(const InputMaps &maps) : m_maps(maps) {}

    /// Style numbers are renumbered with `styles` (null: kept as they are).
    void setStyles(const NumberMap *styles) { m_styles = styles; }
    /// Every \listtemplateid gets the next number of `*next` (null: kept).
    void setTemplateCounter(std::int32_t *next) { m_nextTemplate = next; }
    /// Blanks between the words of a list entry are left out: some readers
    /// take them for text of the document.
    void setDropLayoutBlanks(bool drop) { m_dropBlanks = drop; }

    /// Renumbers `value`, a reference to the table `ref`; false when the
    /// reference names nothing of the input and its word is to be left out.
    bool renumber(TableRef ref, std::int32_t &value) const {
        switch (ref) {
        case TableRef::Font:
            value = m_maps.font(value).mapped;
            return true;
        case TableRef::Colour: {
            const auto it = m_maps.colours.find(value);
            value = it == m_maps.colours.end() ? 0 : it->second;
            return true;
        }
        case TableRef::Style: {
            if (!m_styles)
                return true;
            const auto it = m_styles->find(value);
            if (it == m_styles->end())
                return false;
            value = it->second;
            return true;
        }
        case TableRef::ListOverride: {
            const auto it = m_maps.overrides.find(value);
            if (it == m_maps.overrides.end())
                return false;
            value = it->second;
            return true;
        }
        case TableRef::ListId: {
            const auto it = m_maps.lists.find(value);
            if (it != m_maps.lists.end())
                value = it->second;
            return true;
        }
        case TableRef::ListTemplate:
            if (m_nextTemplate)
                value = (*m_nextTemplate)++;
            return true;
        case TableRef::None:
            break;
        }
        return true;
    }

    /// Writes table content held as bytes (as writeToken() wrote it: table
    /// entries, default formats) with every reference renumbered.
    void write(RtfWriter &out, const QByteArray &raw) const;

private:
    const InputMaps &m_maps;
    const NumberMap *m_styles = nullptr;
    std::int32_t *m_nextTemplate = nullptr;
    bool m_dropBlanks = false;
};

} // namespace plyndra

#pragma once
// What each control word means to the merge: the header table its parameter
// numbers an entry of (so it is renumbered), and what the splicer does with
// it. Looked up once for every control word of every input, in an
// open-addressing table built when the program starts.

#include "rtf/RtfLexer.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace plyndra {

/// The header table whose entry a control word's parameter names.
enum class TableRef : std::uint8_t {
    None,
    Font,
    Colour,
    Style,
    ListOverride,
    ListId,
    ListTemplate
};

/// What the splicer does with a control word.
enum class WordAction : std::uint8_t {
    None,         ///< written as it is (renumbered when it names a table entry)
    Header,       ///< document-level setting read from the input, not written
    Uc,           ///< \ucN: read, not written (the output keeps \uc1)
    Unicode,      ///< \uN
    Plain,        ///< \plain
    Pard,         ///< \pard
    Break,        ///< ends a paragraph
    Visible,      ///< a character of the text
    DocFormat,    ///< page and document settings: taken from the first RTF input only
    Section,      ///< section formatting (\sectd and the words after it)
    DestHidden,   ///< a destination whose text is not body text
    DestPicture,  ///< picture data: \bin payloads become hex; the picture is a character
    DestObject,   ///< an object or shape: a character of the text, its insides hidden
    DestData,     ///< object data: \bin payloads become hex
    DestVerbatim, ///< list level text: \'hh are numbers, not characters
    Table,        ///< a header table, merged
    Drop,         ///< a header destination left out of the output
};

struct WordMeaning {
    TableRef ref = TableRef::None;
    WordAction action = WordAction::None;
};

class ControlWordTable {
public:
    void insert(std::string_view word, WordMeaning meaning);

    /// The meaning of the word `name` (None, None for a word the merge does
    /// not know); `name` must have 8 readable bytes (a token's name always has).
    Q_ALWAYS_INLINE WordMeaning find(const char *name, int length) const {
        const std::uint64_t h = head(name, length);
        for (std::size_t k = hash(h, length);; k = (k + 1) & (kSize - 1)) {
            const int index = m_slots[k];
            if (index < 0)
                return {};
            const Entry &e = m_entries[static_cast<std::size_t>(index)];
            if (e.head == h && e.length == length &&
                (length <= 8 || std::memcmp(e.name + 8, name + 8, std::size_t(length - 8)) == 0))
                return e.meaning;
        }
    }

private:
    static constexpr std::size_t kSize = 2048; // a power of two, well above the words known
    struct Entry {
        char name[RtfToken::kMaxWordLength + 8];
        int length;
        std::uint64_t head; ///< the first eight bytes of the name, zero after its end
        WordMeaning meaning;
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

/// The control words the merge knows. Built when the program starts: a
/// function-local table would cost a guard check on every look-up.
extern const ControlWordTable kControlWords;

Q_ALWAYS_INLINE WordMeaning meaningOf(const RtfToken &t) {
    return kControlWords.find(t.name, t.nameLength);
}

} // namespace plyndra

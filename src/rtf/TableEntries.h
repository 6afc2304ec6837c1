#pragma once
// Reading a header table into entries: the groups of a captured table (as
// the splicer holds it, bytes from its "{" to its "}") taken apart so that the
// merged tables can renumber, compare and rename them one by one.

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace plyndra {

/// One entry of a table: a group at the table's top level.
struct TableEntry {
    QByteArray bytes;        ///< the group's content, without its braces
    QByteArray name;         ///< text at the entry's top level (with splitNames)
    std::int32_t number = 0; ///< the parameter of the first key word at its top level
    bool numbered = false;   ///< a key word was found
};

/// The entries of the table group `raw`, written as writeToken() writes them.
/// `keys` are the words whose parameter numbers an entry (\listid, \ls, \s,
/// \cs ...); with `splitNames` the text at an entry's top level goes to its
/// name instead of its bytes. A table cut short keeps the entries it has.
std::vector<TableEntry> readTableEntries(const QByteArray &raw,
                                         std::initializer_list<const char *> keys,
                                         bool splitNames = false);

/// The font table of a {\upr{\fonttbl ...}{\*\ud{\fonttbl ...}}} group: the
/// last one, which is the Unicode one when there are two. Empty when the
/// group holds none.
QByteArray innerFontTable(const QByteArray &raw);

} // namespace plyndra

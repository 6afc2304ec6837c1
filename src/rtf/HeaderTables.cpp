// Merging one input's header tables into the output's: fonts and colours
// shared by their text, lists and overrides kept apart, style sheets shared
// or renamed; and the header text made of them.

#include "rtf/HeaderTables.h"

#include "rtf/CodePageTable.h"
#include "rtf/RtfLexer.h"
#include "rtf/RtfWriter.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

namespace plyndra {

namespace {

/// What the caches of work done for earlier inputs may cost before they are
/// emptied: the maps they keep (counted by their entries), and the bytes of
/// the list tables whose entries they keep.
constexpr qsizetype kMaxCachedMapEntries = qsizetype(64) << 10;
constexpr qsizetype kMaxListEntryBytes = qsizetype(2) << 20;

// The font of text that brings none (name and separator lines, plain-text
// inputs): Tahoma with the GB2312 character set.
constexpr char kDefaultFont[] = "{\\f0\\fnil\\fcharset134 Tahoma;}";

// The font entry (without its number) of a document that defines no font.
constexpr char kTimesKey[] = "\\froman Times New Roman;";

/// A table entry as a group of the merged table, its references renumbered.
QByteArray entryGroup(const ReferenceRenumberer &renumberer, const QByteArray &bytes) {
    RtfWriter out;
    out.writeRaw('{');
    renumberer.write(out, bytes);
    out.clearWordState();
    out.writeRaw("}\r\n");
    return out.toByteArray();
}

} // namespace

HeaderTables::HeaderTables(CodePageTables &codePages, const QString &spillFolder)
    : m_keySeeds{QRandomGenerator::system()->generate64(),
                 QRandomGenerator::system()->generate64()},
      m_codePages(codePages), m_fontTable(spillFolder), m_fontKeys(spillFolder),
      m_colourTable(spillFolder), m_colourKeys(spillFolder), m_styleTable(spillFolder),
      m_styleSheets(spillFolder), m_styleSheetMaps(spillFolder), m_styleNames(spillFolder),
      m_styleNumbers(spillFolder), m_listTable(spillFolder), m_overrideTable(spillFolder) {
    m_fontTable.append(kDefaultFont, qsizetype(sizeof kDefaultFont) - 1);
    m_fontKeys.insert(QByteArray("\\fnil\\fcharset134 Tahoma;"), 0);
}

QByteArray HeaderTables::keyOf(std::initializer_list<QByteArrayView> parts) const {
    // Two hashes of 64 bits, each chained over the parts and their lengths,
    // from seeds drawn for this merge: an input cannot be made to share the
    // key of another on purpose, and by chance two keys meet once in 2^128.
    std::array<std::size_t, 2> hashes = m_keySeeds;
    for (std::size_t &h : hashes) {
        for (const QByteArrayView part : parts)
            h = qHash(part, h ^ static_cast<std::size_t>(part.size()));
    }
    return QByteArray(reinterpret_cast<const char *>(hashes.data()),
                      static_cast<qsizetype>(sizeof hashes));
}

void HeaderTables::mergeInput(InputMaps &maps, CapturedTables &tables, CodePageId documentCp,
                              std::int32_t deff) {
    // Fonts first (everything refers to them), then colours, lists, list
    // overrides (they name lists), styles (they name all of these).
    // Inputs often share their tables (documents from one template, one file
    // merged twice): the maps of fonts and colours, and the styles when they
    // name no list, are taken from the first input with the same tables.
    // Lists are made again for every input: each keeps its own numbering.
    const bool stylesShareable = !tables.styles.contains("\\ls");
    QByteArray sharedKey;
    std::shared_ptr<const SharedMaps> shared;
    if (maps.fonts.empty() && maps.colours.empty() && !maps.styles) {
        const QByteArray cp = QByteArray::number(documentCp);
        sharedKey = stylesShareable ? keyOf({tables.fonts, tables.colours, cp, tables.styles})
                                    : keyOf({tables.fonts, tables.colours, cp});
        shared = m_sharedMaps.value(sharedKey);
    }
    if (shared) {
        maps.fonts = shared->fonts;
        maps.colours = shared->colours;
        if (shared->styles) {
            maps.styles = shared->styles;
            tables.styles.clear();
        }
        tables.fonts.clear();
        tables.colours.clear();
    }
    if (!tables.fonts.isEmpty())
        mergeFonts(maps, tables.fonts, documentCp);
    // A font the input names but does not define reads in the reader's
    // default face with a name of none: a nameless font of the output stands
    // for it, and for a \deff that names no font of the input. A document
    // without fonts reads in the readers' default face, Times New Roman,
    // which the output names.
    const InputFont unnamed{unnamedFont(), m_codePages.table(documentCp), false};
    maps.missingFont = unnamed;
    if (const auto deffFont = maps.fonts.find(deff); deffFont != maps.fonts.end())
        maps.defaultFont = deffFont->second;
    else if (maps.fonts.empty())
        maps.defaultFont = InputFont{fontEntry(QByteArray(kTimesKey)), unnamed.table, false};
    else
        maps.defaultFont = unnamed;
    if (!tables.colours.isEmpty())
        mergeColours(maps, tables.colours);
    if (!tables.lists.isEmpty())
        mergeLists(maps, tables.lists);
    if (!tables.overrides.isEmpty())
        mergeOverrides(maps, tables.overrides);
    if (!tables.styles.isEmpty())
        mergeStyles(maps, tables.styles);
    if (!sharedKey.isEmpty() && !shared) {
        auto kept = std::make_shared<SharedMaps>();
        kept->fonts = maps.fonts;
        kept->colours = maps.colours;
        if (stylesShareable)
            kept->styles = maps.styles;
        const auto entries = static_cast<qsizetype>(kept->fonts.size() + kept->colours.size()) + 1;
        if (m_sharedMapEntries + entries > kMaxCachedMapEntries) {
            m_sharedMaps.clear();
            m_sharedMapEntries = 0;
        }
        m_sharedMaps.insert(sharedKey, std::move(kept));
        m_sharedMapEntries += entries;
    }
    tables.fonts.clear();
    tables.colours.clear();
    tables.lists.clear();
    tables.overrides.clear();
    tables.styles.clear();
}

void HeaderTables::mergeFonts(InputMaps &maps, const QByteArray &raw, CodePageId documentCp) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    int entryDepth = 0; // 2 for {\fN ...;}, 1 for \fN ...; directly in the table
    RtfWriter out;
    std::int32_t number = 0;
    bool numbered = false;
    int charset = -1;
    int cpg = -1;

    auto finish = [&] {
        if (numbered) {
            QByteArray key = out.toByteArray().trimmed();
            if (!key.endsWith(';'))
                key.append(';');
            InputFont font;
            font.mapped = fontEntry(key);
            font.symbol = charset == 2;
            CodePageId cp = codePageOfCharset(charset, documentCp);
            if (cpg > 0 && m_codePages.isSupported(cpg))
                cp = cpg;
            font.table = m_codePages.table(cp);
            maps.fonts.insert_or_assign(number, font);
        }
        out.clear();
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
                writeToken(out, part, lexer);
                finish();
                continue;
            }
        }
        writeToken(out, t, lexer);
    }
    if (entryDepth != 0)
        finish();
}

void HeaderTables::mergeColours(InputMaps &maps, const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    int depth = 0;
    RtfWriter out;
    std::int32_t index = 0;
    auto finish = [&] {
        const QByteArray key = out.toByteArray().trimmed();
        if (key.isEmpty()) {
            maps.colours[index] = 0;
        } else {
            std::int32_t mapped;
            if (const std::optional<qint64> known = m_colourKeys.find(key)) {
                mapped = static_cast<std::int32_t>(*known);
            } else {
                mapped = m_colourCount++;
                m_colourKeys.insert(key, mapped);
                m_colourTable.append(key + ";");
            }
            maps.colours[index] = mapped;
        }
        ++index;
        out.clear();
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
                writeToken(out, part, lexer);
                if (!semi)
                    break;
                finish();
                p = semi + 1;
            }
            continue;
        }
        writeToken(out, t, lexer);
    }
    if (!out.toByteArray().trimmed().isEmpty())
        finish();
}

std::shared_ptr<const std::vector<TableEntry>> HeaderTables::listEntries(const QByteArray &raw,
                                                                         const char *key) {
    const QByteArray digest = keyOf({raw, QByteArrayView(key)});
    if (auto found = m_listEntries.value(digest))
        return found;
    if (m_listEntryBytes + raw.size() > kMaxListEntryBytes) {
        m_listEntries.clear();
        m_listEntryBytes = 0;
    }
    auto read = std::make_shared<const std::vector<TableEntry>>(readTableEntries(raw, {key}));
    m_listEntries.insert(digest, read);
    m_listEntryBytes += raw.size();
    return read;
}

void HeaderTables::mergeLists(InputMaps &maps, const QByteArray &raw) {
    const auto read = listEntries(raw, "listid");
    const std::vector<TableEntry> &entries = *read;
    for (const TableEntry &e : entries)
        if (e.numbered && !maps.lists.count(e.number))
            maps.lists[e.number] = m_listCount++;
    ReferenceRenumberer renumberer(maps);
    renumberer.setTemplateCounter(&m_templateCount);
    renumberer.setDropLayoutBlanks(true);
    for (const TableEntry &e : entries) {
        if (!e.bytes.startsWith("\\list") || e.bytes.startsWith("\\listpicture"))
            continue;
        m_listTable.append(entryGroup(renumberer, e.bytes));
    }
}

void HeaderTables::mergeOverrides(InputMaps &maps, const QByteArray &raw) {
    const auto read = listEntries(raw, "ls");
    const std::vector<TableEntry> &entries = *read;
    for (const TableEntry &e : entries)
        if (e.numbered && !maps.overrides.count(e.number))
            maps.overrides[e.number] = m_overrideCount++;
    ReferenceRenumberer renumberer(maps);
    renumberer.setDropLayoutBlanks(true);
    for (const TableEntry &e : entries) {
        if (!e.numbered)
            continue;
        m_overrideTable.append(entryGroup(renumberer, e.bytes));
    }
}

void HeaderTables::mergeStyles(InputMaps &maps, const QByteArray &raw) {
    std::vector<TableEntry> entries = readTableEntries(raw, {"s", "cs", "ds", "ts"}, true);
    ReferenceRenumberer renumberer(maps);
    // The style sheet as it would read with its own numbers: an input whose
    // sheet reads the same as an earlier one's shares that one's styles.
    RtfWriter identity;
    for (const TableEntry &e : entries) {
        identity.writeRaw('{');
        renumberer.write(identity, e.bytes);
        identity.clearWordState();
        identity.writeBytes(e.name);
        identity.writeRaw('}');
    }
    const QByteArray sheet =
        keyOf({QByteArrayView(identity.bytes().constData(), identity.bytes().size())});
    if (auto known = knownStyleSheet(sheet)) {
        maps.styles = std::move(known);
        return;
    }
    auto styles = std::make_shared<NumberMap>();
    for (const TableEntry &e : entries)
        if (!styles->count(e.number))
            (*styles)[e.number] = m_styleCount++;
    renumberer.setStyles(styles.get());
    for (const TableEntry &e : entries) {
        RtfWriter out;
        out.writeRaw('{');
        if (!e.numbered)
            out.writeWord("s", true, styles->at(0));
        renumberer.write(out, e.bytes);
        out.writeBytes(uniqueStyleName(e.name));
        out.clearWordState();
        out.writeRaw("}\r\n");
        m_styleTable.append(out.bytes().constData(), out.bytes().size());
    }
    rememberStyleSheet(sheet, styles);
    maps.styles = std::move(styles);
}

std::shared_ptr<const NumberMap> HeaderTables::knownStyleSheet(const QByteArray &key) {
    if (auto recent = m_recentStyleSheets.value(key))
        return recent;
    const std::optional<qint64> at = m_styleSheets.find(key);
    if (!at)
        return nullptr;
    std::uint32_t count = 0;
    std::memcpy(&count, m_styleSheetMaps.read(*at, sizeof count).constData(), sizeof count);
    const QByteArray pairs =
        m_styleSheetMaps.read(*at + qint64(sizeof count), qsizetype(count) * 8);
    auto styles = std::make_shared<NumberMap>();
    for (qsizetype i = 0; i < pairs.size(); i += 8) {
        styles->emplace(qFromUnaligned<std::int32_t>(pairs.constData() + i),
                        qFromUnaligned<std::int32_t>(pairs.constData() + i + 4));
    }
    rememberStyleSheet(key, styles);
    return styles;
}

void HeaderTables::rememberStyleSheet(const QByteArray &key,
                                      std::shared_ptr<const NumberMap> styles) {
    if (!m_styleSheets.contains(key)) {
        QByteArray record;
        const auto count = static_cast<std::uint32_t>(styles->size());
        record.append(reinterpret_cast<const char *>(&count), sizeof count);
        for (const auto &[from, to] : *styles) {
            record.append(reinterpret_cast<const char *>(&from), 4);
            record.append(reinterpret_cast<const char *>(&to), 4);
        }
        m_styleSheets.insert(key, m_styleSheetMaps.size());
        m_styleSheetMaps.append(record);
    }
    const auto entries = static_cast<qsizetype>(styles->size()) + 1;
    if (m_recentStyleSheetEntries + entries > kMaxCachedMapEntries) {
        m_recentStyleSheets.clear();
        m_recentStyleSheetEntries = 0;
    }
    m_recentStyleSheets.insert(key, std::move(styles));
    m_recentStyleSheetEntries += entries;
}

QByteArray HeaderTables::defaultFormat(const InputMaps &maps, const QByteArray &raw) {
    RtfLexer lexer(raw.constData(), raw.size());
    RtfToken t;
    RtfWriter inner;
    int depth = 0;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (t.type == RtfTokenType::GroupOpen && ++depth == 1)
            continue;
        if (t.type == RtfTokenType::GroupClose && --depth <= 0)
            break;
        if (depth == 1 &&
            (t.is("defchp") || t.is("defpap") || (t.type == RtfTokenType::Symbol && t.hex == '*')))
            continue;
        writeToken(inner, t, lexer);
    }
    RtfWriter out;
    ReferenceRenumberer renumberer(maps);
    renumberer.setStyles(maps.styles.get());
    renumberer.write(out, inner.toByteArray());
    return out.toByteArray();
}

QByteArray HeaderTables::uniqueStyleName(const QByteArray &written) {
    QByteArray name = written.trimmed();
    while (name.endsWith(';'))
        name.chop(1);
    name = name.trimmed();
    // Numbers below the one last given to this name are all taken: the
    // search goes on from there, not from 2 for every input again. A name
    // that was free needs no such note: the search would start at 2 anyway.
    const QByteArray lower = name.toLower();
    const std::optional<qint64> next = m_styleNumbers.find(lower);
    QByteArray unique = name;
    qint64 n = 2;
    if (next) {
        n = *next;
        unique = name + ' ' + QByteArray::number(n++);
    }
    bool searched = false;
    QByteArray uniqueLower = next ? unique.toLower() : lower;
    for (; uniqueLower.isEmpty() || uniqueLower == "normal" || m_styleNames.contains(uniqueLower);
         ++n) {
        unique = name + ' ' + QByteArray::number(n);
        uniqueLower = unique.toLower();
        searched = true;
    }
    if (next || searched)
        m_styleNumbers.insert(lower, n);
    m_styleNames.insert(uniqueLower, 1);
    return unique + ';';
}

std::int32_t HeaderTables::fontEntry(const QByteArray &key) {
    if (const std::optional<qint64> known = m_fontKeys.find(key))
        return static_cast<std::int32_t>(*known);
    const std::int32_t number = m_fontCount++;
    m_fontKeys.insert(key, number);
    RtfWriter entry;
    entry.writeWord("f", true, number);
    entry.writeBytes(key); // a space first when the name follows the number
    m_fontTable.append("{" + entry.toByteArray() + "}");
    return number;
}

std::int32_t HeaderTables::unnamedFont() {
    if (m_unnamedFont < 0) {
        m_unnamedFont = m_fontCount++;
        m_fontTable.append("{\\f" + QByteArray::number(m_unnamedFont) + "\\fnil ;}");
    }
    return m_unnamedFont;
}

void HeaderTables::visitHeader(const std::function<void(std::string_view)> &text,
                               const std::function<void(const SpillBuffer &)> &table) const {
    text("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1");
    // Facing pages of a later input: its left-page headers and footers show
    // only when the document has facing pages. Turned on when that hides
    // nothing: no input without them has a header or footer for all pages
    // (with facing pages readers put those on right pages only).
    if (m_laterFacing && !m_allPagesHeader && !m_documentFacing)
        text("\\facingp");
    text("\r\n{\\fonttbl");
    table(m_fontTable);
    text("}\r\n{\\colortbl;");
    table(m_colourTable);
    text("}\r\n");
    if (!m_styleTable.isEmpty()) {
        text("{\\stylesheet\r\n");
        table(m_styleTable);
        text("}\r\n");
    }
    if (!m_listTable.isEmpty()) {
        text("{\\*\\listtable\r\n");
        table(m_listTable);
        text("}\r\n");
    }
    if (!m_overrideTable.isEmpty()) {
        text("{\\*\\listoverridetable\r\n");
        table(m_overrideTable);
        text("}\r\n");
    }
    // Readers take document settings before the first group of the body only.
    if (!m_documentSettings.isEmpty()) {
        text(std::string_view(m_documentSettings.constData(),
                              static_cast<std::size_t>(m_documentSettings.size())));
        text("\r\n");
    }
}

void HeaderTables::writeHeader(const ByteSink &into) const {
    visitHeader([&](std::string_view s) { into(s.data(), static_cast<qsizetype>(s.size())); },
                [&](const SpillBuffer &t) { t.writeTo(into); });
}

qint64 HeaderTables::headerSize() const {
    qint64 size = 0;
    visitHeader([&](std::string_view s) { size += static_cast<qint64>(s.size()); },
                [&](const SpillBuffer &t) { size += t.size(); });
    return size;
}

} // namespace plyndra

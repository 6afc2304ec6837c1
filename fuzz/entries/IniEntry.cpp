// The INI layer's fuzz entry: parse any bytes, read a value, write one key
// and read it back, with every untouched line kept; streamed in small blocks
// it must give what it gives whole.
#include "FuzzEntries.h"

#include "settings/IniDocument.h"

#include <QByteArray>
#include <QString>

namespace plyndra::fuzz {

namespace {

/// What a read returns for a value written as `value`: blanks around it
/// dropped, one pair of matching outer quotes removed, cut to the longest read.
QString readBackOf(const QString &value) {
    QString text = value.trimmed();
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
        text.back() == text.front())
        text = text.mid(1, text.size() - 2);
    return text.left(kIniMaxValueLength);
}

/// What rewriteIni writes from `file` in blocks of `blockSize`; "<failed>"
/// when it refuses.
QByteArray rewritten(const QByteArray &file, qsizetype blockSize, const QString &section,
                     const QString &key, const std::optional<QString> &value) {
    IniMemorySource source(file, blockSize);
    QByteArray out;
    if (!rewriteIni(source, section, key, value, [&out](QByteArrayView bytes) {
            out.append(bytes);
            return true;
        }))
        return QByteArrayLiteral("<failed>");
    return out;
}

qsizetype commonPrefix(const QByteArray &a, const QByteArray &b) {
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

void iniRoundTrip(const std::uint8_t *data, std::size_t size) {
    if (size < 3)
        return;
    const auto *bytes = reinterpret_cast<const char *>(data);
    qsizetype at = 3;
    const auto take = [&](qsizetype want) {
        const qsizetype n = std::min<qsizetype>(want, static_cast<qsizetype>(size) - at);
        const QString text = QString::fromUtf8(bytes + at, n);
        at += n;
        return text;
    };
    const QString section = take(data[0] % 32);
    const QString key = take(data[1] % 32);
    const QString value = take(data[2]);
    const QByteArray file(bytes + at, static_cast<qsizetype>(size) - at);

    // Read and written in small blocks, the text gives what it gives whole:
    // lines, names and values cut anywhere by a block end are still judged
    // as one (the first byte's top bits pick the block size).
    constexpr qsizetype kBlockSizes[] = {1, 2, 3, 5, 7, 16, 61, 4096};
    const qsizetype blockSize = kBlockSizes[data[0] / 32];
    IniMemorySource wholeSource(file, file.size() + 1);
    IniMemorySource blockSource(file, blockSize);
    QString wholeValue;
    QString blockValue;
    PLYNDRA_FUZZ_CHECK(findIniValue(wholeSource, section, key, wholeValue) ==
                       findIniValue(blockSource, section, key, blockValue));
    PLYNDRA_FUZZ_CHECK(wholeValue == blockValue);
    for (const std::optional<QString> &change : {std::optional<QString>(), std::optional(value)})
        PLYNDRA_FUZZ_CHECK(rewritten(file, file.size() + 1, section, key, change) ==
                           rewritten(file, blockSize, section, key, change));

    IniDocument doc = IniDocument::fromBytes(file);
    if (const std::optional<QString> read = doc.value(section, key))
        PLYNDRA_FUZZ_CHECK(read->size() <= kIniMaxValueLength);
    const QByteArray before = doc.toBytes();
    if (!doc.setValue(section, key, value)) {
        PLYNDRA_FUZZ_CHECK(doc.toBytes() == before);
        return;
    }
    const QByteArray after = doc.toBytes();

    // The value reads back, from the document and from its bytes.
    PLYNDRA_FUZZ_CHECK(doc.value(section, key) == readBackOf(value));
    PLYNDRA_FUZZ_CHECK(IniDocument::fromBytes(after).value(section, key) == readBackOf(value));

    // Every other line keeps its bytes: what changed is either the rest of one
    // line (a value replaced) or nothing (lines added, and perhaps a line
    // ending given to a last line that had none).
    const qsizetype prefix = commonPrefix(before, after);
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    const QByteArray added = after.mid(prefix, after.size() - prefix - suffix);
    PLYNDRA_FUZZ_CHECK(!removed.contains('\n'));
    PLYNDRA_FUZZ_CHECK(added.count('\n') <= 3);

    // Parsing what was written and writing the same value again changes
    // nothing (blanks at the front of a value add to those kept after "=").
    IniDocument again = IniDocument::fromBytes(after);
    PLYNDRA_FUZZ_CHECK(again.setValue(section, key, value));
    if (!value.startsWith(u' ') && !value.startsWith(u'\t'))
        PLYNDRA_FUZZ_CHECK(again.toBytes() == after);
}

} // namespace plyndra::fuzz

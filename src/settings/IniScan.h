#pragma once
// The INI text as a stream: one key looked up, or one key written, with
// memory bounded whatever the size of the file or of its lines.
//
// The bytes are taken as UTF-8 text (a UTF-8 byte-order mark dropped, UTF-16
// with a byte-order mark transcoded; malformed bytes read as U+FFFD but are
// copied as they are) and cut into lines at LF, CR LF or a lone CR. Each line
// is judged as it passes, holding no more of it than a name to compare and
// the part of a value that a read returns:
//   - blanks (space, tab) first, then ';' makes a comment;
//   - '[' makes a section line, named by the text up to ']' (or the line end);
//   - otherwise a line with '=' is a key line, named by the text before the
//     first '=', its value the text after it;
//   - names and values are trimmed of white space; names match without case.
// The first matching section and, in it, the first matching key win.
//
// A write reads the text twice: once to find where the key goes, once to
// copy it with the change, so the writer too holds a block at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace plyndra {

/// The longest value a read returns, in UTF-16 code units.
inline constexpr qsizetype kIniMaxValueLength = 2047;

/// The bytes of an INI file, read from the first one in blocks, as often as
/// needed.
class IniSource {
public:
    virtual ~IniSource() = default;
    /// Reads up to `size` bytes into `into`: how many, 0 at the end, -1 when
    /// reading fails.
    virtual qint64 read(char *into, qint64 size) = 0;
    /// Goes back to the first byte; false when that fails.
    virtual bool rewind() = 0;
};

/// An IniSource over bytes in memory, handed out `blockSize` bytes at a time.
class IniMemorySource final : public IniSource {
public:
    explicit IniMemorySource(QByteArrayView bytes, qsizetype blockSize = qsizetype(1) << 16)
        : m_bytes(bytes), m_blockSize(std::max<qsizetype>(blockSize, 1)) {}
    qint64 read(char *into, qint64 size) override;
    bool rewind() override;

private:
    QByteArrayView m_bytes;
    qsizetype m_blockSize;
    qsizetype m_at = 0;
};

/// How a look-up went.
enum class IniLookup {
    Found,
    Missing, ///< no such section, or no such key in it
    Failed,  ///< the source could not be read
};

/// The value under `key` in the first section named `section` in the text of
/// `source`: trimmed, with one pair of matching outer quotes (" or ')
/// removed, cut to kIniMaxValueLength. Reading stops at the end of that key's
/// line, or of that section.
IniLookup findIniValue(IniSource &source, const QString &section, const QString &key,
                       QString &value);

/// True when a write of `value` under `key` in `section` can be made: no
/// line break in any of them, names not blank, a section name without ']',
/// a key name without '=' that does not start like a section or a comment.
bool isWritableIniKey(const QString &section, const QString &key, const QString &value);

/// Writes the text of `source` through `write` (which returns false when it
/// fails), as UTF-8 with a byte-order mark only when the text itself begins
/// like one (so that it reads back the same), and with `key` in `section` set
/// to `value` when one is given: the first matching key's value replaced in
/// its line (blanks after '=' kept), else the key added after the last key
/// line of the first matching section, else the section with the key added
/// at the end. New lines end like the first line of the text (LF where it
/// has none on POSIX, CR LF on Windows). Every other line keeps its bytes.
/// False when the source cannot be read, `write` fails, or the key is not
/// writable (isWritableIniKey); what was written then is incomplete.
bool rewriteIni(IniSource &source, const QString &section, const QString &key,
                const std::optional<QString> &value,
                const std::function<bool(QByteArrayView)> &write);

} // namespace plyndra

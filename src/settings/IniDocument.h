#pragma once
// The INI layer under the settings: one file's text as lines, with the
// semantics of the classic private-profile functions (section and key names
// match case-insensitively and ignoring surrounding blanks, the first matching
// section and key win, a write changes one line or adds one while every other
// line keeps its bytes), and one value read from or written to a file.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace plyndra {

/// The longest value a read returns, in UTF-16 code units.
inline constexpr qsizetype kIniMaxValueLength = 2047;

/// The text of one INI file, held as its raw lines.
class IniDocument {
public:
    /// Parses file contents. UTF-8 with or without a byte-order mark and
    /// UTF-16 of either byte order with a byte-order mark are understood; any
    /// other bytes are taken as UTF-8 (malformed sequences read as U+FFFD but
    /// are kept as they were in lines that are not rewritten). Never fails.
    static IniDocument fromBytes(const QByteArray &contents);

    /// The value under `key` in `section`, trimmed of blanks, with one pair of
    /// matching outer quotes (" or ') removed, cut to kIniMaxValueLength.
    /// nullopt when the section or the key does not exist.
    std::optional<QString> value(const QString &section, const QString &key) const;

    /// Replaces the value of the first matching key in place, else adds the
    /// key after the last key line of the first matching section, else adds
    /// the section with the key at the end. False (nothing changed) when the
    /// value, section or key holds a line break, or a name is blank.
    bool setValue(const QString &section, const QString &key, const QString &value);

    /// The contents to write back: UTF-8, with a byte-order mark only when the
    /// text itself begins like one (so that it reads back the same).
    QByteArray toBytes() const;

private:
    struct Line {
        QByteArray text;   // the line without its ending
        QByteArray ending; // "\n", "\r\n" or empty for a last line without one
    };
    enum class LineKind { Other, Section, Key };
    struct ParsedLine {
        LineKind kind = LineKind::Other;
        QString name;           // section or key name, trimmed
        qsizetype valueAt = -1; // byte offset of the value in a key line
    };

    static ParsedLine parse(const QByteArray &text);
    /// Index of the first line of the first section named `section`, or -1.
    qsizetype findSection(const QString &section) const;
    QByteArray newLineEnding() const;

    std::vector<Line> m_lines;
};

/// How a read of a file went.
enum class IniReadStatus { Found, Missing, Failed };

struct IniReadResult {
    IniReadStatus status = IniReadStatus::Missing;
    QString value; // set when status is Found
};

/// Reads one value from the file at `path`. Missing when the file, the section
/// or the key does not exist; Failed when the file exists but cannot be read.
IniReadResult readIniValue(const QString &path, const QString &section, const QString &key);

/// Writes one value into the file at `path` (created when missing) through a
/// temporary file and a rename. False on any failure; the file is then left as
/// it was.
bool writeIniValue(const QString &path, const QString &section, const QString &key,
                   const QString &value);

} // namespace plyndra

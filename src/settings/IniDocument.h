#pragma once
// The INI layer under the settings, with the semantics of the classic
// private-profile functions (section and key names match case-insensitively
// and ignoring surrounding blanks, the first matching section and key win, a
// write changes one line or adds one while every other line keeps its bytes):
// one value read from or written to a file, and the same on text in memory.
// Both stream the text (IniScan), so a file of any size takes a few blocks of
// memory.

#include "settings/IniScan.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace plyndra {

/// The text of one INI file, held in memory as it would be written back.
class IniDocument {
public:
    /// Takes file contents. UTF-8 with or without a byte-order mark and
    /// UTF-16 of either byte order with a byte-order mark are understood; any
    /// other bytes are taken as UTF-8 (malformed sequences read as U+FFFD but
    /// are kept as they were in lines that are not rewritten). Never fails.
    static IniDocument fromBytes(const QByteArray &contents);

    /// The value under `key` in `section` (see findIniValue); nullopt when
    /// the section or the key does not exist.
    std::optional<QString> value(const QString &section, const QString &key) const;

    /// Sets `key` in `section` to `value` (see rewriteIni). False (nothing
    /// changed) when the key is not writable (isWritableIniKey).
    bool setValue(const QString &section, const QString &key, const QString &value);

    /// The contents to write back: UTF-8, with a byte-order mark only when the
    /// text itself begins like one (so that it reads back the same).
    QByteArray toBytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

/// How a read of a file went.
enum class IniReadStatus { Found, Missing, Failed };

struct IniReadResult {
    IniReadStatus status = IniReadStatus::Missing;
    QString value; // set when status is Found
};

/// Reads one value from the file at `path`. Missing when the file, the
/// section or the key does not exist; Failed when the file cannot be read or
/// is not a regular file (a FIFO or device is never read: it could block or
/// never end).
IniReadResult readIniValue(const QString &path, const QString &section, const QString &key);

/// Writes one value into the file at `path` (created when missing) through a
/// temporary file and a rename. False on any failure, and for a path that
/// names anything but a regular file; the file is then left as it was.
bool writeIniValue(const QString &path, const QString &section, const QString &key,
                   const QString &value);

} // namespace plyndra

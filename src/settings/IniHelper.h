#pragma once
// The settings store: single string values under a section and key of the
// settings file. Every call opens and releases the file; nothing is cached,
// nothing is shown, nothing is logged.
//
// Where the file lives (the same rule for reads and writes, so a value that
// was written is the value that is read back):
//   1. Config.ini beside the program file, when it exists;
//   2. else Config.ini in the per-user configuration folder, when it exists;
//   3. else beside the program file, when the program's folder is writable;
//   4. else the per-user configuration folder (created on the first write).

#include <QString>

/// The value under `key` in `section` (names match case-insensitively and
/// ignoring surrounding blanks; the first match wins), with surrounding blanks
/// and one pair of matching outer quotes removed, cut to 2047 characters.
/// `defaultValue` when the file, the section or the key does not exist; the
/// empty string for a key with an empty value and for any other failed read.
QString IniReadString(const QString &section, const QString &key, const QString &defaultValue);

/// Stores `value` under `key` in `section`, creating the file, section or key
/// as needed and replacing an existing value in place; every other line of the
/// file stays as it was. True on success; false on any failure (a value with a
/// line break, an unwritable place), in which case the file is left untouched.
bool IniWriteString(const QString &section, const QString &key, const QString &value);

/// The file the store reads and writes now, by the rule above (or the path set
/// by IniSetFilePathOverride).
QString IniFilePath();

/// The settings file by the rule above for the given program folder and
/// per-user configuration folder (both without a trailing separator).
QString IniChooseFilePath(const QString &programFolder, const QString &perUserFolder);

/// Points the store at `path` instead of its normal place (used by tests and
/// by anyone who needs a settings file elsewhere). An empty path restores the
/// normal place.
void IniSetFilePathOverride(const QString &path);

#pragma once
// The program's settings, typed: where Config.ini lives and what each key of
// its section [Main] means. Every getter and setter opens and releases the
// file, so a change made by hand, or by another copy of the program, shows at
// the next call; nothing is cached, nothing is shown, nothing is logged.
//
// Where the file lives (the same rule for reads and writes, so a value that
// was written is the value that is read back):
//   1. Config.ini beside the program file, when it exists and can be written;
//   2. else Config.ini in the per-user configuration folder, when it exists;
//   3. else beside the program file, when none is there and the program's
//      folder can be written;
//   4. else the per-user configuration folder (created on the first write).
// So where the file beside the program cannot be written (a system-wide
// install), writes go to the per-user file and reads look there first; a key
// that file lacks is read from the file beside the program, so that values
// set there for every user hold until the user sets his own.

#include "codepage/CodePage.h"

#include <QString>

namespace plyndra {

class Settings {
public:
    /// The settings file in its place by the rule above, looked up anew at
    /// every call.
    Settings() = default;
    /// The settings file at `filePath` and nowhere else (tests, tools); its
    /// folder is never created.
    explicit Settings(QString filePath);
    /// The settings file by the rule above for the given program folder and
    /// per-user configuration folder instead of the program's own (tests).
    static Settings inFolders(QString programFolder, QString perUserFolder);

    /// The file the settings are written to now, and read from first.
    QString filePath() const;

    /// The settings file by the rule above for the given program folder and
    /// per-user configuration folder (both without a trailing separator).
    static QString chooseFilePath(const QString &programFolder, const QString &perUserFolder);

    /// The output folder when none is stored: "D:\" on Windows; elsewhere,
    /// where no drive letters exist, the documents folder when it exists,
    /// else the home folder, with a trailing separator.
    static QString defaultOutputFolder();

    /// The output folder to start with: LastFolder as stored, neither trimmed
    /// nor checked; defaultOutputFolder() when it is missing, blank (nothing
    /// but characters up to U+0020) or cannot be read.
    QString lastFolder() const;
    /// The three options. Each is on when its key is missing and when it holds
    /// exactly "True"; any other value (also "true", "1" or an empty one) and
    /// a failed read mean off.
    bool keepOnTop() const;
    bool addFileName() const;
    bool addBlankLine() const;
    /// The code page of the plain-text merge: the CodePage key when it names
    /// a supported code page (such as 936 or 65001), else the system's.
    CodePageId codePage() const;

    /// Each setter stores its value ("True"/"False" for an option), replacing
    /// the key's line in place and keeping every other line of the file.
    /// True on success; false when the file cannot be written, in which case
    /// it is left as it was.
    bool setLastFolder(const QString &folder);
    bool setKeepOnTop(bool on);
    bool setAddFileName(bool on);
    bool setAddBlankLine(bool on);

private:
    /// The stored value; `defaultValue` when the file, the section or the key
    /// is missing; empty when the file cannot be read.
    QString read(const QString &key, const QString &defaultValue) const;
    bool readOption(const QString &key) const;
    bool write(const QString &key, const QString &value) const;

    /// The folders the rule chooses between.
    QString programFolder() const;
    QString perUserFolder() const;
    /// Config.ini beside the program, when the place is chosen by the rule.
    QString besideProgramPath() const;

    QString m_filePath;      // empty: the place by the rule
    QString m_programFolder; // empty: the program's own
    QString m_perUserFolder; // empty: plyndra/ in the user's configuration folder
};

} // namespace plyndra

// The settings keys of section [Main], their defaults and their values, over
// the INI layer; and the rule for where Config.ini lives.
#include "settings/Settings.h"

#include "settings/IniDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace plyndra {

namespace {

const QString kFileName = QStringLiteral("Config.ini");
const QString kSection = QStringLiteral("Main");
const QString kLastFolder = QStringLiteral("LastFolder");
const QString kKeepOnTop = QStringLiteral("KeepOnTop");
const QString kAddFileName = QStringLiteral("AddFileName");
const QString kAddBlankLine = QStringLiteral("AddBlankLine");
const QString kCodePage = QStringLiteral("CodePage");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

bool isBlank(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x20; });
}

} // namespace

Settings::Settings(QString filePath) : m_filePath(std::move(filePath)) {}

Settings Settings::inFolders(QString programFolder, QString perUserFolder) {
    Settings settings;
    settings.m_programFolder = std::move(programFolder);
    settings.m_perUserFolder = std::move(perUserFolder);
    return settings;
}

QString Settings::filePath() const {
    if (!m_filePath.isEmpty())
        return m_filePath;
    return chooseFilePath(programFolder(), perUserFolder());
}

QString Settings::programFolder() const {
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

QString Settings::perUserFolder() const {
    if (!m_perUserFolder.isEmpty())
        return m_perUserFolder;
    // One per-user folder for both programs, named after the window program:
    // AppConfigLocation would be named after each executable, and
    // plyndra-merge would not see the window's settings.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/plyndra");
}

QString Settings::besideProgramPath() const {
    if (!m_filePath.isEmpty())
        return m_filePath;
    return programFolder() + QLatin1Char('/') + kFileName;
}

QString Settings::chooseFilePath(const QString &programFolder, const QString &perUserFolder) {
    const QString besideProgram = programFolder + QLatin1Char('/') + kFileName;
    const QString perUser = perUserFolder + QLatin1Char('/') + kFileName;
    const QFileInfo beside(besideProgram);
    // A write replaces the file through a new one in its folder: both must
    // be writable, and the file must be a regular one.
    const bool folderWritable = QFileInfo(programFolder).isWritable();
    const bool besideExists = beside.exists() || beside.isSymLink();
    if (besideExists && beside.isFile() && beside.isWritable() && folderWritable)
        return besideProgram;
    if (QFileInfo::exists(perUser))
        return perUser;
    if (!besideExists && folderWritable)
        return besideProgram;
    return perUser;
}

QString Settings::defaultOutputFolder() {
#ifdef Q_OS_WIN
    return QStringLiteral("D:\\");
#else
    // The documents folder is named even where it was never made; an output
    // folder that does not exist would fail the first merge.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Both come clean, so only a root already ends with the separator.
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
#endif
}

QString Settings::read(const QString &key, const QString &defaultValue) const {
    try {
        const QString path = filePath();
        const IniReadResult result = readIniValue(path, kSection, key);
        switch (result.status) {
        case IniReadStatus::Found:
            return result.value;
        case IniReadStatus::Missing: {
            // The per-user file in place of one beside the program that
            // cannot be written: what it lacks comes from that one, which
            // holds what was set for every user (a file that cannot be read
            // there holds nothing).
            const QString besideProgram = besideProgramPath();
            if (besideProgram == path)
                return defaultValue;
            const IniReadResult shared = readIniValue(besideProgram, kSection, key);
            return shared.status == IniReadStatus::Found ? shared.value : defaultValue;
        }
        case IniReadStatus::Failed:
            break;
        }
    } catch (...) {
        // A failed read gives the empty string, whatever went wrong.
    }
    return {};
}

bool Settings::readOption(const QString &key) const {
    return read(key, kTrue) == kTrue;
}

bool Settings::write(const QString &key, const QString &value) const {
    try {
        const QString path = filePath();
        // The per-user folder may not exist yet; the program's folder always
        // does, and a file given by path is used only where it is.
        const QString folder = QFileInfo(path).absolutePath();
        if (m_filePath.isEmpty() && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
            return false;
        return writeIniValue(path, kSection, key, value);
    } catch (...) {
        return false;
    }
}

QString Settings::lastFolder() const {
    const QString folder = read(kLastFolder, QString());
    return isBlank(folder) ? defaultOutputFolder() : folder;
}

bool Settings::keepOnTop() const {
    return readOption(kKeepOnTop);
}

bool Settings::addFileName() const {
    return readOption(kAddFileName);
}

bool Settings::addBlankLine() const {
    return readOption(kAddBlankLine);
}

CodePageId Settings::codePage() const {
    return systemCodePage(parseCodePageSetting(read(kCodePage, QString())));
}

bool Settings::setLastFolder(const QString &folder) {
    return write(kLastFolder, folder);
}

bool Settings::setKeepOnTop(bool on) {
    return write(kKeepOnTop, on ? kTrue : kFalse);
}

bool Settings::setAddFileName(bool on) {
    return write(kAddFileName, on ? kTrue : kFalse);
}

bool Settings::setAddBlankLine(bool on) {
    return write(kAddBlankLine, on ? kTrue : kFalse);
}

} // namespace plyndra

#include "settings/IniHelper.h"

#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kFileName = QStringLiteral("Config.ini");

QString &pathOverride() {
    static QString path;
    return path;
}

} // namespace

QString IniChooseFilePath(const QString &programFolder, const QString &perUserFolder) {
    const QString besideProgram = programFolder + QLatin1Char('/') + kFileName;
    const QString perUser = perUserFolder + QLatin1Char('/') + kFileName;
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    if (QFileInfo::exists(perUser))
        return perUser;
    if (QFileInfo(programFolder).isWritable())
        return besideProgram;
    return perUser;
}

QString IniFilePath() {
    if (!pathOverride().isEmpty())
        return pathOverride();
    // One per-user folder for both programs, named after the window program:
    // AppConfigLocation would be named after each executable, and
    // plyndra-merge would not see the window's settings.
    const QString perUserFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/plyndra");
    return IniChooseFilePath(QCoreApplication::applicationDirPath(), perUserFolder);
}

void IniSetFilePathOverride(const QString &path) {
    pathOverride() = path;
}

QString IniReadString(const QString &section, const QString &key, const QString &defaultValue) {
    try {
        const plyndra::IniReadResult result = plyndra::iniReadFile(IniFilePath(), section, key);
        switch (result.status) {
        case plyndra::IniReadStatus::Found:
            return result.value;
        case plyndra::IniReadStatus::Missing:
            return defaultValue.left(plyndra::kIniMaxValueLength);
        case plyndra::IniReadStatus::Failed:
            break;
        }
    } catch (...) {
        // A failed read gives the empty string, whatever went wrong.
    }
    return {};
}

bool IniWriteString(const QString &section, const QString &key, const QString &value) {
    try {
        const QString path = IniFilePath();
        // The per-user folder may not exist yet; the program's folder always does.
        const QString folder = QFileInfo(path).absolutePath();
        if (pathOverride().isEmpty() && !QFileInfo::exists(folder) && !QDir().mkpath(folder))
            return false;
        return plyndra::iniWriteFile(path, section, key, value);
    } catch (...) {
        return false;
    }
}

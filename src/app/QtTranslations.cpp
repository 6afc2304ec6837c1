// Qt's own texts in Chinese.
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace plyndra {

bool installQtTranslations() {
    auto *translator = new QTranslator(QCoreApplication::instance());
    // qtbase_zh_CN.qm: the texts of Qt's widgets and core classes.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace plyndra

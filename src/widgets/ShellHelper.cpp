#include "widgets/ShellHelper.h"

#include <QDesktopServices>

#include <array>

QUrl ShellTargetUrl(const QString &target) {
    static const std::array<QLatin1StringView, 3> webSchemes{
        QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("mailto:")};
    for (const QLatin1StringView scheme : webSchemes) {
        if (target.startsWith(scheme, Qt::CaseInsensitive))
            return QUrl(target);
    }
    return QUrl::fromLocalFile(target);
}

void ShellOpen(const QString &target) {
    if (target.isEmpty())
        return;
    QDesktopServices::openUrl(ShellTargetUrl(target));
}

// Opening with the desktop: which targets are web addresses, and the request.
#include "widgets/DesktopOpen.h"

#include <QDesktopServices>

#include <array>

namespace plyndra {

QUrl desktopUrlFor(const QString &target) {
    static const std::array<QLatin1StringView, 3> webSchemes{
        QLatin1StringView("http://"), QLatin1StringView("https://"), QLatin1StringView("mailto:")};
    for (const QLatin1StringView scheme : webSchemes) {
        if (target.startsWith(scheme, Qt::CaseInsensitive))
            return QUrl(target);
    }
    return QUrl::fromLocalFile(target);
}

void openWithDesktop(const QString &target) {
    if (target.isEmpty())
        return;
    QDesktopServices::openUrl(desktopUrlFor(target));
}

} // namespace plyndra

// Where the program's windows appear.
#include "app/WindowPlacement.h"

#include <algorithm>

namespace plyndra {

QPoint centredTopLeft(const QRect &desktop, const QSize &outer) {
    const int left = desktop.left() + desktop.width() / 2 - outer.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - outer.height() / 2;
    return QPoint(std::max(left, desktop.left()), std::max(top, desktop.top()));
}

QPoint centredOnOwner(const QRect &owner, const QSize &outer, const QRect &screen) {
    int left = owner.left() + owner.width() / 2 - outer.width() / 2;
    int top = owner.top() + owner.height() / 2 - outer.height() / 2;
    // Off the right or bottom edge first, so that the left and top edges win
    // for a window larger than the screen: its title bar stays reachable.
    left = std::max(std::min(left, screen.left() + screen.width() - outer.width()), screen.left());
    top = std::max(std::min(top, screen.top() + screen.height() - outer.height()), screen.top());
    return QPoint(left, top);
}

} // namespace plyndra

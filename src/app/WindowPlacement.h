#pragma once
// Where the program's windows appear: the main window centred on the
// desktop, a dialog centred on the window that owns it. Plain geometry, no
// widgets: testable headless.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace plyndra {

/// The top-left corner that centres a window of outer size `outer` on
/// `desktop` (the rectangle enclosing all monitors); each half drops its
/// fraction, and a corner left of or above the desktop is moved onto it.
QPoint centredTopLeft(const QRect &desktop, const QSize &outer);

/// The top-left corner that centres a window of outer size `outer` on the
/// outer rectangle `owner` of the window that owns it, each half dropping its
/// fraction; then moved as little as needed to lie inside `screen` (the
/// available area of the owner's screen), its top-left corner first where it
/// is larger than the screen.
QPoint centredOnOwner(const QRect &owner, const QSize &outer, const QRect &screen);

} // namespace plyndra

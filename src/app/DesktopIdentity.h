// How the program makes itself known to the desktop: the icon its windows
// carry and the name of its desktop entry.
#pragma once

namespace plyndra {

/// Gives every window of the application the program's icon (the PNG
/// renderings of data/icons, built into the program, so no icon theme is
/// needed) and names the desktop entry the program was launched from, by
/// which Wayland compositors and task bars find its launcher and icon. Call
/// once, after the QApplication exists.
void setDesktopIdentity();

} // namespace plyndra

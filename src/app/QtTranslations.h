#pragma once
// Qt's own texts (buttons of the error box, the folder dialog, the help of
// the command line) in Chinese, like the window's.

namespace plyndra {

/// Loads Qt's Chinese (simplified) translations from Qt's translations
/// folder and installs them in the application, whatever the user's locale:
/// the window's own texts are Chinese everywhere. Call once, after the
/// application object exists and before any widget is made. False when Qt's
/// translations are not installed (Debian: qt6-translations-l10n); Qt then
/// speaks English.
bool installQtTranslations();

} // namespace plyndra

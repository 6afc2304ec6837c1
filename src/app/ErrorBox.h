#pragma once
// The error box of a failed merge.

#include <QString>

namespace plyndra {

/// Shows `text` in a modal message box with the caption "错误", the critical
/// icon and one OK button, owned by the active window; returns when the user
/// closes it.
void showErrorBox(const QString &text);

} // namespace plyndra

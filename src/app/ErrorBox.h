#pragma once
// The error box of a failed merge.

#include <QString>

#include <functional>

/// Shows `text` in a modal message box with the caption "错误", the critical
/// icon and one OK button, owned by the active window; returns when the user
/// closes it. With a hook set (SetErrorBoxHook) the hook gets the text instead
/// and nothing is shown.
void ShowErrorBox(const QString &text);

/// Replaces the box by `hook` (tests observe the text without a blocking
/// dialog); an empty hook restores the box.
void SetErrorBoxHook(std::function<void(const QString &text)> hook);

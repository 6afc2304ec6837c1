#pragma once
// The error box, for a failed merge and for any error that escapes a
// handler of the window.

#include <QString>

#include <exception>
#include <functional>

namespace plyndra {

/// The error box text for `error`: a MergeError's own, "EOutOfMemory: Out of
/// memory" for memory that ran out, "Exception: " and the text of any other
/// std::exception, a fixed text for anything else.
QString errorBoxTextOf(const std::exception_ptr &error);

/// Shows the text of `error` with `showBox`. Never throws: where even that
/// fails (the box needs memory too), the text, or failing that a fixed one,
/// goes to standard error.
void showErrorWith(const std::function<void(const QString &text)> &showBox,
                   const std::exception_ptr &error) noexcept;

/// Shows `text` in a modal message box with the caption "错误", the critical
/// icon and one OK button, owned by the active window; returns when the user
/// closes it.
void showErrorBox(const QString &text);

} // namespace plyndra

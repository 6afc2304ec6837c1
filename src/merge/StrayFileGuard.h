#pragma once
// Named temporary files that an interrupted program must not leave behind.
//
// A merge's output file has no name until it is complete where the system
// allows that (Linux O_TMPFILE), so even SIGKILL leaves nothing. Where it does
// not, and for the moment between naming a finished file and renaming it onto
// the output, the name is guarded here: SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE then remove every guarded file before the signal ends the program
// as it would have without us. The handler is installed, when a guard is
// made, only for a signal at its default action (one the program ignores or
// handles itself is left alone). SIGKILL cannot be caught.

#include <QByteArray>

namespace plyndra {

class StrayFileGuard {
public:
    /// Guards the file at `nativePath` (absolute, as the system takes it)
    /// until destroyed or released. A path longer than the system's path
    /// limit, or more guards at once than the guard table holds (16; a merge
    /// needs two at most), go unguarded.
    explicit StrayFileGuard(const QByteArray &nativePath);
    /// Stops guarding; the file itself is not touched.
    ~StrayFileGuard();
    StrayFileGuard(const StrayFileGuard &) = delete;
    StrayFileGuard &operator=(const StrayFileGuard &) = delete;

private:
    int m_slot = -1;
};

} // namespace plyndra

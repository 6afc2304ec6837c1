// The guarded names live in a fixed table the signal handler can read without
// locks or allocation: the handler only calls unlink(), sigaction() and
// raise(), which are async-signal-safe.
#include "merge/StrayFileGuard.h"

#ifdef Q_OS_UNIX
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>
#endif

namespace plyndra {

#ifdef Q_OS_UNIX

namespace {

constexpr int kSlotCount = 16;
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct Slot {
    std::atomic<bool> taken{false}; ///< owned by a guard (its path may be half written)
    std::atomic<bool> armed{false}; ///< the path is complete: the handler removes it
    char path[PATH_MAX];
};

Slot g_slots[kSlotCount];

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads these");

extern "C" void removeStrayFilesAndStop(int signal) {
    for (Slot &slot : g_slots) {
        if (slot.armed.load(std::memory_order_acquire))
            ::unlink(slot.path);
    }
    // End the program as the signal would have: default action, delivered
    // once this handler returns (the signal is blocked until then).
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

void installHandlers() {
    struct sigaction ours {};
    ours.sa_handler = removeStrayFilesAndStop;
    sigemptyset(&ours.sa_mask);
    for (const int signal : kHandledSignals)
        sigaddset(&ours.sa_mask, signal);
    for (const int signal : kHandledSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool atDefault =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (atDefault)
            ::sigaction(signal, &ours, nullptr);
    }
}

} // namespace

StrayFileGuard::StrayFileGuard(const QByteArray &nativePath) {
    // Looked at anew for every guard: a signal set back to its default
    // since (in a child process, say) gets the handler again.
    installHandlers();
    if (nativePath.size() >= PATH_MAX || nativePath.contains('\0'))
        return;
    for (int i = 0; i < kSlotCount; ++i) {
        bool expected = false;
        if (!g_slots[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
            continue;
        std::memcpy(g_slots[i].path, nativePath.constData(), std::size_t(nativePath.size()) + 1);
        g_slots[i].armed.store(true, std::memory_order_release);
        m_slot = i;
        return;
    }
}

StrayFileGuard::~StrayFileGuard() {
    if (m_slot < 0)
        return;
    g_slots[m_slot].armed.store(false, std::memory_order_release);
    g_slots[m_slot].taken.store(false, std::memory_order_release);
}

#else

// Other systems end a program without running its code on these signals'
// counterparts; nothing to guard with here.
StrayFileGuard::StrayFileGuard(const QByteArray &) {}
StrayFileGuard::~StrayFileGuard() = default;

#endif

} // namespace plyndra

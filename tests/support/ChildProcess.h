#pragma once
// Running part of a test in a forked child: work that changes the process
// itself (its user, its groups) or that may never finish.

#include <QByteArray>
#include <QString>

#include <functional>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

/// Runs `work` in a forked child and returns the text it returns, or
/// "<child ended by signal N>" when the child did not finish. With `seconds`
/// (not negative), a child that writes nothing more for that long is killed
/// and "<hung>" comes back.
inline QString runInChild(const std::function<QString()> &work, int seconds = -1) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return QStringLiteral("<no pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const QByteArray result = work().toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(pipe[1], result.constData(), result.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray result;
    pollfd ready{pipe[0], POLLIN, 0};
    for (;;) {
        if (::poll(&ready, 1, seconds < 0 ? -1 : seconds * 1000) <= 0) {
            ::kill(child, SIGKILL);
            ::close(pipe[0]);
            ::waitpid(child, nullptr, 0);
            return QStringLiteral("<hung>");
        }
        char block[4096];
        const ssize_t n = ::read(pipe[0], block, sizeof block);
        if (n <= 0)
            break;
        result.append(block, n);
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return QStringLiteral("<child ended by signal %1>").arg(WTERMSIG(status));
    return QString::fromUtf8(result);
}

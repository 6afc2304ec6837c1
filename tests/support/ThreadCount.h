#pragma once
// How many threads the test process runs: a merge's threads must all have
// ended when it returns, whether it succeeded, failed or was cancelled.

#include <QDir>

/// The threads of this process, or -1 where the system does not tell (it
/// does on Linux).
inline int threadCount() {
    const QDir tasks(QStringLiteral("/proc/self/task"));
    return tasks.exists() ? int(tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()) : -1;
}

#pragma once
// A regular file that nobody may read, root included (tests run as root in CI,
// where permission bits alone stop nothing).

#include <QFile>
#include <QFileInfo>
#include <QString>

/// The path of such a file, or an empty string where the system has none.
inline QString unreadableRegularFile() {
    const QString path = QStringLiteral("/proc/sys/vm/drop_caches");
    QFile probe(path);
    if (!QFileInfo(path).isFile() || probe.open(QIODevice::ReadOnly))
        return {};
    return path;
}

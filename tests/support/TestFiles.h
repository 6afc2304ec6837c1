#pragma once
// Small helpers the tests share: writing and reading whole files, and lists
// of texts written as UTF-8 literals.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>

/// Writes `bytes` as the whole content of `path` (created or truncated);
/// fails the running test when it cannot.
inline void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
             qPrintable(path + QStringLiteral(": ") + file.errorString()));
    QCOMPARE(file.write(bytes), bytes.size());
}

/// The whole content of `path`, or "<missing>" when it cannot be opened, so
/// that a missing file never compares equal to an empty one.
inline QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

/// A list of texts written as UTF-8 literals.
inline QStringList strings(std::initializer_list<const char *> texts) {
    QStringList list;
    for (const char *text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

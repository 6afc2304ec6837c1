// The window program's command line.
#include "app/WindowCommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>

namespace plyndra {

void describeWindowCommandLine(QCommandLineParser &parser) {
    parser.setApplicationDescription(
        QStringLiteral("把多个 .txt 和 .rtf 文件合并成一个 .txt 或 .rtf 文件。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("文件"),
        QStringLiteral("放入文件列表的 .txt 或 .rtf 文件，如同把它们拖放到窗口上。"),
        QStringLiteral("[文件...]"));
}

// Parses with the same description as the window program, so a bad command line still opens the
// window; only help, help-all or version keep it shut.
bool commandLineOpensWindow(const QStringList &arguments) {
    QCommandLineParser parser;
    describeWindowCommandLine(parser);
    if (!parser.parse(arguments))
        return true;
    return !parser.isSet(QStringLiteral("help")) && !parser.isSet(QStringLiteral("help-all")) &&
           !parser.isSet(QStringLiteral("version"));
}

QList<QUrl> commandLineFileUrls(const QStringList &files, const QByteArrayList &argumentBytes,
                                const QString &workingFolder) {
    QList<QUrl> urls;
    // Indexes argumentBytes; it only moves forward, so a name given twice pairs with two
    // successive arguments.
    qsizetype next = 0; // the files come in the order of the arguments
    for (const QString &file : files) {
        if (file.isEmpty())
            continue;
#ifdef Q_OS_WIN
        Q_UNUSED(argumentBytes);
        urls.append(QUrl::fromLocalFile(QDir(workingFolder).absoluteFilePath(file)));
#else
        // Skips to the raw argument whose decoded name matches; if none is left, the name is
        // re-encoded instead.
        while (next < argumentBytes.size() && QFile::decodeName(argumentBytes[next]) != file)
            ++next;
        QByteArray bytes =
            next < argumentBytes.size() ? argumentBytes[next++] : QFile::encodeName(file);
        // A relative path is joined to the working folder's encoded bytes.
        if (!bytes.startsWith('/'))
            bytes = QFile::encodeName(workingFolder) + '/' + bytes;
        // Every byte but '/' is percent-encoded, so names that do not decode cleanly still reach
        // the URL.
        urls.append(QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/")));
#endif
    }
    return urls;
}

} // namespace plyndra

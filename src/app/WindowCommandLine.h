#pragma once
// The window program's command line: plyndra [--help | --version] [FILE...].
// The FILEs start in the list as if a file manager had dropped them (its
// "Open With" starts the program so).

#include <QByteArrayList>
#include <QList>
#include <QStringList>
#include <QUrl>

class QCommandLineParser;

namespace plyndra {

/// Gives `parser` the program's description, --help, --version and FILE...;
/// Qt's parts are in Chinese when its translations are installed first.
void describeWindowCommandLine(QCommandLineParser &parser);

/// True when `arguments` (the program's name first) ask for the window; false
/// for --help, --help-all and --version, which are answered on the terminal,
/// also where no display is. An option this program does not know may be
/// one of Qt's (-style, -platform, ...), which the application takes: it is
/// left to the parser once the application exists.
bool commandLineOpensWindow(const QStringList &arguments);

/// The FILEs, as the parser gives them, as the file URLs that dropping them
/// would bring: a name that is not absolute is taken in `workingFolder`, and
/// an empty one names nothing. On POSIX a name is bytes, which a decoded
/// text may not give back (a name made under another character set): each
/// name is taken with the bytes of the next argument in `argumentBytes` (the
/// command line as main() gets it, after the program's name) that decodes
/// to it, so that such a name meets the same rule as when it is dropped.
QList<QUrl> commandLineFileUrls(const QStringList &files, const QByteArrayList &argumentBytes,
                                const QString &workingFolder);

} // namespace plyndra

// The program: one main window, shown centred, until it is closed; files
// named on the command line start in its list.
#include "app/Application.h"
#include "app/DesktopIdentity.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/WindowCommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>

namespace {

/// Reads the command line, Qt's texts in Chinese: --help, --version and a
/// wrong option print their text and end the program here. The files named.
QList<QUrl> readCommandLine(const QCoreApplication &app, int argc, char **argv) {
    plyndra::installQtTranslations();
    QCoreApplication::setApplicationVersion(QStringLiteral(PLYNDRA_VERSION));
    QCommandLineParser parser;
    plyndra::describeWindowCommandLine(parser);
    parser.process(app);
    QByteArrayList bytes;
    for (int i = 1; i < argc; ++i)
        bytes.append(QByteArray(argv[i]));
    return plyndra::commandLineFileUrls(parser.positionalArguments(), bytes, QDir::currentPath());
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    // Answered on the terminal, where there may be no display to connect to.
    if (!plyndra::commandLineOpensWindow(arguments)) {
        QCoreApplication app(argc, argv);
        readCommandLine(app, argc, argv);
        return 0; // not reached: the text ends the program
    }
    // QApplication also sets the C locale from the environment, which gives
    // the text merge its system code page. Ours shows any error that escapes
    // a handler and goes on.
    plyndra::Application app(argc, argv);
    plyndra::setDesktopIdentity();
    const QList<QUrl> files = readCommandLine(app, argc, argv);
    plyndra::MainWindow window;
    window.show();
    window.openFiles(files);
    return plyndra::Application::exec();
}

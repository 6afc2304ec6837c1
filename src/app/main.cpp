// The program: one main window, shown centred, until it is closed.
#include "app/DesktopIdentity.h"
#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // QApplication also sets the C locale from the environment, which gives
    // the text merge its system code page.
    QApplication app(argc, argv);
    plyndra::setDesktopIdentity();
    plyndra::MainWindow window;
    window.show();
    return QApplication::exec();
}

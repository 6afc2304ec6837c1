// The program: one main window, shown centred, until it is closed.
#include "app/DesktopIdentity.h"
#include "app/ufrmMain.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // QApplication also sets the C locale from the environment, which gives
    // the text merge its system code page.
    QApplication app(argc, argv);
    plyndra::setDesktopIdentity();
    TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}

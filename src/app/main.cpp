// The program: one main window, shown centred, until it is closed.
#include "app/Application.h"
#include "app/MainWindow.h"

int main(int argc, char *argv[]) {
    // QApplication also sets the C locale from the environment, which gives
    // the text merge its system code page. Ours shows any error that escapes
    // a handler and goes on.
    plyndra::Application app(argc, argv);
    plyndra::MainWindow window;
    window.show();
    return plyndra::Application::exec();
}

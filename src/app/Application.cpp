// The application object: event delivery that no handler's error can end.
#include "app/Application.h"

#include "app/ErrorBox.h"

#include <exception>

namespace plyndra {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), m_showError(showErrorBox) {}

void Application::setErrorBox(ErrorBox errorBox) {
    m_showError = std::move(errorBox);
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showErrorWith(m_showError, std::current_exception());
    }
    return false;
}

} // namespace plyndra

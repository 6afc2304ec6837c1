// The application object: event delivery that no handler's error can end.
#include "app/Application.h"

#include "app/ErrorBox.h"
#include "merge/MergeError.h"

#include <cstdio>
#include <exception>
#include <new>

namespace plyndra {

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), m_showError(showErrorBox) {}

void Application::setErrorBox(ErrorBox errorBox) {
    m_showError = std::move(errorBox);
}

bool Application::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const MergeError &error) {
        showError(errorBoxText(error));
    } catch (const std::bad_alloc &) {
        showError(errorBoxText(MergeError::outOfMemory()));
    } catch (const std::exception &error) {
        showError(errorBoxText(MergeError::unexpected(error)));
    } catch (...) {
        showError(errorBoxText(
            MergeError(MergeError::Kind::Other, QStringLiteral("An unknown exception occurred"))));
    }
    return false;
}

void Application::showError(const QString &text) noexcept {
    // The box needs memory too; where even that fails, standard error is
    // the last place left to say it.
    try {
        m_showError(text);
    } catch (...) {
        std::fputs(text.toLocal8Bit().replace('\r', '\n').append('\n').constData(), stderr);
    }
}

} // namespace plyndra

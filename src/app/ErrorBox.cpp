// The error box: the text for any error, and a critical, application-modal
// message box.
#include "app/ErrorBox.h"

#include "merge/MergeError.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <new>

namespace plyndra {

QString errorBoxTextOf(const std::exception_ptr &error) {
    try {
        // Rethrows to pick the text by the exception's type. std::bad_alloc must come before
        // std::exception, which it derives from.
        std::rethrow_exception(error);
    } catch (const MergeError &merge) {
        return errorBoxText(merge);
    } catch (const std::bad_alloc &) {
        return errorBoxText(MergeError::outOfMemory());
    } catch (const std::exception &other) {
        return errorBoxText(MergeError::unexpected(other));
    } catch (...) {
        // Anything that is not a std::exception gets this fixed text.
        return errorBoxText(
            MergeError(MergeError::Kind::Other, QStringLiteral("An unknown exception occurred")));
    }
}

void showErrorWith(const std::function<void(const QString &text)> &showBox,
                   const std::exception_ptr &error) noexcept {
    // Declared outside the try so that, if showBox throws after the text was built, that text can
    // still go to standard error.
    QString text;
    try {
        text = errorBoxTextOf(error);
        showBox(text);
    } catch (...) {
        try {
            // CRs become newlines so the text reads line by line on a terminal. Converting the
            // text can itself run out of memory, which the fixed message covers.
            std::fputs(text.toLocal8Bit().replace('\r', '\n').append('\n').constData(), stderr);
        } catch (...) {
            std::fputs("An error could not be shown: out of memory\n", stderr);
        }
    }
}

void showErrorBox(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Application-modal blocks every window, not only the parent, which may be null when no window
    // is active. exec() runs a local event loop until the box closes.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace plyndra

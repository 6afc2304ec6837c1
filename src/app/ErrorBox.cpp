#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

std::function<void(const QString &)> &errorBoxHook() {
    static std::function<void(const QString &)> hook;
    return hook;
}

} // namespace

void ShowErrorBox(const QString &text) {
    if (const auto &hook = errorBoxHook()) {
        hook(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void SetErrorBoxHook(std::function<void(const QString &text)> hook) {
    errorBoxHook() = std::move(hook);
}

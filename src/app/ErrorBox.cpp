// The error box: a critical, application-modal message box.
#include "app/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace plyndra {

void showErrorBox(const QString &text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace plyndra

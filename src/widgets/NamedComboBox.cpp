// A combo box named by its accessible name, and the accessibility interface
// that says so.
#include "widgets/NamedComboBox.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace plyndra {

namespace {

// Accessibility interface for NamedComboBox, with the ComboBox role; name, value and actions are
// answered from the box itself.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QWidget *box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return comboBox()->currentText();
        // With no accessible name set, the current text names the box, as it names a plain
        // QComboBox.
        if (t == QAccessible::Name && comboBox()->accessibleName().isEmpty())
            return comboBox()->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        // Show-menu and press are listed first, ahead of the base widget's own actions.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override {
        if (actionName == showMenuAction() || actionName == pressAction())
            comboBox()->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    QComboBox *comboBox() const { return static_cast<QComboBox *>(widget()); }
};

// Factory that Qt asks for an object's interface; returning nullptr leaves every other class to
// Qt's own factories.
QAccessibleInterface *namedComboBoxAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String(NamedComboBox::staticMetaObject.className()) &&
        object->isWidgetType())
        return new NamedComboBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

NamedComboBox::NamedComboBox(QWidget *parent) : QComboBox(parent) {
    // The function-local static runs the lambda once per process, so the first NamedComboBox
    // constructed installs the factory and later ones never add it again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(namedComboBoxAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

} // namespace plyndra

#pragma once
// A combo box that screen readers know by its accessible name on every
// platform. On Unix, Qt 6.4 names a combo box that cannot be edited by its
// current text and leaves the name to a label beside it, which a box without
// a label on the screen does not have.

#include <QComboBox>

namespace plyndra {

/// A QComboBox whose accessible name, once set, is the name a screen reader
/// says, and whose current text is its value; the Press and ShowMenu actions
/// open its list. Without an accessible name it is named as a QComboBox is.
class NamedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NamedComboBox(QWidget *parent = nullptr);
};

} // namespace plyndra

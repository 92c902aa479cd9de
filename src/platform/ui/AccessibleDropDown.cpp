/*
 * Describes a combo box to assistive technology through Qt's accessibility interfaces. Install
 * registers a factory, which Qt asks for an interface by class name and object; the resulting
 * AccessibleDropDown reads its answers live from the widget. The popup's view is both its only
 * child and the source of the expanded state.
 */
#include "platform/ui/AccessibleDropDown.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace {
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (className == QLatin1String("ValueComboBox") || className == QLatin1String("DriveListBox")) {
        if (auto* list = qobject_cast<QComboBox*>(object)) {
            return new AccessibleDropDown(list);
        }
    }
    // Null tells Qt that this factory does not handle the object, so the lookup can go on
    // elsewhere.
    return nullptr;
}
}  // namespace

AccessibleDropDown::AccessibleDropDown(QComboBox* list)
    : QAccessibleWidget(list, QAccessible::ComboBox) {}

void AccessibleDropDown::Install() {
    // The static's initialiser runs once, so repeated calls register the factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    (void)installed;
}

QComboBox* AccessibleDropDown::List() const {
    // The cast holds because the constructor accepts only a QComboBox.
    return static_cast<QComboBox*>(widget());
}

QString AccessibleDropDown::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            if (!List()->accessibleName().isEmpty()) {
                return List()->accessibleName();
            }
            // Without an explicit accessible name, the current choice serves as both name and
            // value.
            return List()->currentText();
        case QAccessible::Value:
            return List()->currentText();
        default:
            return QAccessibleWidget::text(t);
    }
}

QAccessible::State AccessibleDropDown::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = List()->view()->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int AccessibleDropDown::childCount() const {
    return 1;
}

QAccessibleInterface* AccessibleDropDown::child(int index) const {
    return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
}

int AccessibleDropDown::indexOfChild(const QAccessibleInterface* child) const {
    // Compares the underlying objects, not the interface pointers; must agree with child(), where
    // the view is index 0.
    return child != nullptr && child->object() == List()->view() ? 0 : -1;
}

QStringList AccessibleDropDown::actionNames() const {
    return QStringList({showMenuAction(), pressAction()}) + QAccessibleWidget::actionNames();
}

void AccessibleDropDown::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction()) {
        // Both actions toggle the popup, so a second press closes it.
        if (List()->view()->isVisible()) {
            List()->hidePopup();
        } else {
            List()->showPopup();
        }
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

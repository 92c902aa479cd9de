/*
 * Feeds mouse and key events to widgets through QTest, so the widgets' own event handling runs as
 * it does for a person. Windows must be shown and active first, since key input and focus depend
 * on that; the waits give up with false after QTest's default timeout.
 */
#include "testing/WindowDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "platform/ui/FormBase.h"

namespace WindowDriver {

bool ShowAndWait(FormBase& form) {
    form.Show();
    // A form that did not load fails here at once, without waiting for its widget.
    return form.IsLoaded() && WaitActive(form.Widget());
}

bool WaitActive(QWidget* widget) {
    if (widget == nullptr) {
        return false;
    }
    QWidget* window = widget->window();
    if (!QTest::qWaitForWindowExposed(window)) {
        return false;
    }
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

void Type(QLineEdit* box, const QString& text) {
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    if (!text.isEmpty()) {
        QTest::keyClicks(box, text);
    }
}

void SetChecked(QCheckBox* box, bool checked) {
    // Space toggles the box, so it is sent only when the state differs.
    if (box->isChecked() != checked) {
        QTest::keyClick(box, Qt::Key_Space);
    }
}

bool Choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text, Qt::MatchExactly);
    if (index < 0) {
        return false;
    }
    list->showPopup();
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); })) {
        return false;
    }
    // findText gives a row; the view needs a model index, built from the list's own column and
    // root.
    view->setCurrentIndex(list->model()->index(index, list->modelColumn(), list->rootModelIndex()));
    QTest::keyClick(view, Qt::Key_Return);
    // Success needs both the popup closed and the selection landed on the wanted row.
    return QTest::qWaitFor([view] { return !view->isVisible(); }) && list->currentIndex() == index;
}

void Close(FormBase& form) {
    if (form.Widget() != nullptr) {
        form.Widget()->close();
    }
}

QWidget* Focused() {
    return QApplication::focusWidget();
}

}  // namespace WindowDriver

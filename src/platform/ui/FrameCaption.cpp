/*
 * Gives a group box its own caption font and colour, sets its direct children back to the
 * window's, and handles the caption's access key. The styling happens once, in the constructor, so
 * controls added to the frame later are not covered. After that an event filter on the frame
 * catches the shortcut and walks the focus list.
 */
#include "platform/ui/FrameCaption.h"

#include <QEvent>
#include <QPalette>

namespace {
// Marks every attribute as explicitly set, so that a control given this font inherits nothing from
// the frame's.
QFont FullyResolved(QFont font) {
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}
}  // namespace

FrameCaption::FrameCaption(QGroupBox* frame, const QFont& captionFont, const QColor& captionColor,
                           std::vector<QWidget*> focusOrder)
    : QObject(frame), mFrame(frame) {
    QWidget* window = frame->window();
    const QFont controlFont = FullyResolved(window->font());
    const QPalette windowPalette = window->palette();

    // Styles draw the caption with the window-text colour (Fusion) or the text colour
    // (the common style); both are set, and both are given back to the controls.
    QPalette captionPalette = frame->palette();
    // Without a group argument the colour goes to the active, inactive and disabled groups alike,
    // so the loop below has to give back all three.
    captionPalette.setColor(QPalette::WindowText, captionColor);
    captionPalette.setColor(QPalette::Text, captionColor);
    frame->setPalette(captionPalette);
    frame->setFont(captionFont);

    for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QPalette palette = control->palette();
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::WindowText,
                             windowPalette.color(group, QPalette::WindowText));
            palette.setColor(group, QPalette::Text, windowPalette.color(group, QPalette::Text));
        }
        control->setPalette(palette);
        control->setFont(controlFont);
    }

    for (QWidget* widget : focusOrder) {
        // The guarded pointer turns null when its widget is deleted, and FocusFirst then skips it.
        mFocusOrder.emplace_back(widget);
    }
    frame->installEventFilter(this);
}

bool FrameCaption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mFrame && event->type() == QEvent::Shortcut) {
        FocusFirst();
        // The event stops here even when no control could take the focus; otherwise the group box
        // would run its own shortcut handling.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void FrameCaption::FocusFirst() {
    for (const QPointer<QWidget>& widget : mFocusOrder) {
        if (widget && widget->isEnabled() && widget->isVisible() &&
            (widget->focusPolicy() & Qt::TabFocus) != 0) {
            widget->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QObject>
#include <QPointer>
#include <vector>

// The caption of a frame (a QGroupBox) with a font and colour of its own, and an access key
// that moves the focus along the window's tab order.
//
// Qt hands a group box's font and palette down to its controls; the frame's controls are
// given the window's own font and colours back, so that only the caption changes.
//
// The access key of the caption ("System &Defaults") moves the focus to the first control
// of `focusOrder` that can take it (enabled, visible, accepting Tab focus), wherever those
// controls sit in the window; the frame's own children are not searched otherwise.
//
// Made by the window after setupUi; a child of the frame, destroyed with it.
class FrameCaption : public QObject {
    Q_OBJECT
public:
    FrameCaption(QGroupBox* frame, const QFont& captionFont, const QColor& captionColor,
                 std::vector<QWidget*> focusOrder);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FocusFirst();

    QGroupBox* mFrame;
    std::vector<QPointer<QWidget>> mFocusOrder;
};

#pragma once

#include <QPushButton>

// A push button whose caption wraps at word boundaries when it does not fit on one line, as
// the classic toolkit's buttons do: layouts give buttons two lines of height for captions
// such as "Set &New Defaults". The caption itself, its access key and its accessible name
// are those of a plain QPushButton.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

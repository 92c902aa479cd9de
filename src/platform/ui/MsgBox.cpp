/*
 * Routes a message to one of three outlets, tried in order: the installed handler, standard error
 * when no QApplication exists, or a modal box that blocks until dismissed.
 */
#include "platform/ui/MsgBox.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

#include "platform/ui/FormBase.h"

namespace {
// Built on first use, so a handler can be installed even during static initialisation.
MsgBoxHandler& Handler() {
    static MsgBoxHandler handler;
    return handler;
}
}  // namespace

void MsgBox(const std::string& text) {
    if (Handler()) {
        Handler()(text);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::cerr << kAppTitle << ": " << text << std::endl;
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppTitle),
                    QString::fromStdString(text), QMessageBox::Ok);
    // Messages carry names and texts from the machine; none of them is markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    Application::ResumeQuitCheck();
}

MsgBoxHandler SetMsgBoxHandler(MsgBoxHandler handler) {
    // A moved-from std::function has an unspecified state, so the slot is assigned again at once.
    MsgBoxHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

#include "platform/ui/FormBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {
std::vector<FormBase*>& Forms() {
    static std::vector<FormBase*> forms;
    return forms;
}

// Quits the program once no window of it is loaded and visible. Deferred to the event loop so
// that a window closed and shown again in one handler does not end the program.
void QuitIfLastWindowClosed() {
    QTimer::singleShot(0, qApp, [] {
        if (!Application::AnyWindowVisible()) {
            QCoreApplication::quit();
        }
    });
}
}  // namespace

FormBase::FormBase() { Forms().push_back(this); }

FormBase::~FormBase() {
    auto& forms = Forms();
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    delete mWidget.data();
}

void FormBase::Load() {
    if (IsLoaded()) {
        return;
    }
    QWidget* widget = CreateWidget();
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    widget->installEventFilter(this);
    mWidget = widget;
    OnLoad();
}

void FormBase::Show() {
    Load();
    if (!IsLoaded()) {  // OnLoad may have unloaded it
        return;
    }
    mWidget->show();
    mWidget->raise();
    mWidget->activateWindow();
}

void FormBase::Hide() {
    if (IsLoaded()) {
        mWidget->hide();
        QuitIfLastWindowClosed();
    }
}

void FormBase::Unload() {
    if (!IsLoaded() || mUnloading) {
        return;
    }
    mUnloading = true;
    OnUnload();
    QWidget* widget = mWidget.data();
    mWidget.clear();
    widget->removeEventFilter(this);
    widget->hide();
    widget->deleteLater();
    mUnloading = false;
    QuitIfLastWindowClosed();
}

int FormBase::LoadedCount() {
    return static_cast<int>(std::count_if(Forms().begin(), Forms().end(),
                                          [](const FormBase* f) { return f->IsLoaded(); }));
}

bool FormBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mWidget.data()) {
        switch (event->type()) {
            case QEvent::Close:
                if (!mUnloading) {
                    if (OnQueryUnload()) {
                        Unload();
                    } else {
                        event->ignore();
                        return true;
                    }
                }
                break;
            case QEvent::Resize:
                OnResize();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

namespace Application {
void Install() { QApplication::setQuitOnLastWindowClosed(false); }

bool AnyWindowVisible() {
    return std::any_of(Forms().begin(), Forms().end(),
                       [](const FormBase* f) { return f->IsVisible(); });
}
}  // namespace Application

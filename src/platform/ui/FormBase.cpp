#include "platform/ui/FormBase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {
std::vector<FormBase*>& Forms() {
    static std::vector<FormBase*> forms;
    return forms;
}

// Windows between the start of their Show and their becoming visible: their Load may show
// message boxes or pump events while nothing of the program is on screen yet.
int gShowing = 0;
// A check for the last window fell inside a modal box's own event loop and waits for it.
bool gQuitCheckPending = false;

void QuitIfNoWindowOpen() {
    if (Application::AnyWindowVisible()) {
        return;
    }
    // Only the main event loop ends the program. Inside a modal box the check waits for the
    // box to close (MsgBox resumes it), and outside any event loop (tests pumping events by
    // hand) there is nothing to end.
    const int level = QThread::currentThread()->loopLevel();
    if (level == 0) {
        return;
    }
    if (level > 1 || QApplication::activeModalWidget() != nullptr) {
        gQuitCheckPending = true;
        return;
    }
    QCoreApplication::exit(0);
}

// Deferred to the event loop, so that a window closed and shown again in one handler does not
// end the program.
void ScheduleQuitCheck() {
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), &QuitIfNoWindowOpen);
}

class ShowingGuard {
public:
    ShowingGuard() { ++gShowing; }
    ~ShowingGuard() { --gShowing; }
    ShowingGuard(const ShowingGuard&) = delete;
    ShowingGuard& operator=(const ShowingGuard&) = delete;
};
}  // namespace

FormBase::FormBase() {
    Forms().push_back(this);
}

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
    try {
        OnLoad();
    } catch (...) {
        // A window whose Load did not finish is not left half built behind the caller's back.
        Unload();
        throw;
    }
}

void FormBase::Show() {
    ShowingGuard showing;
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
        ScheduleQuitCheck();
    }
}

void FormBase::Unload() {
    if (!IsLoaded() || mUnloading) {
        return;
    }
    mUnloading = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{mUnloading};
    OnUnload();
    QWidget* widget = mWidget.data();
    mWidget.clear();
    widget->removeEventFilter(this);
    widget->hide();
    widget->deleteLater();
    ScheduleQuitCheck();
}

int FormBase::LoadedCount() {
    return static_cast<int>(std::count_if(Forms().begin(), Forms().end(),
                                          [](const FormBase* f) { return f->IsLoaded(); }));
}

void FormBase::UnloadAll() {
    const std::vector<FormBase*> forms = Forms();
    for (FormBase* form : forms) {
        form->Unload();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
void Install() {
    QApplication::setQuitOnLastWindowClosed(false);
}

bool AnyWindowVisible() {
    return gShowing > 0 || std::any_of(Forms().begin(), Forms().end(),
                                       [](const FormBase* f) { return f->IsVisible(); });
}

void ResumeQuitCheck() {
    if (gQuitCheckPending) {
        gQuitCheckPending = false;
        ScheduleQuitCheck();
    }
}
}  // namespace Application

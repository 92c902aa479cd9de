#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A window of the program. The object lives for the whole program and holds the window's
// fields; its controls live in a QWidget that is created when the window is shown while not
// loaded (Load runs first, before the window becomes visible), destroyed when the window is
// closed (Unload), and created anew at the next showing. Hiding keeps the controls.
//
// The program ends when no window of it is open any more (see Application below); a message
// box shown while no window is visible does not end it.
class FormBase : public QObject {
    Q_OBJECT
public:
    FormBase();
    ~FormBase() override;

    // Loads the window when it is not loaded (CreateWidget, then OnLoad), shows it modeless
    // and brings it to the front. A failure of OnLoad unloads the window again and reaches
    // the caller.
    void Show();
    // Loads without showing, as reading a control of an unloaded window would. Does nothing
    // when loaded. A failure of CreateWidget or OnLoad leaves the window unloaded and reaches
    // the caller.
    void Load();
    void Hide();
    // Runs OnUnload, then destroys the controls (deferred to the event loop, so that a
    // handler of one of the controls may unload its own window); the fields stay. Does nothing
    // when not loaded.
    void Unload();

    bool IsLoaded() const { return !mWidget.isNull(); }
    bool IsVisible() const { return IsLoaded() && mWidget->isVisible(); }
    // The window's widget; null while not loaded. Owned by this object.
    QWidget* Widget() const { return mWidget.data(); }

    // Every loaded window of the program.
    static int LoadedCount();
    // Unloads every window and deletes the destroyed controls at once (for tests, which run
    // no event loop between cases).
    static void UnloadAll();

protected:
    // Builds the window's widget with all its controls (setupUi). Ownership passes to this
    // object. May throw; the half-built widget must then be deleted by the override.
    virtual QWidget* CreateWidget() = 0;
    virtual void OnLoad() {}
    // Runs before the controls are destroyed.
    virtual void OnUnload() {}
    // The window's size changed, or it is first shown.
    virtual void OnResize() {}
    // The close box was pressed: return false to keep the window open.
    virtual bool OnQueryUnload() { return true; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QWidget> mWidget;
    bool mUnloading = false;
};

namespace Application {
// Called once at start-up, after the QApplication is made: the program quits when its last
// window closes or hides, but never because a message box closed.
void Install();
// Whether any window of the program is visible or being shown (a message box does not count).
bool AnyWindowVisible();
// For MsgBox: a check for the last window that fell while the box was open is run again now
// that it has closed.
void ResumeQuitCheck();
}  // namespace Application

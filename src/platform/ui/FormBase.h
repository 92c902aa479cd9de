#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QCloseEvent;
class QResizeEvent;

// A window of the program. The object lives for the whole program and holds the window's
// fields; its controls live in a QWidget that is created when the window is shown while not
// loaded (Load runs first, before the window becomes visible), destroyed when the window is
// closed (Unload), and created anew at the next showing. Hiding keeps the controls.
//
// The program ends when the last loaded window closes (see Application below); a message box
// shown while no window is visible does not end it.
class FormBase : public QObject {
    Q_OBJECT
public:
    FormBase();
    ~FormBase() override;

    // Loads the window when it is not loaded (CreateWidget, then OnLoad), shows it modeless
    // and brings it to the front.
    void Show();
    // Loads without showing, as reading a control of an unloaded window would.
    void Load();
    void Hide();
    // Destroys the controls after OnUnload; the fields stay. Does nothing when not loaded.
    void Unload();

    bool IsLoaded() const { return !mWidget.isNull(); }
    bool IsVisible() const { return IsLoaded() && mWidget->isVisible(); }
    // The window's widget; null while not loaded.
    QWidget* Widget() const { return mWidget.data(); }

    // Every loaded window of the program.
    static int LoadedCount();

protected:
    // Builds the window's widget with all its controls (setupUi). Owned by this object.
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
// Called once at start-up: the program quits when its last window unloads or hides, but never
// because a message box closed.
void Install();
// Whether any window of the program is visible (a modal box does not count).
bool AnyWindowVisible();
}  // namespace Application

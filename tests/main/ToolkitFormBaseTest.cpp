// The window object of the toolkit: its Load, Unload and showing again, and the end of the
// program when its last window closes.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/ui/FormBase.h"
#include "platform/ui/MsgBox.h"
#include "testing/WindowDriver.h"

namespace {

class TestForm : public FormBase {
public:
    std::function<void()> onLoad;
    std::function<void()> onUnload;
    bool keepOpen = false;
    int loads = 0;
    int unloads = 0;
    int field = 0;  // a field of the window, which outlives its controls
    QLabel* label = nullptr;

protected:
    QWidget* CreateWidget() override {
        auto* widget = new QWidget();
        widget->resize(200, 100);
        label = new QLabel(QStringLiteral("label"), widget);
        return widget;
    }
    void OnLoad() override {
        ++loads;
        // Load runs before the window becomes visible.
        EXPECT_FALSE(Widget()->isVisible());
        if (onLoad) {
            onLoad();
        }
    }
    void OnUnload() override {
        ++unloads;
        label = nullptr;
        if (onUnload) {
            onUnload();
        }
    }
    bool OnQueryUnload() override { return !keepOpen; }
};

class Toolkit : public ::testing::Test {
protected:
    void TearDown() override { FormBase::UnloadAll(); }
};

TEST_F(Toolkit, ShowLoadsOnceHideKeepsTheControlsCloseUnloadsAndShowLoadsAgain) {
    TestForm form;
    EXPECT_FALSE(form.IsLoaded());
    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    EXPECT_EQ(form.loads, 1);
    form.field = 42;
    QPointer<QWidget> first = form.Widget();

    form.Show();
    EXPECT_EQ(form.loads, 1);
    form.Hide();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(form.Widget(), first.data());
    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    EXPECT_EQ(form.loads, 1);

    WindowDriver::Close(form);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.unloads, 1);
    EXPECT_EQ(form.field, 42);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    EXPECT_EQ(form.loads, 2);
    EXPECT_NE(form.Widget(), nullptr);
    EXPECT_NE(form.label, nullptr);
    EXPECT_EQ(form.field, 42);
}

TEST_F(Toolkit, LoadWithoutShowingLeavesTheWindowHidden) {
    TestForm form;
    form.Load();
    EXPECT_TRUE(form.IsLoaded());
    EXPECT_FALSE(form.IsVisible());
    EXPECT_EQ(FormBase::LoadedCount(), 1);
}

TEST_F(Toolkit, CloseRefusedByTheWindowKeepsItOpen) {
    TestForm form;
    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    form.keepOpen = true;
    WindowDriver::Close(form);
    EXPECT_TRUE(form.IsVisible());
    EXPECT_EQ(form.unloads, 0);
}

TEST_F(Toolkit, FailedLoadLeavesTheWindowUnloadedAndReachesTheCaller) {
    TestForm form;
    form.onLoad = [] { throw std::runtime_error("load failed"); };
    EXPECT_THROW(form.Show(), std::runtime_error);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.unloads, 1);
    form.onLoad = nullptr;
    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
}

TEST_F(Toolkit, UnloadFromAHandlerOfItsOwnControlIsSafe) {
    TestForm form;
    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    auto* button = new QPushButton(QStringLiteral("close"), form.Widget());
    QObject::connect(button, &QPushButton::clicked, &form, [&form] { form.Unload(); });
    button->show();
    WindowDriver::Click(button);
    EXPECT_FALSE(form.IsLoaded());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// These run the real event loop, as the program does, with real message boxes that a timer
// answers. A watchdog ends the loop with status 99 if the program would hang.
class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Checks for the last window left behind by earlier tests run now, outside any loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mWatchdog.setSingleShot(true);
        QObject::connect(&mWatchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        mWatchdog.start(20000);
        mPoll.setInterval(5);
        QObject::connect(&mPoll, &QTimer::timeout, [this] { Step(); });
        mPoll.start();
    }
    void TearDown() override {
        mPoll.stop();
        mWatchdog.stop();
        FormBase::UnloadAll();
    }
    // Called every few milliseconds inside the event loop (and inside modal boxes' loops).
    virtual void Step() = 0;

    static QMessageBox* OpenBox() {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    }
    static void Answer(QMessageBox* box) { box->button(QMessageBox::Ok)->click(); }

private:
    QTimer mWatchdog;
    QTimer mPoll;
};

// A message box during Load, before anything of the program is visible, then the window;
// closing the window ends the program.
class MessageBoxBeforeAnyWindow : public ProgramEnd {
protected:
    void Step() override {
        if (QMessageBox* box = OpenBox()) {
            boxAnswered = !form.IsVisible();
            Answer(box);
        } else if (boxAnswered && form.IsVisible() && !windowClosed) {
            windowClosed = true;
            WindowDriver::Close(form);
        }
    }

    TestForm form;
    bool boxAnswered = false;
    bool windowClosed = false;
};

TEST_F(MessageBoxBeforeAnyWindow, ShownBeforeTheEventLoopDoesNotEndTheProgram) {
    form.onLoad = [] { MsgBox("before the window"); };
    form.Show();  // as the program's Main does, before the event loop runs
    EXPECT_TRUE(boxAnswered);
    EXPECT_TRUE(form.IsVisible());
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(windowClosed);
}

TEST_F(MessageBoxBeforeAnyWindow, ShownInsideTheEventLoopDoesNotEndTheProgram) {
    form.onLoad = [] { MsgBox("before the window"); };
    QTimer::singleShot(0, &form, [this] { form.Show(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(boxAnswered);
    EXPECT_TRUE(windowClosed);
}

// Two windows: closing the first leaves the program running; closing the second ends it.
class TwoWindows : public ProgramEnd {
protected:
    void Step() override {
        switch (stage) {
            case 0:
                if (first.IsVisible() && second.IsVisible()) {
                    WindowDriver::Close(first);
                    stage = 1;
                }
                break;
            default:
                // Some turns of the loop later (a check for the last window would have run by
                // then) the program still runs: close the second.
                if (++stage == 20) {
                    secondStillOpen = second.IsVisible();
                    WindowDriver::Close(second);
                }
                break;
        }
    }

    TestForm first;
    TestForm second;
    int stage = 0;
    bool secondStillOpen = false;
};

TEST_F(TwoWindows, ProgramEndsWhenTheLastWindowCloses) {
    first.Show();
    second.Show();
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_GE(stage, 20);
    EXPECT_TRUE(secondStillOpen);
    EXPECT_FALSE(first.IsLoaded());
    EXPECT_FALSE(second.IsLoaded());
}

// The last window unloads and a message box follows in the same handler: the box is not torn
// down; the program ends once it has been answered.
class MessageBoxAfterTheLastWindow : public ProgramEnd {
protected:
    void Step() override {
        if (QMessageBox* box = OpenBox()) {
            // Left open for some turns of its loop, in which a check for the last window runs.
            if (++turnsWithBoxOpen == 20) {
                boxAnswered = true;
                Answer(box);
            }
        } else if (form.IsVisible() && !closing) {
            closing = true;
            // From a handler of its own: a timer's handler is not run again while it is busy.
            QTimer::singleShot(0, &form, [this] {
                form.Unload();
                MsgBox("after the last window");
            });
        }
    }

    TestForm form;
    bool closing = false;
    int turnsWithBoxOpen = 0;
    bool boxAnswered = false;
};

TEST_F(MessageBoxAfterTheLastWindow, IsAnsweredBeforeTheProgramEnds) {
    form.Show();
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(boxAnswered);
}

}  // namespace

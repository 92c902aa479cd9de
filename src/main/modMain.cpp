#include "main/modMain.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "main/frmQuota.h"
#include "platform/PlatformError.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineErrors.h"
#include "platform/ui/FormBase.h"
#include "platform/ui/MsgBox.h"

namespace modMain {

namespace {
constexpr int kMachineFileUnusable = 2;

// Test hook for the start-up smoke test: with STAVREL_QUIT_AFTER_MS set, every window (a
// message box included) is closed after that many milliseconds, and again at that interval
// until the program has ended, as if someone closed them one after the other.
void StartQuitHook(QApplication& app) {
    const char* value = std::getenv("STAVREL_QUIT_AFTER_MS");
    if (value == nullptr) {
        return;
    }
    char* end = nullptr;
    const long milliseconds = std::strtol(value, &end, 10);
    if (end == value || milliseconds < 0) {
        return;
    }
    auto* timer = new QTimer(&app);
    timer->setInterval(static_cast<int>(milliseconds));
    QObject::connect(timer, &QTimer::timeout, &app, [] { QApplication::closeAllWindows(); });
    timer->start();
}

// The application icon at each drawn size, from data/stavrel.qrc (compiled into the executable).
QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1/stavrel.png").arg(size), QSize(size, size));
    }
    return icon;
}

// The machine file cannot be used: said on standard error too, for runs with nobody at the
// screen.
int ReportMachineFileError(const std::string& message) {
    std::cerr << kAppTitle << ": " << message << std::endl;
    MsgBox(message);
    return kMachineFileUnusable;
}
}  // namespace

void Main() {
    frmQuota::Instance().Show();
}

int Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("stavrel"));
    Application::Install();
    StartQuitHook(app);

    std::shared_ptr<Machine> machine;
    try {
        machine = Machine::OpenDefault();
    } catch (const MachineFileError& error) {
        return ReportMachineFileError(error.what());
    } catch (const PlatformError& error) {
        return ReportMachineFileError("The machine file " + Machine::DefaultPath() +
                                      " cannot be used: " + error.what());
    }
    Machine::SetCurrent(machine);
    if (machine->ReadOnly()) {
        // Said once, at the start: every save would be refused, and the administrator should
        // know why before typing anything.
        const std::string message =
            "The machine file " + machine->Path() + " is read-only: changes cannot be saved.";
        std::cerr << kAppTitle << ": " << message << std::endl;
        MsgBox(message);
    }

    try {
        Main();
    } catch (const MachineFileError& error) {
        // The file opened, but its content could not be read (damaged pages past the header).
        FormBase::UnloadAll();
        return ReportMachineFileError(error.what());
    }
    return QApplication::exec();
}

}  // namespace modMain

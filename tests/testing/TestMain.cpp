// The main of every test executable: a QApplication on the offscreen platform, the C locale
// and a fixed DPI, so window tests give the same figures everywhere.
#include <QApplication>
#include <QLocale>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ui/FormBase.h"

namespace {
QtMessageHandler gDefaultHandler = nullptr;

// The offscreen platform says, at every window shown, that it cannot raise windows or grab
// the keyboard; those lines would bury the messages that matter.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("This plugin does not support"))) {
        return;
    }
    gDefaultHandler(type, context, message);
}
}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    gDefaultHandler = qInstallMessageHandler(&FilterMessages);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // After the QApplication, which sets the C library's locale from the environment.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    Application::Install();
    return RUN_ALL_TESTS();
}

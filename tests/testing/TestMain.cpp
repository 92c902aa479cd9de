// The main of every test executable: a QApplication on the offscreen platform, the C locale
// and a fixed DPI, so window tests give the same figures everywhere.
#include <QApplication>
#include <QLocale>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/ui/FormBase.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    setenv("QT_SCALE_FACTOR", "1", 1);
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    Application::Install();
    return RUN_ALL_TESTS();
}

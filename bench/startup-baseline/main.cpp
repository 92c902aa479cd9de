// The floor for the start of a Qt Widgets program: an application that shows one empty window
// of the main window's size and ends when the window closes. The start-up benchmark runs it
// beside the program, in the same way.
#include <cstdlib>

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(454, 266);  // the main window's client area, 6810 x 3990 twips
    window.show();

    // The program's own hook for headless runs, to the letter: with STAVREL_QUIT_AFTER_MS set,
    // every window is closed after that many milliseconds, so that both end alike.
    if (const char* value = std::getenv("STAVREL_QUIT_AFTER_MS")) {
        char* end = nullptr;
        const long milliseconds = std::strtol(value, &end, 10);
        if (end != value && milliseconds >= 0) {
            auto* timer = new QTimer(&app);
            timer->setInterval(static_cast<int>(milliseconds));
            QObject::connect(timer, &QTimer::timeout, &app,
                             [] { QApplication::closeAllWindows(); });
            timer->start();
        }
    }
    return QApplication::exec();
}

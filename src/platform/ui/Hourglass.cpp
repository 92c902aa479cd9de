#include "platform/ui/Hourglass.h"

#include <QApplication>
#include <QCursor>

namespace Hourglass {
namespace {
bool gShown = false;

bool HaveGui() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
}  // namespace

void Show() {
    if (!HaveGui()) {
        return;
    }
    // Always re-applied: events pumped in the middle of a load may have changed the pointer.
    if (gShown) {
        QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        gShown = true;
    }
}

void Restore() {
    if (gShown && HaveGui()) {
        QApplication::restoreOverrideCursor();
    }
    gShown = false;
}

bool IsShown() {
    return gShown;
}
}  // namespace Hourglass

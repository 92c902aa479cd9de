#pragma once

// The hourglass mouse pointer, set and restored in one place (nothing happens without a
// QApplication). Show() may be called several times during one piece of work; Restore() puts
// back the default pointer whatever the count.
namespace Hourglass {
void Show();
void Restore();
bool IsShown();

// Restores the pointer when it goes out of scope, so that no failure leaves it stuck.
class Guard {
public:
    Guard() { Show(); }
    ~Guard() { Restore(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};
}  // namespace Hourglass

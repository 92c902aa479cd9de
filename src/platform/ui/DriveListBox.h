#pragma once

#include <QComboBox>

#include <string>
#include <string_view>

// The drive selector: a drop-down list of the machine's drives, one entry per drive as
// "c: [SYSTEM]" (letter in lower case, then the volume label in brackets; no brackets when the
// drive has no label), in the machine's order, starting on the machine's current drive.
// Change fires whenever the selected drive changes, whether the user picked it or code
// selected it; filling the list fires nothing.
//
// The drives are read from Machine::Current() when the selector is made; a failure to read
// them is a PlatformError thrown from the constructor.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);

    // Reads the machine's drives again and selects the current drive. Fires Change only when
    // that changes the selected entry's text.
    void Refresh();

    // The selected entry as shown ("c: [SYSTEM]"); empty when the machine has no drives.
    std::string Drive() const;
    // Selects the entry of the drive that `drive` names by its first letter ("d", "d:",
    // "D:\" or a whole entry), ignoring case. Returns false, leaving the selection as it was,
    // when the machine has no such drive.
    bool SetDrive(std::string_view drive);

    // The text of a drive's entry.
    static std::string EntryText(const std::string& letter, const std::string& label);

signals:
    void Change();
};

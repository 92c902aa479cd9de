/*
 * Fills a combo box with the machine's drives and passes Qt's index changes on as Change. Drives
 * are matched by their lower-cased first letter, whether the text is a bare letter or a whole
 * entry. Refresh silences the box while it rebuilds the list, then compares the selected text
 * before and after to decide whether to fire Change itself.
 */
#include "platform/ui/DriveListBox.h"

#include <QSignalBlocker>

#include "platform/machine/Machine.h"
#include "platform/runtime/TextCompare.h"
#include "platform/ui/AccessibleDropDown.h"

namespace {
// The drive letter at the start of an entry or a drive text, lower case; empty when none.
std::string LetterOf(std::string_view text) {
    return text.empty() ? std::string() : TextCompare::ToLower(text.substr(0, 1));
}
}  // namespace

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent) {
    AccessibleDropDown::Install();
    // Runs before the connection below and while Drive() is still empty, so the first fill fires
    // no Change.
    Refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            emit Change();
        }
    });
}

std::string DriveListBox::EntryText(const std::string& letter, const std::string& label) {
    std::string text = TextCompare::ToLower(letter) + ":";
    if (!label.empty()) {
        text += " [" + label + "]";
    }
    return text;
}

void DriveListBox::Refresh() {
    Machine& machine = Machine::Current();
    const std::vector<DriveInfo> drives = machine.Drives();
    const std::string current = LetterOf(machine.CurrentDrive());
    const std::string before = Drive();
    {
        const QSignalBlocker blocker(this);
        clear();
        // The first entry is selected when the current drive is not listed.
        int selected = drives.empty() ? -1 : 0;
        for (const DriveInfo& drive : drives) {
            if (LetterOf(drive.letter) == current) {
                selected = count();
            }
            addItem(QString::fromStdString(EntryText(drive.letter, drive.label)));
        }
        setCurrentIndex(selected);
    }
    // A list that was empty before fires nothing when it fills; one that loses all its drives does
    // fire.
    if (!before.empty() && Drive() != before) {
        emit Change();
    }
}

std::string DriveListBox::Drive() const {
    return currentText().toStdString();
}

bool DriveListBox::SetDrive(std::string_view drive) {
    const std::string letter = LetterOf(drive);
    for (int i = 0; i < count(); ++i) {
        if (!letter.empty() && LetterOf(itemText(i).toStdString()) == letter) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

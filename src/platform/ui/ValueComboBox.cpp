/*
 * Puts a text-and-value list on top of QComboBox, with the value stored as the item's user data.
 * Both selection methods end in setCurrentIndex, whose change signal is passed on as Selected;
 * choosing the entry that is already current therefore emits nothing.
 */
#include "platform/ui/ValueComboBox.h"

#include <QSignalBlocker>

#include "platform/ui/AccessibleDropDown.h"

ValueComboBox::ValueComboBox(QWidget* parent) : QComboBox(parent) {
    AccessibleDropDown::Install();
    // currentIndexChanged covers the user's picks and the selections made by code alike.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1, as after Clear, means that no entry is selected and is not reported.
        if (index >= 0) {
            emit Selected(index);
        }
    });
}

void ValueComboBox::AddItem(const std::string& text, int32_t value) {
    const int selected = currentIndex();
    {
        // QComboBox selects the first entry added to an empty list; that is not a selection.
        const QSignalBlocker blocker(this);
        addItem(QString::fromStdString(text), QVariant(value));
        // Puts back the earlier index, -1 for a list that was empty, while signals are still
        // blocked.
        setCurrentIndex(selected);
    }
}

void ValueComboBox::Clear() {
    clear();
}

bool ValueComboBox::SelectByText(std::string_view text) {
    const int index = findText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                               Qt::MatchFixedString);
    if (index < 0) {
        return false;
    }
    return SelectByIndex(index);
}

bool ValueComboBox::SelectByIndex(int index) {
    if (index < -1 || index >= count()) {
        return false;
    }
    setCurrentIndex(index);
    return true;
}

std::optional<int32_t> ValueComboBox::SelectedValue() const {
    if (currentIndex() < 0) {
        return std::nullopt;
    }
    return ValueAt(currentIndex());
}

std::string ValueComboBox::SelectedText() const {
    return currentIndex() < 0 ? std::string() : TextAt(currentIndex());
}

int32_t ValueComboBox::ValueAt(int index) const {
    // A position without an entry yields an invalid QVariant, which reads as 0.
    return itemData(index).toInt();
}

std::string ValueComboBox::TextAt(int index) const {
    return itemText(index).toStdString();
}

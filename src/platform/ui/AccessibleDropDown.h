#pragma once

#include <QAccessibleWidget>

class QComboBox;

// What assistive technology reads of the toolkit's drop-down lists (ValueComboBox,
// DriveListBox): the name is the list's accessible name (the label beside it), the value its
// selected entry, and its one child the list of entries.
//
// Qt's own interface for combo boxes on Linux reports the selected entry as the name and
// leaves naming to label relations, which cannot reach a list whose label lies in another
// parent (the main window's name resolution list) or that has no label at all (the drive
// selector).
class AccessibleDropDown : public QAccessibleWidget {
public:
    explicit AccessibleDropDown(QComboBox* list);

    // Registers the interface for the toolkit's lists; called by their constructors, acts once.
    static void Install();

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* List() const;
};

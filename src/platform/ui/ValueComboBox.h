#pragma once

#include <QComboBox>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A drop-down list whose entries each carry a text and a signed 32-bit value. Entries are
// selected by text (ignoring letter case) or by position, and Selected fires whenever an
// entry becomes the selected one, whether the user picked it or code selected it.
//
// Unlike a plain QComboBox, adding entries never selects one: a fresh list has no selection
// until code or the user makes one.
class ValueComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ValueComboBox(QWidget* parent = nullptr);

    // Adds an entry at the end; the selection stays as it was.
    void AddItem(const std::string& text, int32_t value = 0);
    // Removes every entry; no entry is selected afterwards.
    void Clear();

    // Selects the first entry whose text equals `text`, ignoring letter case. Returns false,
    // leaving the selection as it was, when there is none.
    bool SelectByText(std::string_view text);
    // Selects the entry at a 0-based position; -1 selects none. Returns false, leaving the
    // selection as it was, for a position outside -1 .. count - 1.
    bool SelectByIndex(int index);

    // 0-based; -1 when no entry is selected.
    int SelectedIndex() const { return currentIndex(); }
    // The selected entry's value; empty when no entry is selected.
    std::optional<int32_t> SelectedValue() const;
    // The selected entry's text; empty when none is selected.
    std::string SelectedText() const;
    int32_t ValueAt(int index) const;
    std::string TextAt(int index) const;

signals:
    // The entry at `index` became the selected one.
    void Selected(int index);
};

// The main window's controls: names, kinds, parents, captions, places, sizes, fonts.
#include <QAbstractButton>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "MainWindowFixture.h"
#include "platform/ui/ClassicFont.h"
#include "platform/ui/Twips.h"

namespace {

// Compares the live main window with a table of expected controls, then checks what a table cannot
// hold: stacking, fonts, list entries and reopening. Each ControlRow gives a widget's name, class,
// parent, caption and rectangle, and its Sizing value decides how strictly the size is compared.
// CaptionOf lets one loop read captions from different widget classes. Tests call Start before
// touching the form, whose control pointers are reset when the window closes.
enum class Sizing {
    Exact,       // the table's place and size
    ToText,      // the table's place, the size of its text
    WidenToText  // the table's place and height; as wide as the table or its text, the wider
};

// One expected control. The name is the Qt object name used for the lookup, and the kind is a
// class name that the widget must be or inherit from.
struct ControlRow {
    const char* name;
    const char* kind;
    const char* parent;
    const char* caption;  // nullptr: the control has no caption
    // In twips (1/1440 inch), relative to the parent. At 96 dpi 15 twips make a pixel, so a left
    // of 120 is 8 pixels.
    int left, top, width, height;
    Sizing sizing;
};

// Both labels of a status pair share one rectangle, so they lie on top of each other.
// cboNameResolution is placed in window coordinates: 4470 less the frame's left of 3000 is 1470,
// which lines it up with cboQuotaState inside the frame.
const ControlRow kControls[] = {
    {"Drive1", "DriveListBox", "frmQuota", nullptr, 120, 120, 2595, 315, Sizing::Exact},
    {"cmdSetNewDefaults", "QPushButton", "frmQuota", "Set &New Defaults", 690, 630, 1245, 555,
     Sizing::Exact},
    {"cmdQuotEntries", "QPushButton", "frmQuota", "&Quota Entries", 690, 1740, 1245, 555,
     Sizing::Exact},
    {"cboNameResolution", "ValueComboBox", "frmQuota", nullptr, 4470, 2910, 2025, 315,
     Sizing::Exact},
    {"Frame1", "QGroupBox", "frmQuota", "System &Defaults", 3000, 120, 3555, 3765, Sizing::Exact},
    {"lblCaption_0", "QLabel", "Frame1", "Drive:", 930, 330, 420, 195, Sizing::ToText},
    {"lblDrive", "QLabel", "Frame1", "", 1500, 270, 645, 255, Sizing::Exact},
    {"lblCaption_1", "QLabel", "Frame1", "Quota Limit:", 540, 720, 840, 195, Sizing::ToText},
    {"txtQuotaLimit", "QLineEdit", "Frame1", nullptr, 1470, 660, 1185, 285, Sizing::Exact},
    {"lblCaption_5", "QLabel", "Frame1", "Meg", 2760, 720, 315, 195, Sizing::ToText},
    {"lblCaption_2", "QLabel", "Frame1", "Quota Threshold:", 150, 1050, 1230, 195, Sizing::ToText},
    {"txtQuotaThreshold", "QLineEdit", "Frame1", nullptr, 1470, 1020, 1185, 285, Sizing::Exact},
    {"lblCaption_6", "QLabel", "Frame1", "Meg", 2760, 1050, 315, 195, Sizing::ToText},
    {"chkLogQuotaLimits", "QCheckBox", "Frame1", " Log Quota Limits", 390, 1500, 1575, 195,
     Sizing::WidenToText},
    {"chkLogQuotaThreshold", "QCheckBox", "Frame1", " Log Quota Threshhold", 390, 1860, 1965, 195,
     Sizing::WidenToText},
    {"lblQuotaFileIncomplete_0", "QLabel", "Frame1", "Quota file data is out of date", 420, 2190,
     2685, 255, Sizing::Exact},
    {"lblQuotaFileIncomplete_1", "QLabel", "Frame1", "Quota file data is current", 420, 2190, 2685,
     255, Sizing::Exact},
    {"lblQuotaFileRebuilding_0", "QLabel", "Frame1", "Quota File is rebuilding", 420, 2490, 2835,
     225, Sizing::Exact},
    {"lblQuotaFileRebuilding_1", "QLabel", "Frame1", "Quota File is NOT rebuilding", 420, 2490,
     2835, 225, Sizing::Exact},
    {"lblCaption_3", "QLabel", "Frame1", "Name Resolution:", 120, 2850, 1260, 195, Sizing::ToText},
    {"lblCaption_4", "QLabel", "Frame1", "Quota State:", 480, 3300, 900, 195, Sizing::ToText},
    {"cboQuotaState", "ValueComboBox", "Frame1", nullptr, 1470, 3240, 2025, 315, Sizing::Exact},
};

// Tries each class that carries a caption; QAbstractButton covers both push buttons and check
// boxes. The access key's ampersand stays in the result, so the table has to spell it out. Other
// widgets give an empty string.
QString CaptionOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        return frame->title();
    }
    return QString();
}

class MainWindowLayout : public MainWindowFixture {};

TEST_F(MainWindowLayout, EveryControlHasItsNameKindParentCaptionPlaceAndSize) {
    Start();
    QWidget* window = form.Widget();
    for (const ControlRow& row : kControls) {
        SCOPED_TRACE(row.name);
        // The search is recursive, so it finds controls inside the frame as well as those directly
        // on the window.
        auto* widget = window->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(row.kind)) << widget->metaObject()->className();
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), row.parent);
        // A null caption must be ruled out before the comparison. The text of lblDrive is not
        // compared, even though its row has an empty caption.
        if (row.caption != nullptr && std::string(row.name) != "lblDrive") {
            EXPECT_EQ(CaptionOf(widget).toStdString(), row.caption);
        }
        const QRect table = Twips::Rect(row.left, row.top, row.width, row.height);
        const QRect actual = widget->geometry();
        // The position is exact for every row; only the size depends on the sizing kind.
        EXPECT_EQ(actual.topLeft(), table.topLeft());
        switch (row.sizing) {
            case Sizing::Exact:
                EXPECT_EQ(actual.size(), table.size());
                break;
            case Sizing::ToText:
                // The size hint follows the font in use, so the width and height in the table play
                // no part for these rows.
                EXPECT_EQ(actual.size(), widget->sizeHint());
                break;
            case Sizing::WidenToText:
                EXPECT_EQ(actual.height(), table.height());
                // For chkLogQuotaLimits, 1575 twips are 105 pixels at 96 dpi: a hint of 120 makes
                // 120 the expected width, while a hint of 90 leaves it at 105.
                EXPECT_EQ(actual.width(), std::max(table.width(), widget->sizeHint().width()));
                break;
        }
    }
}

TEST_F(MainWindowLayout, WindowHasItsCaptionPlaceAndClientSizeAndIsResizable) {
    Start();
    QWidget* window = form.Widget();
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->objectName(), QStringLiteral("frmQuota"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Form1"));
    // geometry() leaves out the title bar and borders, so this is the client area.
    EXPECT_EQ(window->geometry(), Twips::Rect(210, 1965, 6810, 3990));
    // Equal minimum and maximum sizes would pin the window to one size.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
}

TEST_F(MainWindowLayout, ControlArraysAreIndexedAsTheirNames) {
    Start();
    // Ties each array index to the suffix of the object name, so that lblCaption[3] is the widget
    // the table calls lblCaption_3.
    for (size_t i = 0; i < form.lblCaption.size(); ++i) {
        EXPECT_EQ(form.lblCaption[i]->objectName(), QStringLiteral("lblCaption_%1").arg(i));
    }
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(form.lblQuotaFileIncomplete[i]->objectName(),
                  QStringLiteral("lblQuotaFileIncomplete_%1").arg(i));
        EXPECT_EQ(form.lblQuotaFileRebuilding[i]->objectName(),
                  QStringLiteral("lblQuotaFileRebuilding_%1").arg(i));
    }
}

TEST_F(MainWindowLayout, NameResolutionListBelongsToTheWindowAndIsDrawnAboveTheFrame) {
    Start();
    QWidget* window = form.Widget();
    EXPECT_EQ(form.cboNameResolution->parentWidget(), window);
    // Both rectangles are relative to the window, so they can be compared without mapping.
    EXPECT_TRUE(form.Frame1->geometry().contains(form.cboNameResolution->geometry()));
    const QObjectList& stack = window->children();  // bottom to top
    // Siblings later in the list are drawn on top. Below the frame, the list would be covered by
    // it and would not get the mouse.
    EXPECT_GT(stack.indexOf(form.cboNameResolution), stack.indexOf(form.Frame1));
    // Confirms the stacking by effect: the widget found at the list's centre is the list itself,
    // not the frame.
    EXPECT_EQ(window->childAt(form.cboNameResolution->geometry().center()), form.cboNameResolution);
}

TEST_F(MainWindowLayout, FrameCaptionIsBoldClassicFontInHighlightColourAndOnlyTheCaption) {
    Start();
    const QFont caption = form.Frame1->font();
    EXPECT_TRUE(caption.bold());
    EXPECT_DOUBLE_EQ(caption.pointSizeF(), 8.25);
    // Qt silently substitutes another font for a missing family, so the family must really be
    // installed.
    EXPECT_TRUE(QFontDatabase::hasFamily(caption.family())) << caption.family().toStdString();
    EXPECT_EQ(caption.family(), ClassicFont::Family());
    // Read from the window's palette and not written as a fixed colour, so the check holds under
    // any colour scheme.
    const QColor highlight = form.Widget()->palette().color(QPalette::Highlight);
    EXPECT_EQ(form.Frame1->palette().color(QPalette::WindowText), highlight);

    const QColor windowText = form.Widget()->palette().color(QPalette::WindowText);
    // Qt passes a parent's font and palette on to its children, so the bold highlight style would
    // spread to these controls unless they are kept apart from it. Only direct children are
    // checked, not the inner widgets of the lists.
    for (QWidget* control : form.Frame1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->font().bold());
        EXPECT_EQ(control->font(), form.Widget()->font());
        EXPECT_EQ(control->palette().color(QPalette::WindowText), windowText);
    }
}

TEST_F(MainWindowLayout, ListsAreSelectionOnlyAndHoldTheirEntriesInOrder) {
    Start();
    // Rows are in alphabetical order, so a row number is not the value: row 1 holds 2 and row 2
    // holds 1.
    const std::vector<std::pair<std::string, int32_t>> resolution = {
        {"None", 0}, {"Resolve Asynchronously", 2}, {"Resolve Synchronously", 1}, {"Unknown", -1}};
    const std::vector<std::pair<std::string, int32_t>> state = {{"Disk Quotas Disabled", 0},
                                                                {"Disk Quotas Enforced", 2},
                                                                {"Disk Quotas Tracked", 1},
                                                                {"Unknown", -1}};
    for (auto [list, entries] :
         {std::pair{form.cboNameResolution, resolution}, std::pair{form.cboQuotaState, state}}) {
        SCOPED_TRACE(list->objectName().toStdString());
        EXPECT_FALSE(list->isEditable());
        // Has to stop on a mismatch, because the loop below uses the list's count to index the
        // expected entries.
        ASSERT_EQ(list->count(), static_cast<int>(entries.size()));
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(list->TextAt(i), entries[static_cast<size_t>(i)].first);
            EXPECT_EQ(list->ValueAt(i), entries[static_cast<size_t>(i)].second);
        }
    }
    EXPECT_FALSE(form.Drive1->isEditable());
}

TEST_F(MainWindowLayout, BoxesAndDriveLabelCentreTheirText) {
    Start();
    // Masked because alignment() also carries the vertical flags.
    EXPECT_EQ(form.txtQuotaLimit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(form.txtQuotaThreshold->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(form.lblDrive->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(form.lblDrive->frameShape(), QFrame::Box);
    EXPECT_EQ(form.lblDrive->lineWidth(), 1);
}

TEST_F(MainWindowLayout, StatusLabelsAreHiddenWhenTheWindowOpensOnANonNtfsDrive) {
    // The drive comes from the start-up description and no other is chosen afterwards, so this
    // covers the state at opening and not a change of drive.
    Start(MainTestMachines::Description("e"));
    EXPECT_TRUE(ShownStatusLabels().empty());
}

TEST_F(MainWindowLayout, ClosingAndShowingAgainBuildsFreshControlsAndRunsLoadAgain) {
    Start();
    // QPointer turns null when the widget is destroyed; a raw pointer would dangle and could not
    // show the deletion.
    QPointer<QWidget> first = form.Widget();
    WindowDriver::Close(form);
    EXPECT_FALSE(form.IsLoaded());
    EXPECT_EQ(form.Drive1, nullptr);
    // A deleteLater() request waits for the event loop, so it is carried out here before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    ASSERT_TRUE(WindowDriver::ShowAndWait(form));
    // Four entries again, not eight: the lists are filled once, on new controls.
    EXPECT_EQ(form.cboNameResolution->count(), 4);
    EXPECT_EQ(form.cboQuotaState->count(), 4);
    // A new line edit starts out empty, so this text shows that loading ran a second time.
    EXPECT_EQ(form.txtQuotaLimit->text(), QStringLiteral("100"));
}

}  // namespace

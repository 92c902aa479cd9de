// The toolkit's list view: its model checked with QAbstractItemModelTester, the one stable
// sort, the selection and tags, column widths and the double-click anywhere on the list.

#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/ui/ListView.h"
#include "platform/ui/ListViewModel.h"
#include "platform/ui/ListViewTextRows.h"

namespace {

// Rows numbered as added, each with a status-like text chosen from a small set, so that many
// rows share a sort key and the stability of the sort shows.
class CountingRows : public ListViewRowSource {
public:
    explicit CountingRows(int count) : mCount(count) {}
    int RowCount() const override { return mCount; }
    QString CellText(int row, int column) const override {
        static const char* const statuses[] = {"Warning", "OK", "UNKNOWN", "ok", "Rebuilding..."};
        // Counted although the method is const, hence the mutable member; the sort test takes the
        // difference of two readings.
        ++cellReads;
        switch (column) {
            case 0:
                return QString::number(row);
            case 1:
                // The statuses repeat every five rows, so rows 0 and 5 are "Warning", 1 and 6
                // "OK", 3 and 8 "ok". The row numbers in column 0 then show which of several equal
                // texts came first.
                return QString::fromLatin1(statuses[row % 5]);
            default:
                return QString();
        }
    }
    std::string RowTag(int row) const override { return "USR_" + std::to_string(row + 1); }

    mutable long cellReads = 0;

private:
    int mCount;
};

std::shared_ptr<ListViewTextRows> TextRows(const std::vector<std::vector<const char*>>& rows) {
    auto source = std::make_shared<ListViewTextRows>();
    int n = 0;
    for (const auto& cells : rows) {
        QStringList list;
        for (const char* cell : cells) {
            list << QString::fromLatin1(cell);
        }
        // Tags count from 1: the first row gets T1.
        source->AddRow(list, "T" + std::to_string(++n));
    }
    return source;
}

// Reads the texts in the order shown, which after a sort is not the order of the source.
std::vector<std::string> Column(const ListView& view, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < view.RowCount(); ++row) {
        texts.push_back(view.Text(row, column).toStdString());
    }
    return texts;
}

QStringList Headers(std::initializer_list<const char*> names) {
    QStringList headers;
    for (const char* name : names) {
        headers << QString::fromLatin1(name);
    }
    return headers;
}

}  // namespace

TEST(ListViewModel, PassesTheModelTesterThroughFillSortAndClear) {
    ListView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QAbstractItemModelTester tester(&view.Model(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    int failures = 0;
    // The tester reports through qWarning in this mode; any warning from it is a failure.
    static int* counter = nullptr;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; the
    // static pointer is its way to the local counter.
    counter = &failures;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            // Nothing is passed on to the previous handler, so other messages stay silent until it
            // is put back.
            if (type == QtWarningMsg && msg.contains(QStringLiteral("FAIL"))) {
                ++*counter;
            }
        });

    // The steps take the model through growing, reordering, shrinking to one column, an absent
    // source and a full clear, so the tester checks its signals across all these changes.
    view.SetColumns(Headers({"In Folder", "Status"}), {100, 80});
    view.SetRows(std::make_shared<CountingRows>(500));
    view.SelectRow(7);
    view.SortByColumn(1);
    view.SortByColumn(0);
    view.SetColumns(Headers({"Working"}), {400});
    view.SetRows(TextRows({{"     Retrieving information -- Please wait..."}}));
    view.SetRows(nullptr);
    view.Clear();

    // Put back before the function ends, because the handler writes through a pointer to a local
    // variable.
    qInstallMessageHandler(previous);
    EXPECT_EQ(failures, 0);
}

TEST(ListViewModel, CellsAreLeftAlignedTextWithoutIconsOrEditing) {
    ListViewModel model;
    model.SetColumns(Headers({"A", "B"}));
    model.SetRows(TextRows({{"x", "y"}}));
    const QModelIndex cell = model.index(0, 1);
    EXPECT_EQ(model.data(cell).toString(), QStringLiteral("y"));
    EXPECT_EQ(model.data(cell, Qt::TextAlignmentRole).toInt(),
              (Qt::AlignLeft | Qt::AlignVCenter).toInt());
    EXPECT_FALSE(model.data(cell, Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.flags(cell).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model.flags(cell).testFlag(Qt::ItemIsSelectable));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("B"));
    // A row with fewer texts than columns shows empty sub-items.
    model.SetRows(TextRows({{"only"}}));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString());
}

TEST(ListView, SortIsAscendingIgnoringCaseAndKeepsTheOrderOfEqualTexts) {
    ListView view;
    view.SetColumns(Headers({"In Folder", "Status"}));
    view.SetRows(std::make_shared<CountingRows>(10));
    view.SortByColumn(1);
    // Ignoring case, the order is ok, rebuilding, unknown, warning. Rows 1, 3, 6 and 8 share the
    // first key, 4 and 9 the second, 2 and 7 the third, 0 and 5 the last, which gives the row
    // numbers checked below.
    EXPECT_EQ(Column(view, 1),
              (std::vector<std::string>{"OK", "ok", "OK", "ok", "Rebuilding...", "Rebuilding...",
                                        "UNKNOWN", "UNKNOWN", "Warning", "Warning"}));
    // Equal statuses ("OK" and "ok" compare equal) keep the order in which they were added.
    EXPECT_EQ(Column(view, 0),
              (std::vector<std::string>{"1", "3", "6", "8", "4", "9", "2", "7", "0", "5"}));
    // Tags are asked for by shown position: position 0 now holds source row 1, tagged USR_2.
    EXPECT_EQ(view.Tag(0), "USR_2");
}

TEST(ListView, SortingReadsEachCellOnceAndStoresNoText) {
    ListView view;
    view.SetColumns(Headers({"In Folder", "Status"}));
    auto rows = std::make_shared<CountingRows>(1000);
    view.SetRows(rows);
    // Taken after SetRows, so that only the reads of the sort are counted. A sort that fetched
    // texts inside its comparison would read far more than one per row; 1000 means the keys were
    // collected once.
    const long before = rows->cellReads;
    view.SortByColumn(1);
    EXPECT_EQ(rows->cellReads - before, 1000);
}

TEST(ListView, TheSelectedRowAndItsTagFollowTheSort) {
    ListView view;
    view.SetColumns(Headers({"In Folder", "Status"}));
    view.SetRows(std::make_shared<CountingRows>(10));
    // A filled list has its first row selected.
    EXPECT_EQ(view.SelectedRow(), 0);
    EXPECT_EQ(view.SelectedTag(), "USR_1");
    view.SelectRow(4);
    EXPECT_EQ(view.SelectedTag(), "USR_5");
    view.SortByColumn(1);
    // The tag, not the position, identifies the record: source row 4 keeps its selection whatever
    // place the sort gives it.
    EXPECT_EQ(view.SelectedTag(), "USR_5");
    EXPECT_EQ(view.Text(view.SelectedRow(), 0), QStringLiteral("4"));

    // -1 clears the selection. A row past the end selects nothing either, and the empty tag tells
    // callers that there is no record to open.
    view.SelectRow(-1);
    EXPECT_EQ(view.SelectedRow(), -1);
    EXPECT_EQ(view.SelectedTag(), "");
    view.SelectRow(99);
    EXPECT_EQ(view.SelectedRow(), -1);
}

TEST(ListView, RowsWithoutTagsAndAnEmptyListGiveEmptyTags) {
    ListView view;
    view.SetColumns(Headers({"Working"}));
    auto rows = std::make_shared<ListViewTextRows>();
    rows->AddRow({QStringLiteral("     Retrieving information -- Please wait...")});
    view.SetRows(rows);
    EXPECT_EQ(view.SelectedRow(), 0);
    EXPECT_EQ(view.SelectedTag(), "");
    view.SetRows(nullptr);
    EXPECT_EQ(view.RowCount(), 0);
    EXPECT_EQ(view.SelectedTag(), "");
    // Positions outside the list answer with empty values instead of failing, so a caller may pass
    // Text the -1 of an empty selection.
    EXPECT_EQ(view.Tag(5), "");
    EXPECT_EQ(view.Text(-1, 0), QString());
}

TEST(ListView, ColumnsTakeTheirWidthsInPixels) {
    ListView view;
    // A negative width is taken as 0; the column still exists and keeps its header.
    view.SetColumns(Headers({"A", "B", "C"}), {120, 0, -5});
    ASSERT_EQ(view.ColumnCount(), 3);
    EXPECT_EQ(view.ColumnWidth(0), 120);
    EXPECT_EQ(view.ColumnWidth(1), 0);
    EXPECT_EQ(view.ColumnWidth(2), 0);
    EXPECT_EQ(view.ColumnHeader(2), QStringLiteral("C"));
    view.SetColumnWidth(1, 33);
    EXPECT_EQ(view.ColumnWidth(1), 33);
    // Columns that do not exist are left alone.
    view.SetColumnWidth(7, 50);
    // -1 tells a missing column from one of width 0.
    EXPECT_EQ(view.ColumnWidth(7), -1);
    view.Clear();
    EXPECT_EQ(view.ColumnCount(), 0);
    EXPECT_EQ(view.RowCount(), 0);
}

TEST(ListView, IsADetailsViewWithoutDecorationOrHeaderSorting) {
    ListView view;
    EXPECT_TRUE(view.uniformRowHeights());
    EXPECT_FALSE(view.rootIsDecorated());
    EXPECT_FALSE(view.isSortingEnabled());
    EXPECT_FALSE(view.header()->sectionsClickable());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);

    view.resize(300, 200);
    view.SetColumns(Headers({"In Folder", "Status"}), {100, 100});
    view.SetRows(std::make_shared<CountingRows>(5));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A click on a header leaves the order as it was.
    const QRect section(view.header()->sectionViewportPosition(1), 0, view.header()->sectionSize(1),
                        view.header()->height());
    QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, section.center());
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(ListView, DoubleClickAnywhereOnTheRowsIsSignalled) {
    ListView view;
    view.resize(300, 200);
    view.SetColumns(Headers({"In Folder", "Status"}), {100, 100});
    view.SetRows(std::make_shared<CountingRows>(2));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy spy(&view, &ListView::DoubleClicked);

    const QRect second = view.visualRect(view.Model().index(1, 0));
    // The double-click also moves the selection, from the first row to the second, so the selected
    // tag names the row that was hit.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(view.SelectedTag(), "USR_2");

    // Below the last row: still a double-click on the list.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {},
                       QPoint(10, view.viewport()->height() - 5));
    EXPECT_EQ(spy.count(), 2);
}

TEST(ListView, HoldsOneHundredThousandRowsFilledAndSortedOnce) {
    ListView view;
    view.resize(600, 400);
    view.SetColumns(Headers({"In Folder", "Status"}), {300, 300});
    auto rows = std::make_shared<CountingRows>(100000);
    // The spies are set up after SetColumns and before SetRows, so they count the one fill and the
    // one sort and nothing earlier.
    QSignalSpy resets(&view.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&view.Model(), &QAbstractItemModel::layoutChanged);
    view.SetRows(rows);
    view.SortByColumn(1);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(layouts.count(), 1);
    ASSERT_EQ(view.RowCount(), 100000);
    // Each of the five texts occurs 20000 times, so "OK" and "ok" fill positions 0 to 39999. The
    // last of them is source row 99998 (remainder 3), "Rebuilding..." starts at 40000, and the
    // list ends with 99995, the last "Warning" row.
    EXPECT_EQ(view.Text(0, 1), QStringLiteral("OK"));
    EXPECT_EQ(view.Text(0, 0), QStringLiteral("1"));
    EXPECT_EQ(view.Text(39999, 0), QStringLiteral("99998"));  // the last "OK" / "ok"
    EXPECT_EQ(view.Text(40000, 1), QStringLiteral("Rebuilding..."));
    EXPECT_EQ(view.Text(99999, 0), QStringLiteral("99995"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Scrolling to the end and letting the events run makes the view lay out its last rows; a
    // valid item near the top of the viewport shows that rows are really there.
    view.scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(view.indexAt(QPoint(5, 5)).isValid(), true);
}

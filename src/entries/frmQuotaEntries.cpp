#include "entries/frmQuotaEntries.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>
#include <QToolButton>

#include "edit/frmQuotaUserSettings.h"
#include "entries/QuotaEntriesRowSource.h"
#include "main/modApi_Err.h"
#include "platform/ErrorCodes.h"
#include "platform/PlatformError.h"
#include "platform/directory/Directory.h"
#include "platform/runtime/Conversions.h"
#include "platform/runtime/TextCompare.h"
#include "platform/ui/ClassicFont.h"
#include "platform/ui/Hourglass.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ListViewTextRows.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/Twips.h"
#include "ui_frmQuotaEntries.h"

// The pictures are resources of this static library: they must be registered by hand, and
// from outside any namespace.
static void InitEntriesResources() {
    Q_INIT_RESOURCE(frmQuotaEntries);
}

namespace {

// The list sits below the row of tool pictures and keeps these margins to the window's
// outer edges (twips).
constexpr int kListLeft = 60;
constexpr int kListTop = 390;
constexpr int kListWidthMargin = 210;
constexpr int kListHeightMargin = 850;

// The account status codes that get a row: resolved, unavailable, deleted, unknown (or no
// entry) and unresolved. Invalid accounts (3) and codes the component does not define are
// left out.
bool IsListedStatus(int32_t statusEnum) {
    switch (statusEnum) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 5:
            return true;
        default:
            return false;
    }
}

// Whether two drive texts name the same drive: "c:", "C:" and "c:\" do. The main window's
// drive caption gains its backslash during a load, so the same drive comes back spelled
// either way.
bool SameDrive(std::string_view a, std::string_view b) {
    auto letterAndColon = [](std::string_view drive) {
        drive = Conversions::Trim(drive);
        while (!drive.empty() && drive.back() == '\\') {
            drive.remove_suffix(1);
        }
        return drive;
    };
    return TextCompare::Equals(letterAndColon(a), letterAndColon(b));
}

int ShareOf(int twips, double share) {
    return qRound(twips * share / Twips::kPerPixel);
}

// The text for a failure that reached the window: a platform error's own text where the
// machine has one, else what the failure says of itself.
std::string DescribeFailure(const std::exception& failure) {
    if (const auto* platform = dynamic_cast<const PlatformError*>(&failure)) {
        return modApi_Err::FailureText(*platform);
    }
    return failure.what();
}

// Marks a window busy for one scope, so that no failure leaves it in the busy state.
class BusyScope {
public:
    explicit BusyScope(bool& busy) : mBusy(busy) { mBusy = true; }
    ~BusyScope() { mBusy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& mBusy;
};

}  // namespace

const std::array<double, 8> frmQuotaEntries::kLoadShares = {0.15, 0.09, 0.17, 0.2,
                                                            0.11, 0.11, 0.1,  0.1};
const std::array<double, 8> frmQuotaEntries::kResizeShares = {0.13, 0.11, 0.15, 0.19,
                                                              0.11, 0.11, 0.1,  0.1};

frmQuotaEntries& frmQuotaEntries::Instance() {
    // Never destroyed: the window lives as long as the program, past the event loop.
    static frmQuotaEntries* instance = new frmQuotaEntries();
    return *instance;
}

frmQuotaEntries::frmQuotaEntries() = default;

frmQuotaEntries::~frmQuotaEntries() = default;

void frmQuotaEntries::Init(std::string Drive, std::string FullDriveName) {
    const bool otherDrive = !SameDrive(Drive, mDrive);
    mDrive = std::move(Drive);
    mFullDriveName = TextCompare::ToUpper(FullDriveName);
    if (!IsLoaded()) {
        return;
    }
    // An open window must never show the rows of one drive while the next edit writes to
    // another: it follows the new drive at once.
    SetCaption();
    if (otherDrive) {
        UpdateUsers();
    }
}

void frmQuotaEntries::UpdateUsers() {
    // The settings dialog may outlive this window; with the window closed there is no list to
    // reload, and the next opening loads afresh anyway.
    if (!IsLoaded()) {
        return;
    }
    if (mBusy) {
        mReloadPending = true;
        return;
    }
    if (mUi->cboLookIn->currentIndex() < 0) {
        SetupColumns();
        return;
    }
    LoadUsers(mUi->cboLookIn->currentText().toStdString());
}

std::string frmQuotaEntries::SelectedTag() const {
    return mUi ? mUi->lstvwQuotaEntries->SelectedTag() : std::string();
}

ListView* frmQuotaEntries::lstvwQuotaEntries() const {
    return mUi ? mUi->lstvwQuotaEntries : nullptr;
}
QComboBox* frmQuotaEntries::cboLookIn() const {
    return mUi ? mUi->cboLookIn : nullptr;
}
QToolButton* frmQuotaEntries::imgProperties() const {
    return mUi ? mUi->imgProperties : nullptr;
}
QToolButton* frmQuotaEntries::imgRefresh() const {
    return mUi ? mUi->imgRefresh : nullptr;
}
QToolButton* frmQuotaEntries::imgClose() const {
    return mUi ? mUi->imgClose : nullptr;
}
QLabel* frmQuotaEntries::lblCaption(int index) const {
    if (!mUi || index < 0 || index >= static_cast<int>(mLblCaption.size())) {
        return nullptr;
    }
    return mLblCaption[static_cast<std::size_t>(index)];
}

QWidget* frmQuotaEntries::CreateWidget() {
    InitEntriesResources();
    auto* widget = new QWidget(nullptr, Qt::Window);
    mUi = std::make_unique<Ui::frmQuotaEntries>();
    mUi->setupUi(widget);
    mLblCaption = {mUi->lblCaption0};

    widget->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    widget->setGeometry(Twips::Rect(540, 2925, 10050, 5925));
    // The twips layout was drawn for this font; with it the label fits before the box.
    widget->setFont(ClassicFont::Regular());
    mLblCaption[0]->adjustSize();

    connect(mUi->imgProperties, &QToolButton::clicked, this, &frmQuotaEntries::OnPropertiesClick);
    connect(mUi->imgRefresh, &QToolButton::clicked, this, &frmQuotaEntries::OnRefreshClick);
    connect(mUi->imgClose, &QToolButton::clicked, this, &frmQuotaEntries::OnCloseClick);
    connect(mUi->lstvwQuotaEntries, &ListView::DoubleClicked, this,
            &frmQuotaEntries::OnPropertiesClick);
    connect(mUi->cboLookIn, &QComboBox::currentIndexChanged, this,
            &frmQuotaEntries::OnLookInSelected);
    return widget;
}

void frmQuotaEntries::OnLoad() {
    SetCaption();
    FillLookIn();
    QComboBox* lookIn = mUi->cboLookIn;
    if (mDefaultIndex >= lookIn->count()) {
        // Nothing could be listed: the headers show that the list is empty, not still busy.
        SetupColumns();
        ReportLookInFailure();
        return;
    }
    // Selecting the default entry is handled as the administrator's selection would be: it
    // loads the list, once.
    {
        const QSignalBlocker quiet(lookIn);
        lookIn->setCurrentIndex(-1);
    }
    lookIn->setCurrentIndex(mDefaultIndex);
    ReportLookInFailure();  // when no load ran to report it
    // The list is first in the focus order, so it has the focus when the window opens.
    if (mUi) {
        mUi->lstvwQuotaEntries->setFocus();
    }
}

void frmQuotaEntries::OnUnload() {
    mReloadPending = false;
    mCloseRequested = false;
    mLblCaption = {};
    mUi.reset();
}

void frmQuotaEntries::OnResize() {
    if (!mUi) {
        return;
    }
    // The outer size counts the border and the title bar, so the margins keep the list inside
    // the client area. A window dragged smaller than the margins gives the list no size.
    const QRect outer = Widget()->frameGeometry();
    const int width = std::max(0, Twips::FromPixels(outer.width()) - kListWidthMargin);
    const int height = std::max(0, Twips::FromPixels(outer.height()) - kListHeightMargin);
    ListView* list = mUi->lstvwQuotaEntries;
    list->setGeometry(Twips::Rect(kListLeft, kListTop, width, height));

    if (mBusy && list->ColumnCount() == 1) {
        // The busy state's one column stays as wide as the list.
        list->SetColumnWidth(0, list->width());
        return;
    }
    const int columns = std::min(list->ColumnCount(), static_cast<int>(kResizeShares.size()));
    for (int column = 0; column < columns; ++column) {
        list->SetColumnWidth(column,
                             ShareOf(width, kResizeShares[static_cast<std::size_t>(column)]));
    }
}

bool frmQuotaEntries::OnQueryUnload() {
    // Closing in the middle of a load (from its event pump) would pull the controls away
    // from under it: the close is kept for its end.
    if (mBusy) {
        mCloseRequested = true;
        return false;
    }
    return true;
}

void frmQuotaEntries::FillLookIn() {
    QComboBox* lookIn = mUi->cboLookIn;
    const QSignalBlocker quiet(lookIn);
    lookIn->clear();
    mDefaultIndex = 0;

    // What was listed before a failure stays listed, so the window remains usable for it.
    const char* step = "Cannot read the name and the domain of this computer.";
    try {
        WinNTSystemInfo systemInfo;
        mComputerName = systemInfo.ComputerName();
        mDefaultScope = mComputerName;
        lookIn->addItem(QString::fromStdString(mComputerName));
        const std::string domainName = systemInfo.DomainName();

        const std::string_view domain = Conversions::Trim(domainName);
        if (!domain.empty() && !TextCompare::Equals(domain, Conversions::Trim(mComputerName))) {
            mDefaultScope = domainName;
            lookIn->addItem(QString::fromStdString(mDefaultScope));
            mDefaultIndex = 1;
        }

        step = "Cannot list the domains of the network.";
        const std::shared_ptr<IADsContainer> network = BindContainer("WinNT:");
        const std::unique_ptr<IADsContainer::Enumerator> children = network->Enumerate();
        while (std::optional<IADs> child = children->Next()) {
            if (!TextCompare::Equals(child->Class(), "DOMAIN")) {
                continue;
            }
            const std::string name = child->Name();
            if (!TextCompare::Equals(name, mDefaultScope)) {
                lookIn->addItem(QString::fromStdString(name));
            }
        }
    } catch (const std::exception& failure) {
        mLookInFailure = std::string(step) + "\n\n" + DescribeFailure(failure);
    }
}

void frmQuotaEntries::ReportLookInFailure() {
    if (!mLookInFailure.empty()) {
        const std::string failure = std::move(mLookInFailure);
        mLookInFailure.clear();
        MsgBox(failure);
    }
}

void frmQuotaEntries::SetupColumns() {
    ListView* list = mUi->lstvwQuotaEntries;
    const int width = Twips::FromPixels(list->width());
    QStringList headers;
    std::vector<int> widths;
    for (int column = 0; column < QuotaEntriesRowSource::kColumnCount; ++column) {
        headers << QString::fromLatin1(
            QuotaEntriesRowSource::kHeaders[static_cast<std::size_t>(column)]);
        widths.push_back(ShareOf(width, kLoadShares[static_cast<std::size_t>(column)]));
    }
    list->Clear();
    list->SetColumns(headers, widths);
}

void frmQuotaEntries::ShowBusyState() {
    ListView* list = mUi->lstvwQuotaEntries;
    list->Clear();
    list->SetColumns({QString::fromLatin1(kWorkingHeader)}, {list->width()});
    auto rows = std::make_shared<ListViewTextRows>();
    rows->AddRow({QString::fromLatin1(kPleaseWaitText)});
    list->SetRows(std::move(rows));
}

void frmQuotaEntries::LoadUsers(std::string scope) {
    if (!IsLoaded()) {
        return;
    }
    if (mBusy) {
        mReloadPending = true;
        return;
    }
    bool loaded = LoadOnce(scope);
    // Requests that arrived during the load's event pump, in their order of importance: a
    // close ends everything, several reloads make one.
    while (loaded && IsLoaded()) {
        if (mCloseRequested) {
            mCloseRequested = false;
            mReloadPending = false;
            Widget()->close();
            return;
        }
        if (!mReloadPending) {
            return;
        }
        mReloadPending = false;
        if (mUi->cboLookIn->currentIndex() < 0) {
            SetupColumns();
            return;
        }
        loaded = LoadOnce(mUi->cboLookIn->currentText().toStdString());
    }
}

bool frmQuotaEntries::LoadOnce(const std::string& scope) {
    std::string failure;
    {
        const BusyScope busy(mBusy);
        const Hourglass::Guard hourglass;
        ShowBusyState();
        mUi->lstvwQuotaEntries->repaint();
        Widget()->repaint();
        // The one place where queued events run in the middle of work: the please-wait row
        // becomes visible before the long build starts.
        QCoreApplication::processEvents();
        if (!IsLoaded()) {
            return false;
        }
        Hourglass::Show();
        try {
            mUsers.reset();
            mUsers = std::make_shared<colUsers>();
            mUsers->Init(scope, mDrive);
            Hourglass::Show();
            SetupColumns();
            const bool rebuilding = mUsers->IsRebuilding();
            Hourglass::Show();

            // The last opened account's row is matched ignoring case and surrounding blanks on
            // both sides, so that a logon name stored with blanks still finds its own row.
            const std::string_view lastEdited = Conversions::Trim(mLastEditedLogon);
            auto rows = std::make_shared<QuotaEntriesRowSource>(scope);
            rows->Reserve(static_cast<std::size_t>(std::max(0, mUsers->Count())));
            for (const colUsers::Record& record : *mUsers) {
                if (!IsListedStatus(record->StatusEnum())) {
                    continue;
                }
                const bool shownRebuilding =
                    rebuilding &&
                    TextCompare::Equals(Conversions::Trim(record->LogonNameText()), lastEdited);
                rows->Add(record, shownRebuilding);
            }
            ListView* list = mUi->lstvwQuotaEntries;
            list->SetRows(std::move(rows));
            list->SortByColumn(QuotaEntriesRowSource::kStatus);
            list->SelectRow(list->RowCount() > 0 ? 0 : -1);
        } catch (const std::exception& error) {
            failure = "Cannot list the quota entries of " + scope + " on " + mDrive + ".\n\n" +
                      DescribeFailure(error);
            SetupColumns();
        }
    }
    // Reported once the pointer is back and the window is no longer busy.
    if (!mLookInFailure.empty()) {
        failure = failure.empty() || failure == mLookInFailure ? mLookInFailure
                                                               : mLookInFailure + "\n\n" + failure;
        mLookInFailure.clear();
    }
    if (!failure.empty()) {
        MsgBox(failure);
    }
    return true;
}

void frmQuotaEntries::SetCaption() {
    Widget()->setWindowTitle(QStringLiteral("Quota Entries for ") +
                             QString::fromStdString(mFullDriveName));
}

void frmQuotaEntries::OnLookInSelected(int index) {
    if (index < 0 || !mUi) {
        return;
    }
    LoadUsers(mUi->cboLookIn->itemText(index).toStdString());
}

void frmQuotaEntries::OnRefreshClick() {
    UpdateUsers();
}

void frmQuotaEntries::OnCloseClick() {
    Widget()->close();
}

void frmQuotaEntries::OnPropertiesClick() {
    frmQuotaUserSettings::OpenFromEntries();
}

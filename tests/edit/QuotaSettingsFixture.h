#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "edit/frmQuotaUserSettings.h"
#include "entries/frmQuotaEntries.h"
#include "testing/MsgBoxRecorder.h"
#include "testing/TempMachine.h"
#include "users/clsUsers.h"

inline constexpr double kMegabyte = 1048576.0;

// SIDs of the accounts of the settings machine.
inline const std::string kAliceSid = "S-1-5-21-1004336348-1177238915-682003330-1001";
inline const std::string kBobSid = "S-1-5-21-1004336348-1177238915-682003330-1002";

// HOST1 in SALES with an NTFS c: with quotas enforced; SALES holds alice (an entry of 50 MB
// used of 100, warning at 90) and bob (no entry). The system table has texts for the codes
// the tests make the volume fail with.
inline nlohmann::json SettingsMachine() {
    nlohmann::json description = MinimalDescription();
    description["scopes"][0]["children"] = nlohmann::json::array({
        {{"class", "User"},
         {"name", "alice"},
         {"guid", "{6f1d2a3b-0000-4000-8000-000000000001}"},
         {"fullName", "Alice Archer"},
         {"sid", kAliceSid}},
        {{"class", "Group"}, {"name", "Sales Staff"}},
        {{"class", "User"},
         {"name", "bob"},
         {"guid", "{6f1d2a3b-0000-4000-8000-000000000002}"},
         {"fullName", "Bob Baker"},
         {"sid", kBobSid}},
    });
    description["drives"][0]["volume"]["entries"] = nlohmann::json::array({
        {{"id", 256},
         {"sid", kAliceSid},
         {"used", 50 * kMegabyte},
         {"limit", 100 * kMegabyte},
         {"threshold", 90 * kMegabyte}},
    });
    description["messages"]["system"] = {
        {"2", "The system cannot find the file specified.\r\n"},
        {"3", "The system cannot find the path specified.\r\n"},
        {"5", "Access is denied.\r\n"},
        {"21", "The device is not ready.\r\n"},
        {"87", "The parameter is incorrect.\r\n"},
        {"183", "Cannot create a file when that file already exists.\r\n"},
        {"1332", "No mapping between account names and security IDs was done.\r\n"},
    };
    return description;
}

// A record as the collection would build it for an account of SALES.
inline std::shared_ptr<clsUsers> MakeRecord(const std::string& name, int32_t limit, int32_t used,
                                            int32_t warning, float percent,
                                            const std::string& index = "USR_1") {
    auto record = std::make_shared<clsUsers>();
    record->Init(Variant(std::string("{6f1d2a3b-0000-4000-8000-000000000001}")), name,
                 "WinNT://SALES/" + name, "SALES", "SALES\\" + name, limit > 0 ? "OK" : "UNKNOWN",
                 limit, used, warning, percent, 256, index, limit > 0 ? 0 : 4);
    return record;
}

// A fresh machine file and a message recorder per test; the program's single settings dialog
// is unloaded and forgets its record after each test.
class QuotaSettingsTest : public ::testing::Test {
protected:
    QuotaSettingsTest() : mMachine(SettingsMachine()) {}
    explicit QuotaSettingsTest(const nlohmann::json& description) : mMachine(description) {}

    void TearDown() override {
        Dialog().Unload();
        Dialog().SetUserInfo(nullptr);
        Dialog().SetDrive({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

public:
    // The dialog and its controls, found by name; the controls are null while it is not
    // loaded.
    static frmQuotaUserSettings& Dialog() { return frmQuotaUserSettings::Instance(); }

    // Hands the record over the way the entries window does, and shows the dialog.
    void Open(const std::shared_ptr<clsUsers>& record, const std::string& drive = "c:") {
        Dialog().SetUserInfo(record);
        Dialog().SetDrive(drive);
        Dialog().Show();
        ASSERT_TRUE(Dialog().IsLoaded());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog().Widget()));
    }

    template <typename T>
    static T* Control(const char* name) {
        if (!Dialog().Widget()) {
            return nullptr;
        }
        return Dialog().Widget()->findChild<T*>(QString::fromLatin1(name));
    }
    static QLabel* Label(const char* name) { return Control<QLabel>(name); }
    static QLabel* Caption(int index) {
        return Label(("lblCaption_" + std::to_string(index)).c_str());
    }
    static QRadioButton* Option(int index) {
        return Control<QRadioButton>(("optDiskUsage_" + std::to_string(index)).c_str());
    }
    static QLineEdit* LimitBox() { return Control<QLineEdit>("txtLimitDiskSpace"); }
    static QLineEdit* WarningBox() { return Control<QLineEdit>("txtWarningLevel"); }
    static QPushButton* OkButton() { return Control<QPushButton>("cmdOK"); }
    static QPushButton* CancelButton() { return Control<QPushButton>("cmdCancel"); }
    static std::string Text(const QLabel* label) { return label->text().toStdString(); }

    // Selects "&Limit disk space to" with the mouse and types the two figures.
    static void EnterLimit(const QString& limit, const QString& warning) {
        QTest::mouseClick(Option(1), Qt::LeftButton, {}, QPoint(6, Option(1)->height() / 2));
        ASSERT_TRUE(Option(1)->isChecked());
        LimitBox()->setText(limit);
        WarningBox()->setText(warning);
    }

protected:
    std::optional<QuotaEntry> Entry(const std::string& sid) {
        return mMachine.machine().FindEntryBySid("c", sid);
    }

    TempMachine mMachine;
    MsgBoxRecorder mMessages;
};

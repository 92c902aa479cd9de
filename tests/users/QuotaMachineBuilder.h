#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/TempMachine.h"

// Bytes in one megabyte, for writing entries in whole or fractional megabytes.
inline constexpr double kMB = 1048576.0;

// A small machine for the records' tests: computer HOST1 in SALES, an NTFS c: with quotas
// enforced, and the accounts and entries a test adds. Users get SIDs and GUIDs of their own
// in the order they are added; entries are written under a user's SID.
class QuotaMachineBuilder {
public:
    QuotaMachineBuilder() : mJson(MinimalDescription()) {}

    // A child of the scope SALES that is not a user ("Group", "Computer").
    QuotaMachineBuilder& Child(const std::string& className, const std::string& name) {
        Children().push_back({{"class", className}, {"name", name}});
        return *this;
    }

    // A user account of SALES; className is how the directory spells the class.
    QuotaMachineBuilder& User(const std::string& name, const std::string& className = "User") {
        const int n = static_cast<int>(mSids.size()) + 1;
        const std::string sid = SidNumber(1000 + n);
        mSids[name] = sid;
        Children().push_back({{"class", className},
                              {"name", name},
                              {"guid", GuidFor(n)},
                              {"fullName", "Full " + name},
                              {"sid", sid}});
        return *this;
    }

    // An entry on c: for a user added before; bytes, -1 for no limit / threshold.
    QuotaMachineBuilder& Entry(const std::string& user, double used, double limit, double threshold,
                               int32_t id = 0, int32_t status = 0) {
        return RawEntry(Sid(user), "", used, limit, threshold, id, status);
    }

    // An entry under any SID and logon name (an empty logon name takes the default).
    QuotaMachineBuilder& RawEntry(const std::string& sid, const std::string& logonName, double used,
                                  double limit, double threshold, int32_t id = 0,
                                  int32_t status = 0) {
        nlohmann::json entry = {{"sid", sid},
                                {"used", used},
                                {"limit", limit},
                                {"threshold", threshold},
                                {"status", status}};
        if (!logonName.empty()) {
            entry["logonName"] = logonName;
        }
        if (id != 0) {
            entry["id"] = id;
        }
        Volume()["entries"].push_back(entry);
        return *this;
    }

    QuotaMachineBuilder& Fault(const std::string& operation, const std::string& target,
                               int32_t code) {
        mJson["faults"].push_back({{"operation", operation}, {"target", target}, {"code", code}});
        return *this;
    }

    std::string Sid(const std::string& user) const { return mSids.at(user); }
    static std::string SidNumber(int n) {
        return "S-1-5-21-1004336348-1177238915-682003330-" + std::to_string(n);
    }
    static std::string GuidFor(int n) {
        char text[64];
        std::snprintf(text, sizeof text, "{6f1d2a3b-0000-4000-8000-%012d}", n);
        return text;
    }

    nlohmann::json& Json() { return mJson; }
    nlohmann::json& Volume() { return mJson["drives"][0]["volume"]; }
    nlohmann::json& Children() { return mJson["scopes"][0]["children"]; }

private:
    nlohmann::json mJson;
    std::map<std::string, std::string> mSids;
};

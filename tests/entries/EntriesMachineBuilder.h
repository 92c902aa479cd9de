/*
 * Builds, step by step, the JSON description of a simulated machine that the tests pass to
 * TempMachine. The constructor lays down a complete default document, and chained calls then
 * replace or extend parts of it, each returning the builder itself. Users come before their
 * entries: adding a user makes up a SID and remembers it under the logon, and an entry looks that
 * SID up, so the account and its quota record agree. Copies are independent, because the whole
 * state is one JSON value and one map.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// A small machine for the entries window's tests. By default: computer HOST1 in the domain
// SALES; the network shows SALES, ENGINEERING, a workgroup HOME and a second domain child
// named "sales"; the scopes SALES, HOST1 and ENGINEERING start empty; drives c: (NTFS,
// enforced), d: (NTFS), e: (FAT32), f: (no media, 21) and g: (NTFS the user may not open for
// writing); message texts for the codes the tests make the platform fail with.
class EntriesMachineBuilder {
public:
    // A double, so that fractional megabytes can be given and large sizes do not overflow an int;
    // 50 MB becomes 52428800 bytes.
    static constexpr double kMB = 1048576.0;

    EntriesMachineBuilder() {
        // In these nested braces a list made up of pairs that start with a string turns into an
        // object, and other lists turn into arrays. Empty ones are spelled out with array() or
        // object() because bare braces would not tell the two apart.
        mJson = {
            {"format", "stavrel-machine"},
            {"version", 1},
            {"computer", {{"name", "HOST1"}, {"domain", "SALES"}, {"currentDrive", "c"}}},
            {"network",
             {{{"class", "Domain"}, {"name", "SALES"}},
              {{"class", "Domain"}, {"name", "ENGINEERING"}},
              {{"class", "Workgroup"}, {"name", "HOME"}},
              {{"class", "domain"}, {"name", "sales"}}}},
            {"scopes",
             {{{"name", "SALES"}, {"children", nlohmann::json::array()}},
              {{"name", "HOST1"}, {"children", nlohmann::json::array()}},
              {{"name", "ENGINEERING"}, {"children", nlohmann::json::array()}}}},
            {"drives",
             {Ntfs("c", "SYSTEM", 2, true),
              Ntfs("d", "DATA", 0, true),
              {{"letter", "e"}, {"label", "USB"}, {"kind", "removable"}, {"fileSystem", "FAT32"}},
              {{"letter", "f"}, {"kind", "removable"}, {"error", 21}},
              Ntfs("g", "LOCKED", 2, false)}},
            {"messages",
             {{"system",
               {{"5", "Access is denied.\r\n"},
                {"21", "The device is not ready.\r\n"},
                {"50", "The request is not supported.\r\n"},
                {"53", "The network path was not found.\r\n"},
                {"87", "The parameter is incorrect.\r\n"},
                {"1332", "No mapping between account names and security IDs was done.\r\n"}}},
              {"netmsg.dll", nlohmann::json::object()},
              {"Wininet.dll", nlohmann::json::object()}}},
            {"faults", nlohmann::json::array()}};
    }

    EntriesMachineBuilder& Computer(const std::string& name, const std::string& domain) {
        // Only the computer's own record changes; scopes and network keep their names, so accounts
        // for a new name have to be added separately.
        mJson["computer"]["name"] = name;
        mJson["computer"]["domain"] = domain;
        return *this;
    }

    EntriesMachineBuilder& Network(const std::vector<std::pair<std::string, std::string>>& items) {
        // Replaces the default list instead of adding to it, so a test names every item the
        // network is to show, in order.
        mJson["network"] = nlohmann::json::array();
        for (const auto& [className, name] : items) {
            mJson["network"].push_back({{"class", className}, {"name", name}});
        }
        return *this;
    }

    // A child of a scope that is not a user ("Group", "Computer").
    EntriesMachineBuilder& Child(const std::string& scope, const std::string& className,
                                 const std::string& name) {
        Children(scope).push_back({{"class", className}, {"name", name}});
        return *this;
    }

    // A user of a scope, with a SID of its own.
    EntriesMachineBuilder& User(const std::string& scope, const std::string& name) {
        // Numbers follow the count of known logons: the first user gets a SID ending in 1001 and a
        // GUID ending in 000000000001. They stay unique as long as a logon is added once, since a
        // repeated one does not make the map grow.
        const int n = static_cast<int>(mSids.size()) + 1;
        const std::string sid =
            "S-1-5-21-1004336348-1177238915-682003330-" + std::to_string(1000 + n);
        mSids[scope + "\\" + name] = sid;
        char guid[64];
        std::snprintf(guid, sizeof guid, "{6f1d2a3b-0000-4000-8000-%012d}", n);
        Children(scope).push_back(
            {{"class", "User"}, {"name", name}, {"guid", guid}, {"sid", sid}});
        return *this;
    }

    // An entry on `drive` for a user added before; megabytes, -1 for none.
    EntriesMachineBuilder& Entry(const std::string& drive, const std::string& logon, double usedMB,
                                 double limitMB, double thresholdMB, int32_t status = 0) {
        // at() throws std::out_of_range for a logon that was not added before or that differs in
        // letter case, so a misspelt account stops the test instead of creating an entry nobody
        // owns.
        nlohmann::json entry = {{"sid", mSids.at(logon)},
                                {"logonName", logon},
                                {"status", status},
                                {"used", usedMB * kMB},
                                {"limit", limitMB < 0 ? -1.0 : limitMB * kMB},
                                {"threshold", thresholdMB < 0 ? -1.0 : thresholdMB * kMB}};
        Volume(drive)["entries"].push_back(entry);
        return *this;
    }

    // A user of a scope with an entry on c:.
    EntriesMachineBuilder& UserWithEntry(const std::string& scope, const std::string& name,
                                         double usedMB, double limitMB, double thresholdMB,
                                         int32_t status = 0) {
        // Must come first: Entry looks up the SID that User stores.
        User(scope, name);
        return Entry("c", scope + "\\" + name, usedMB, limitMB, thresholdMB, status);
    }

    EntriesMachineBuilder& Rebuilding(const std::string& drive, bool value) {
        Volume(drive)["fileRebuilding"] = value;
        return *this;
    }

    EntriesMachineBuilder& Fault(const std::string& operation, const std::string& target,
                                 int32_t code) {
        mJson["faults"].push_back({{"operation", operation}, {"target", target}, {"code", code}});
        return *this;
    }

    const nlohmann::json& Json() const { return mJson; }

private:
    static nlohmann::json Ntfs(const std::string& letter, const std::string& label, int state,
                               bool writable) {
        return {{"letter", letter},
                {"label", label},
                {"kind", "fixed"},
                {"fileSystem", "NTFS"},
                {"volume",
                 {{"quotaState", state},
                  {"defaultLimit", 100 * kMB},
                  {"defaultThreshold", 90 * kMB},
                  {"writable", writable},
                  {"entries", nlohmann::json::array()}}}};
    }

    // Finds a scope by its exact name and creates it at the end when there is none. The reference
    // points into the document, so use it at once: adding another scope may move it.
    nlohmann::json& Children(const std::string& scope) {
        for (auto& item : mJson["scopes"]) {
            if (item["name"] == scope) {
                return item["children"];
            }
        }
        mJson["scopes"].push_back({{"name", scope}, {"children", nlohmann::json::array()}});
        return mJson["scopes"].back()["children"];
    }

    // Takes the bare letter as stored, "c" and not "c:" or "C"; a letter no drive has throws.
    nlohmann::json& Volume(const std::string& drive) {
        for (auto& item : mJson["drives"]) {
            if (item["letter"] == drive) {
                return item["volume"];
            }
        }
        throw std::out_of_range("no NTFS drive " + drive);
    }

    nlohmann::json mJson;
    // SIDs by logon, in the form SCOPE\name.
    std::map<std::string, std::string> mSids;
};

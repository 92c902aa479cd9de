/*
 * Turns a JSON description of a machine into a MachineContent and back, and holds the rules such a
 * description must meet. Read walks the document from the top, wrapping each JSON object in a
 * Fields that refuses unknown keys and hands out checked values. The first violation throws
 * JsonError with the path of the offending field, so a caller gets a whole content or none. Order
 * matters inside Read: explicit SIDs and IDs are gathered before missing ones are derived,
 * accounts before quota entries, and drives before the current drive. Write does the reverse
 * without checking, in a form shaped to pass the checks of Read.
 */
#include "platform/machine/MachineDescription.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "platform/machine/MachineErrors.h"

using nlohmann::json;

namespace {

constexpr const char* kFormat = "stavrel-machine";
// Read accepts exactly this version and Write stamps it, so a change to the fields that alters
// their meaning needs a new number here.
constexpr int64_t kVersion = 1;

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched. Derived GUIDs and SIDs hash its result: a different folding here would
// change them.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return out;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

// FNV-1a with the starting value left to the caller, so that two seeds give two different 64-bit
// hashes of one text. The product wraps modulo 2^64 as intended, and the unsigned char keeps bytes
// from 0x80 up from being sign-extended.
uint64_t Fnv1a64(std::string_view text, uint64_t seed) {
    uint64_t hash = seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Never returns, which is why callers go on to use a pointer or value right after the check that
// calls it.
[[noreturn]] void Bad(const std::string& path, const std::string& what) {
    throw JsonError(path + ": " + what);
}

// At the top level the path is empty and the field stands alone, "version" rather than ".version";
// below it the parts add up, as in "computer.name".
std::string Join(const std::string& path, const std::string& field) {
    return path.empty() ? field : path + "." + field;
}

std::string Index(const std::string& path, size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Reads the fields of one JSON object, refusing those it does not know.
class Fields {
public:
    // Keeps a reference to the value, not a copy, so the JSON must outlive this object. All keys
    // are checked here, before any field is read: a misspelt "lable" in the first drive fails as
    // "drives[0].lable: unknown field" instead of being silently replaced by a default.
    Fields(const json& value, std::string path, std::initializer_list<const char*> known)
        : mValue(value), mPath(std::move(path)) {
        // Must come before the loop: items() also walks arrays, with the indexes as keys, and
        // would then report an unknown field "0" instead of the wrong type.
        if (!value.is_object()) {
            Bad(mPath.empty() ? std::string("the description") : mPath, "must be an object");
        }
        for (const auto& [key, ignored] : value.items()) {
            bool found = false;
            for (const char* k : known) {
                found = found || key == k;
            }
            if (!found) {
                Bad(Join(mPath, key), "unknown field");
            }
        }
    }

    // Null means the field is absent. A field written as JSON null is present, so the typed
    // readers below refuse it rather than use their default.
    const json* Find(const char* name) const {
        auto it = mValue.find(name);
        return it == mValue.end() ? nullptr : &*it;
    }
    std::string PathOf(const char* name) const { return Join(mPath, name); }
    const std::string& Path() const { return mPath; }

    const json& Required(const char* name) const {
        const json* value = Find(name);
        if (value == nullptr) {
            Bad(PathOf(name), "missing");
        }
        return *value;
    }

    // Without a fallback the field is required. An empty text counts as given and is returned as
    // it is, not replaced by the fallback.
    std::string Text(const char* name, std::optional<std::string> fallback = std::nullopt) const {
        const json* value = Find(name);
        if (value == nullptr) {
            if (!fallback) {
                Bad(PathOf(name), "missing");
            }
            return *fallback;
        }
        if (!value->is_string()) {
            Bad(PathOf(name), "must be a text");
        }
        return value->get<std::string>();
    }

    std::string NonEmptyText(const char* name) const {
        std::string text = Text(name);
        if (text.empty()) {
            Bad(PathOf(name), "must not be empty");
        }
        return text;
    }

    // The range low..high, both ends included, applies to a value in the description; the fallback
    // is returned unchecked, so the caller must pass one that fits.
    int64_t Integer(const char* name, std::optional<int64_t> fallback, int64_t low,
                    int64_t high) const {
        const json* value = Find(name);
        if (value == nullptr) {
            if (!fallback) {
                Bad(PathOf(name), "missing");
            }
            return *fallback;
        }
        return IntegerValue(*value, PathOf(name), low, high);
    }

    // Takes JSON integers as well as fractions, so 1024 and 1024.0 read alike.
    double Number(const char* name, double fallback) const {
        const json* value = Find(name);
        if (value == nullptr) {
            return fallback;
        }
        if (!value->is_number()) {
            Bad(PathOf(name), "must be a number");
        }
        double number = value->get<double>();
        if (!std::isfinite(number)) {
            Bad(PathOf(name), "must be a finite number");
        }
        return number;
    }

    bool Boolean(const char* name, bool fallback) const {
        const json* value = Find(name);
        if (value == nullptr) {
            return fallback;
        }
        if (!value->is_boolean()) {
            Bad(PathOf(name), "must be true or false");
        }
        return value->get<bool>();
    }

    // Returns a reference, so the empty array for an absent field is static; a local one would
    // dangle.
    const json& Array(const char* name) const {
        static const json kEmpty = json::array();
        const json* value = Find(name);
        if (value == nullptr) {
            return kEmpty;
        }
        if (!value->is_array()) {
            Bad(PathOf(name), "must be an array");
        }
        return *value;
    }

    // Accepts a float that holds a whole number, so 3.0 reads as 3 while 2.5 is refused. The range
    // is tested last, on the converted value.
    static int64_t IntegerValue(const json& value, const std::string& path, int64_t low,
                                int64_t high) {
        int64_t number = 0;
        if (value.is_number_integer()) {
            // is_number_integer is true for unsigned numbers too. Without this test
            // 9223372036854775808, one above the int64_t maximum, would turn negative in the
            // conversion below and could slip into the range.
            if (value.is_number_unsigned() &&
                value.get<uint64_t>() >
                    static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                Bad(path, "is out of range");
            }
            number = value.get<int64_t>();
        } else if (value.is_number_float()) {
            double d = value.get<double>();
            if (!std::isfinite(d) || d != std::floor(d)) {
                Bad(path, "must be an integer");
            }
            // A huge figure such as 1e300 passes the whole-number test above. These bounds lie
            // just inside the int64_t range of about 9.22e18, which keeps the cast below defined.
            if (d < -9.2e18 || d > 9.2e18) {
                Bad(path, "is out of range");
            }
            number = static_cast<int64_t>(d);
        } else {
            Bad(path, "must be an integer");
        }
        if (number < low || number > high) {
            Bad(path, "must be between " + std::to_string(low) + " and " + std::to_string(high));
        }
        return number;
    }

private:
    const json& mValue;
    std::string mPath;
};

// Length 38 is 32 hex digits, 4 hyphens and 2 braces. It is tested first, so the indexing below
// cannot run past the end. Hex digits of either case pass.
bool IsGuidText(const std::string& text) {
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') {
        return false;
    }
    size_t at = 1;
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < kGroups[i]; ++k, ++at) {
            if (std::isxdigit(static_cast<unsigned char>(text[at])) == 0) {
                return false;
            }
        }
        // Checks the hyphen after each of the first four groups and steps over it in the same
        // expression; the last group is followed by the brace already tested.
        if (i < 4 && text[at++] != '-') {
            return false;
        }
    }
    // Starting at 1 and passing 32 digits and 4 hyphens, the position ends at 37, the index of the
    // closing brace.
    return at == 37;
}

// Bytes. Limits and thresholds take any figure the volume stores (-1 for none, and negative
// warning levels as the administrator set them); bytes used are never negative.
double Bytes(const Fields& fields, const char* name, double fallback, bool anyFigure) {
    double value = fields.Number(name, fallback);
    if (value < 0 && !anyFigure) {
        Bad(fields.PathOf(name), "must be a number of bytes, not negative");
    }
    return value;
}

// Doubles that hold whole numbers are written as integers, so the text reads as it was typed.
json NumberJson(double value) {
    // 9.0e15 lies just under 2^53, below which a double holds each whole number exactly, so the
    // cast loses nothing: 1048576.0 becomes 1048576, while 0.5 stays a fraction. Number takes both
    // forms back.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e15) {
        return json(static_cast<int64_t>(value));
    }
    return json(value);
}

}  // namespace

// --- helpers ----------------------------------------------------------------------------------

std::string MachineDescription::DerivedGuid(const std::string& scope, const std::string& name) {
    // The same names give the same GUID on each read, whatever their case. Read refuses a slash in
    // a scope name, so the first slash marks the border and scope "A" with name "B/C" cannot
    // produce the key of another pair.
    std::string key = Upper(scope) + "/" + Upper(name);
    uint64_t a = Fnv1a64(key, 0xcbf29ce484222325ull);
    uint64_t b = Fnv1a64(key, 0x84222325cbf29ce4ull);
    // 38 characters and the terminating zero.
    char text[39];
    // The fixed 4 opening the third group and the bits 10 opening the fourth (0x8000 over 14 hash
    // bits, so 8000 to bfff) give the layout of a version 4 UUID. The masks hold each part to its
    // group's width; without them the text would overrun the buffer and be cut.
    std::snprintf(text, sizeof text, "{%08x-%04x-4%03x-%04x-%012llx}",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

// Three 32-bit numbers from two hashes of the scope's name, ignoring case. The prefix ends without
// a hyphen; Read appends one and the account's number. Each part has at most 10 digits, which
// IsSidText allows.
std::string MachineDescription::DomainSidPrefix(const std::string& scope) {
    uint64_t a = Fnv1a64(Upper(scope), 0xcbf29ce484222325ull);
    uint64_t b = Fnv1a64(Upper(scope), 0x9e3779b97f4a7c15ull);
    return "S-1-5-21-" + std::to_string(static_cast<uint32_t>(a >> 32)) + "-" +
           std::to_string(static_cast<uint32_t>(a)) + "-" +
           std::to_string(static_cast<uint32_t>(b >> 32));
}

// Looks at the first four characters only, ignoring case, so "ntfs" and "NTFS 3.1" both qualify. A
// shorter or empty name just fails the comparison, as substr from 0 is valid on an empty text.
bool MachineDescription::HasQuotaVolume(const std::string& fileSystem) {
    return Upper(fileSystem.substr(0, 4)) == "NTFS";
}

// Accepts a lower-case s as well; Read turns the text to upper case before it asks and stores that
// form.
bool MachineDescription::IsSidText(const std::string& text) {
    // S-<revision>-<authority>(-<subauthority>)*, each a decimal number.
    if (text.size() < 5 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') {
        return false;
    }
    int numbers = 0;
    size_t digits = 0;
    for (size_t i = 2; i <= text.size(); ++i) {
        // The end of the text closes a number just as a hyphen does, which is why the loop runs to
        // i == size. "S-1-5" thus counts 2 numbers, while "S-1-" and "S-1--5" fail on a number
        // without digits.
        if (i == text.size() || text[i] == '-') {
            if (digits == 0 || digits > 10) {
                return false;
            }
            ++numbers;
            digits = 0;
        } else if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // The revision and the authority are required; subauthorities are not.
    return numbers >= 2;
}

const std::vector<std::string>& MachineDescription::FaultOperations() {
    // Built once and kept for the life of the program, so callers may hold the returned reference.
    static const std::vector<std::string> kOperations = {
        // disk quota control
        "DiskQuotaControl.create", "Initialize", "QuotaState.get", "QuotaState.put",
        "QuotaFileIncomplete.get", "QuotaFileRebuilding.get", "LogQuotaLimit.get",
        "LogQuotaLimit.put", "LogQuotaThreshold.get", "LogQuotaThreshold.put",
        "DefaultQuotaLimit.get", "DefaultQuotaLimit.put", "DefaultQuotaThreshold.get",
        "DefaultQuotaThreshold.put", "UserNameResolution.get", "UserNameResolution.put",
        "TranslateLogonNameToSID", "FindUser", "AddUser", "EnumerateUsers", "Advise",
        // quota entries
        "ID.get", "AccountStatus.get", "QuotaUsed.get", "QuotaLimit.get", "QuotaThreshold.get",
        "QuotaLimit.put", "QuotaThreshold.put", "Invalidate", "DisplayName.get",
        "QuotaLimitText.get", "QuotaUsedText.get", "LogonName.get",
        // directory
        "WinNTSystemInfo.create", "ComputerName.get", "DomainName.get", "bind", "enumerate",
        "Class.get", "Name.get", "GUID.get", "ADsPath.get",
        // Win32
        "GetVolumeInformationA", "LoadLibraryExA", "FormatMessageA", "FreeLibrary"};
    return kOperations;
}

// Compares whole names ignoring case: "finduser" is known, but "QuotaLimit" without its ".get" or
// ".put" is not.
bool MachineDescription::IsFaultOperation(const std::string& operation) {
    std::string lower = Lower(operation);
    for (const std::string& known : FaultOperations()) {
        if (Lower(known) == lower) {
            return true;
        }
    }
    return false;
}

json MachineDescription::Parse(const std::string& text) {
    // parse_error derives from json::exception, so its handler has to stand first. Both end in a
    // JsonError, which leaves callers one type to catch for a bad text.
    try {
        return json::parse(text, nullptr, true, true);
    } catch (const json::parse_error& error) {
        // nlohmann says "[json.exception.parse_error.101] parse error at line 3, column 5: ...".
        std::string what = error.what();
        // Cutting at "line " drops the library's prefix and keeps the position and the reason. If
        // the wording lacks it, the byte offset is given with the full message.
        size_t at = what.find("line ");
        throw JsonError("JSON syntax error at " +
                        (at == std::string::npos
                             ? "byte " + std::to_string(error.byte) + ": " + what
                             : what.substr(at)));
    } catch (const json::exception& error) {
        // A number beyond a double: nlohmann names the number but not its place, so find it.
        std::string what = error.what();
        // Takes what stands between the first two single quotes, for instance 1e999. With no
        // opening quote, close becomes npos as well and the general message at the end is used.
        const size_t open = what.find('\'');
        const size_t close = open == std::string::npos ? open : what.find('\'', open + 1);
        if (close != std::string::npos) {
            const std::string token = what.substr(open + 1, close - open - 1);
            // An empty token would be found at position 0 and name a wrong place, so it counts as
            // not found.
            const size_t place = token.empty() ? std::string::npos : text.find(token);
            if (place != std::string::npos) {
                size_t line = 1;
                size_t column = 1;
                for (size_t i = 0; i < place; ++i) {
                    if (text[i] == '\n') {
                        ++line;
                        column = 1;
                    } else {
                        ++column;
                    }
                }
                throw JsonError("JSON syntax error at line " + std::to_string(line) + ", column " +
                                std::to_string(column) + ": the number " + token + " is too large");
            }
        }
        throw JsonError("JSON syntax error: " + what);
    }
}

// --- reading ----------------------------------------------------------------------------------

MachineContent MachineDescription::Read(const json& description) {
    MachineContent content;
    Fields top(description, "",
               {"format", "version", "computer", "network", "scopes", "drives", "messages",
                "libraries", "faults"});
    if (top.Text("format") != kFormat) {
        Bad("format", std::string("must be \"") + kFormat + "\"");
    }
    // The range is as wide as 32 bits on purpose: version 2 then gets the message below that names
    // both versions, not a plain range error.
    int64_t version = top.Integer("version", std::nullopt, std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
    if (version != kVersion) {
        Bad("version", "this program reads descriptions of version " + std::to_string(kVersion) +
                           ", not " + std::to_string(version));
    }

    Fields computer(top.Required("computer"), "computer",
                    {"name", "domain", "currentDrive", "codePage"});
    content.computerName = computer.NonEmptyText("name");
    content.domainName = computer.Text("domain", "");
    content.codePage = computer.Text("codePage", "UTF-8");
    // Only the comparison ignores case; the spelling given is what the content keeps.
    if (Upper(content.codePage) != "UTF-8") {
        Bad("computer.codePage", "only UTF-8 is supported");
    }

    const json& network = top.Array("network");
    for (size_t i = 0; i < network.size(); ++i) {
        Fields object(network[i], Index("network", i), {"class", "name"});
        content.network.push_back({object.NonEmptyText("class"), object.NonEmptyText("name")});
    }

    // First pass over the directory: names, classes and explicit SIDs, so that derived SIDs
    // can steer clear of every explicit one.
    const json& scopes = top.Array("scopes");
    // One set for all scopes, since a SID must identify a single account in the whole machine, not
    // just in its scope.
    std::set<std::string> sids;  // lower case
    std::set<std::string> scopeNames;
    struct PendingSid {
        size_t scope, child;
        std::string path;
    };
    // Users without a SID, noted by index rather than by pointer, because the scope and child
    // vectors are still growing and being moved.
    std::vector<PendingSid> derive;
    for (size_t i = 0; i < scopes.size(); ++i) {
        std::string scopePath = Index("scopes", i);
        Fields scope(scopes[i], scopePath, {"name", "children"});
        MachineContent::Scope s;
        s.name = scope.NonEmptyText("name");
        if (s.name.find('\\') != std::string::npos || s.name.find('/') != std::string::npos) {
            Bad(scope.PathOf("name"), "must not contain \\ or /");
        }
        if (!scopeNames.insert(Upper(s.name)).second) {
            Bad(scope.PathOf("name"), "a second scope of this name");
        }
        const json& children = scope.Array("children");
        std::set<std::string> childNames;
        for (size_t k = 0; k < children.size(); ++k) {
            std::string childPath = Index(scope.PathOf("children"), k);
            Fields child(children[k], childPath,
                         {"class", "name", "guid", "adsPath", "fullName", "sid"});
            MachineContent::Child c;
            c.className = child.NonEmptyText("class");
            c.name = child.NonEmptyText("name");
            // The set is new for each scope and covers all classes: a group "Alice" clashes with a
            // user "alice" here, but not with one in another scope.
            if (!childNames.insert(Upper(c.name)).second) {
                Bad(child.PathOf("name"), "a second object of this name in the scope");
            }
            c.guid = child.Text("guid", DerivedGuid(s.name, c.name));
            if (!IsGuidText(c.guid)) {
                Bad(child.PathOf("guid"),
                    "must have the form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
            }
            c.adsPath = child.Text("adsPath", "WinNT://" + s.name + "/" + c.name);
            bool user = Upper(c.className) == "USER";
            if (!user) {
                // Presence alone is refused, even with an empty text. Write relies on the same
                // split and gives these two fields just to children that have a SID.
                for (const char* field : {"fullName", "sid"}) {
                    if (child.Find(field) != nullptr) {
                        Bad(child.PathOf(field), "only users have this field");
                    }
                }
            } else {
                c.fullName = child.Text("fullName", "");
                if (child.Find("sid") != nullptr) {
                    // Stored in upper case whatever the spelling, while the sets and maps that
                    // look for duplicates use lower-case keys.
                    c.sid = Upper(child.Text("sid"));
                    if (!IsSidText(c.sid)) {
                        Bad(child.PathOf("sid"), "must be a SID text such as S-1-5-21-1-2-3-1001");
                    }
                    if (!sids.insert(Lower(c.sid)).second) {
                        Bad(child.PathOf("sid"), "a second account with this SID");
                    }
                } else {
                    // The child is appended at the end of this pass, so the current size is the
                    // index it will get.
                    derive.push_back({i, s.children.size(), child.PathOf("sid")});
                }
            }
            s.children.push_back(std::move(c));
        }
        content.scopes.push_back(std::move(s));
    }
    // Runs after all scopes are read, so an explicit SID further down the description is already
    // in the set and keeps its number.
    for (const PendingSid& pending : derive) {
        MachineContent::Scope& scope = content.scopes[pending.scope];
        std::string prefix = DomainSidPrefix(scope.name) + "-";
        // The first child tries 1001, the third 1003. The position counts children of all classes,
        // so placing a group before a user shifts that user's derived SID.
        uint64_t rid = 1000 + pending.child;
        std::string sid;
        // The insert both tests and reserves. If an explicit SID holds 1001 under this prefix, the
        // first child gets 1002; the second then finds 1002 taken and gets 1003.
        do {
            sid = prefix + std::to_string(++rid);
        } while (!sids.insert(Lower(sid)).second);
        scope.children[pending.child].sid = sid;
    }
    // Built after the derivation, so that quota entries can be matched to accounts with derived
    // SIDs as well as explicit ones.
    std::map<std::string, std::string> logonBySid;  // lower-case SID -> SCOPE\name
    for (const auto& scope : content.scopes) {
        for (const auto& child : scope.children) {
            if (!child.sid.empty()) {
                logonBySid.emplace(Lower(child.sid), scope.name + "\\" + child.name);
            }
        }
    }

    const json& drives = top.Array("drives");
    std::set<std::string> letters;
    for (size_t i = 0; i < drives.size(); ++i) {
        std::string drivePath = Index("drives", i);
        Fields drive(drives[i], drivePath,
                     {"letter", "label", "kind", "fileSystem", "error", "volume"});
        MachineContent::Drive d;
        std::string letter = drive.Text("letter");
        // A bare letter is required here: "c:" is refused. The cast matters because isalpha is
        // undefined for negative char values.
        if (letter.size() != 1 || std::isalpha(static_cast<unsigned char>(letter[0])) == 0) {
            Bad(drive.PathOf("letter"), "must be one letter");
        }
        d.info.letter = Lower(letter);
        if (!letters.insert(d.info.letter).second) {
            Bad(drive.PathOf("letter"), "a second drive with this letter");
        }
        d.info.label = drive.Text("label", "");
        d.info.kind = drive.Text("kind", "fixed");
        if (d.info.kind != "fixed" && d.info.kind != "removable" && d.info.kind != "cd" &&
            d.info.kind != "network") {
            Bad(drive.PathOf("kind"), "must be fixed, removable, cd or network");
        }
        d.info.fileSystem = drive.Text("fileSystem", "");
        // The range spans signed and unsigned 32 bits, so a code may be written either way;
        // 4294967295 is stored as -1. Write puts out the signed form, which reads back the same.
        d.info.queryError = static_cast<int32_t>(drive.Integer(
            "error", 0, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max()));
        // 0 stands for a query that succeeds, and that is expressed by leaving the field out.
        if (drive.Find("error") != nullptr && d.info.queryError == 0) {
            Bad(drive.PathOf("error"), "must be a Win32 error code, not 0");
        }
        const json* volume = drive.Find("volume");
        if (volume != nullptr && !HasQuotaVolume(d.info.fileSystem)) {
            Bad(drive.PathOf("volume"), "only an NTFS drive has a quota volume");
        }
        // An NTFS drive gets a volume even when the description gives none: the empty object below
        // lets the same code fill in each default.
        if (HasQuotaVolume(d.info.fileSystem)) {
            // Static because Fields keeps a reference to it.
            static const json kEmpty = json::object();
            Fields v(volume != nullptr ? *volume : kEmpty, drive.PathOf("volume"),
                     {"quotaState", "defaultLimit", "defaultThreshold", "logLimit", "logThreshold",
                      "nameResolution", "fileIncomplete", "fileRebuilding", "writable", "entries"});
            VolumeInfo info;
            info.quotaState = static_cast<int32_t>(v.Integer("quotaState", 0, 0, 2));
            info.defaultLimit = Bytes(v, "defaultLimit", -1, true);
            info.defaultThreshold = Bytes(v, "defaultThreshold", -1, true);
            info.logLimit = v.Boolean("logLimit", false);
            info.logThreshold = v.Boolean("logThreshold", false);
            info.nameResolution = static_cast<int32_t>(v.Integer("nameResolution", 0, 0, 2));
            info.fileIncomplete = v.Boolean("fileIncomplete", false);
            info.fileRebuilding = v.Boolean("fileRebuilding", false);
            info.writable = v.Boolean("writable", true);
            d.volume = info;

            const json& entries = v.Array("entries");
            // A first pass collects the explicit IDs, so that an ID handed out below cannot
            // collide with one given later in the list.
            std::set<int64_t> ids;
            std::set<std::string> entrySids;
            for (size_t k = 0; k < entries.size(); ++k) {
                Fields e(entries[k], Index(v.PathOf("entries"), k),
                         {"id", "sid", "logonName", "status", "used", "limit", "threshold"});
                if (const json* id = e.Find("id")) {
                    int64_t value = Fields::IntegerValue(*id, e.PathOf("id"),
                                                         std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max());
                    if (!ids.insert(value).second) {
                        Bad(e.PathOf("id"), "a second entry with this ID");
                    }
                }
            }
            // For entries with no ID, ID 256 and no ID, the result is 257, 256 and 258: 256 is
            // already in the set, and each ID handed out joins it.
            int64_t nextId = 256;
            for (size_t k = 0; k < entries.size(); ++k) {
                Fields e(entries[k], Index(v.PathOf("entries"), k),
                         {"id", "sid", "logonName", "status", "used", "limit", "threshold"});
                MachineContent::Entry entry;
                if (const json* id = e.Find("id")) {
                    // No check is needed here, as the first pass has already refused a value that
                    // is not a whole number of 32 bits.
                    entry.id = static_cast<int32_t>(id->get<int64_t>());
                } else {
                    while (ids.count(nextId) != 0) {
                        ++nextId;
                    }
                    // nextId has 64 bits, so it can step past the largest int32_t without overflow
                    // and be caught here before the cast.
                    if (nextId > std::numeric_limits<int32_t>::max()) {
                        Bad(e.PathOf("id"), "no free ID is left");
                    }
                    entry.id = static_cast<int32_t>(nextId);
                    ids.insert(nextId);
                }
                entry.sid = Upper(e.Text("sid"));
                if (!IsSidText(entry.sid)) {
                    Bad(e.PathOf("sid"), "must be a SID text such as S-1-5-21-1-2-3-1001");
                }
                // Unique within this volume; the same SID may have an entry on another drive.
                if (!entrySids.insert(Lower(entry.sid)).second) {
                    Bad(e.PathOf("sid"), "a second entry for this SID on the volume");
                }
                // An entry whose SID belongs to a described account defaults to that account's
                // "SCOPE\name", an unknown SID to an empty name. A logonName in the description
                // wins over both, even if it is empty.
                auto known = logonBySid.find(Lower(entry.sid));
                entry.logonName =
                    e.Text("logonName", known != logonBySid.end() ? known->second : "");
                entry.status = static_cast<int32_t>(e.Integer("status", 0, 0, 5));
                entry.used = Bytes(e, "used", 0, false);
                entry.limit = Bytes(e, "limit", -1, true);
                entry.threshold = Bytes(e, "threshold", -1, true);
                d.entries.push_back(std::move(entry));
            }
        }
        content.drives.push_back(std::move(d));
    }
    // Comes after the drives because the letter must be one of them. It is lowered first, as the
    // set holds lower-case letters.
    if (computer.Find("currentDrive") != nullptr) {
        std::string letter = Lower(computer.Text("currentDrive"));
        if (letters.count(letter) == 0) {
            Bad("computer.currentDrive", "no drive has this letter");
        }
        content.currentDrive = letter;
    } else {
        // The default is the drive listed first, whatever its letter, and stays empty for a
        // machine without drives.
        content.currentDrive = content.drives.empty() ? "" : content.drives.front().info.letter;
    }

    static const char* kTables[] = {"system", "netmsg.dll", "Wininet.dll"};
    for (const char* table : kTables) {
        // The subscript creates the table, so all three exist in the content even when the
        // description has no texts for them.
        content.messages[table];
    }
    if (const json* messages = top.Find("messages")) {
        Fields tables(*messages, "messages", {"system", "netmsg.dll", "Wininet.dll"});
        for (const char* table : kTables) {
            const json* texts = tables.Find(table);
            if (texts == nullptr) {
                continue;
            }
            std::string tablePath = tables.PathOf(table);
            if (!texts->is_object()) {
                Bad(tablePath, "must be an object of code: text");
            }
            for (const auto& [key, text] : texts->items()) {
                std::string codePath = tablePath + "." + key;
                // The digits without a leading minus sign, so "-5" has 1 and a lone "-" has 0 and
                // is refused. A plus sign is not taken off and fails the digit test below.
                size_t digits = key.size() - (key.size() > 0 && key[0] == '-' ? 1 : 0);
                bool decimal =
                    digits > 0 && digits <= 10 &&
                    key.find_first_not_of("0123456789", key.size() - digits) == std::string::npos;
                // At most 10 digits fit in a long long, so stoll cannot throw. "9999999999" gets
                // through it and is refused by the range test.
                long long code = decimal ? std::stoll(key) : 0;
                if (!decimal || code < std::numeric_limits<int32_t>::min() ||
                    code > std::numeric_limits<uint32_t>::max()) {
                    Bad(codePath, "the code must be a decimal number of 32 bits");
                }
                if (!text.is_string()) {
                    Bad(codePath, "must be a text");
                }
                // A code above the int32_t maximum wraps to its signed form: "2147942405" and
                // "-2147024891" name the same entry, and the text visited last stays.
                content.messages[table][static_cast<int32_t>(code)] = text.get<std::string>();
            }
        }
    }
    // Presence is independent of the texts: a library marked absent keeps its message table in the
    // content.
    if (const json* libraries = top.Find("libraries")) {
        Fields present(*libraries, "libraries", {"netmsg.dll", "Wininet.dll"});
        content.netmsgPresent = present.Boolean("netmsg.dll", true);
        content.wininetPresent = present.Boolean("Wininet.dll", true);
    }

    const json& faults = top.Array("faults");
    for (size_t i = 0; i < faults.size(); ++i) {
        Fields fault(faults[i], Index("faults", i), {"operation", "target", "code"});
        Fault f;
        f.operation = fault.NonEmptyText("operation");
        // An unknown name is refused at once instead of becoming a fault that matches no
        // operation.
        if (!IsFaultOperation(f.operation)) {
            Bad(fault.PathOf("operation"), "no operation of this name can fail");
        }
        f.target = fault.Text("target", "");
        // The code has no default, and like a drive's error it may be written signed or unsigned.
        f.code = static_cast<int32_t>(fault.Integer("code", std::nullopt,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<uint32_t>::max()));
        content.faults.push_back(std::move(f));
    }
    return content;
}

// --- writing ----------------------------------------------------------------------------------

json MachineDescription::Write(const MachineContent& content) {
    // Defaults are written out too, so derived GUIDs, SIDs and IDs become explicit and no longer
    // depend on names or positions when the result is read again.
    json out = json::object();
    out["format"] = kFormat;
    out["version"] = kVersion;
    out["computer"] = {{"name", content.computerName},
                       {"domain", content.domainName},
                       {"codePage", content.codePage}};
    // A machine without drives has no current drive; the field is left out so that the
    // description reads back as it was written.
    if (!content.currentDrive.empty()) {
        out["computer"]["currentDrive"] = content.currentDrive;
    }
    // Starts as an array and not as a null value, so that an empty list is written as []; Read
    // refuses null there. The other lists below follow the same rule.
    json network = json::array();
    for (const auto& object : content.network) {
        network.push_back({{"class", object.className}, {"name", object.name}});
    }
    out["network"] = std::move(network);
    json scopes = json::array();
    for (const auto& scope : content.scopes) {
        json children = json::array();
        for (const auto& child : scope.children) {
            json c = {{"class", child.className},
                      {"name", child.name},
                      {"guid", child.guid},
                      {"adsPath", child.adsPath}};
            // Having a SID is what marks a user here, since Read gives one to each user and to no
            // other class, and it refuses both fields on the others.
            if (!child.sid.empty()) {
                c["fullName"] = child.fullName;
                c["sid"] = child.sid;
            }
            children.push_back(std::move(c));
        }
        scopes.push_back({{"name", scope.name}, {"children", std::move(children)}});
    }
    out["scopes"] = std::move(scopes);
    json drives = json::array();
    for (const auto& drive : content.drives) {
        json d = {{"letter", drive.info.letter},
                  {"label", drive.info.label},
                  {"kind", drive.info.kind},
                  {"fileSystem", drive.info.fileSystem}};
        // Left out when 0, because Read refuses an explicit 0.
        if (drive.info.queryError != 0) {
            d["error"] = drive.info.queryError;
        }
        // Read accepts a volume on an NTFS drive only, so a drive without one must not get an
        // empty object here.
        if (drive.volume) {
            const VolumeInfo& v = *drive.volume;
            json entries = json::array();
            for (const auto& e : drive.entries) {
                entries.push_back({{"id", e.id},
                                   {"sid", e.sid},
                                   {"logonName", e.logonName},
                                   {"status", e.status},
                                   {"used", NumberJson(e.used)},
                                   {"limit", NumberJson(e.limit)},
                                   {"threshold", NumberJson(e.threshold)}});
            }
            d["volume"] = {{"quotaState", v.quotaState},
                           {"defaultLimit", NumberJson(v.defaultLimit)},
                           {"defaultThreshold", NumberJson(v.defaultThreshold)},
                           {"logLimit", v.logLimit},
                           {"logThreshold", v.logThreshold},
                           {"nameResolution", v.nameResolution},
                           {"fileIncomplete", v.fileIncomplete},
                           {"fileRebuilding", v.fileRebuilding},
                           {"writable", v.writable},
                           {"entries", std::move(entries)}};
        }
        drives.push_back(std::move(d));
    }
    out["drives"] = std::move(drives);
    json messages = json::object();
    for (const char* table : {"system", "netmsg.dll", "Wininet.dll"}) {
        // An object from the start, so a table without texts is written as {}; Read would refuse
        // null.
        json texts = json::object();
        auto it = content.messages.find(table);
        if (it != content.messages.end()) {
            for (const auto& [code, text] : it->second) {
                // JSON keys are texts, so the code becomes a signed decimal such as "-2147024891",
                // a form that Read parses back to the same number.
                texts[std::to_string(code)] = text;
            }
        }
        messages[table] = std::move(texts);
    }
    out["messages"] = std::move(messages);
    out["libraries"] = {{"netmsg.dll", content.netmsgPresent},
                        {"Wininet.dll", content.wininetPresent}};
    json faults = json::array();
    for (const Fault& f : content.faults) {
        faults.push_back({{"operation", f.operation}, {"target", f.target}, {"code", f.code}});
    }
    out["faults"] = std::move(faults);
    return out;
}

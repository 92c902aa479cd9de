/*
 * Keeps one machine in an SQLite file: creates and opens the file, reads or replaces its whole
 * content, and runs the prepared statements other code asks for by an Sql value. A file is checked
 * by its raw header first and through SQLite second, before a MachineImpl is handed out.
 * Statements go through Query, which during a read batch starts or renews one shared read
 * transaction, the snapshot; the cached drive, page and fault check are tied to its number.
 * Transaction and BeginPut end that snapshot before they start their own transaction, since one
 * connection can hold only one. Failures leave as MachineFileError, with the SQLite result turned
 * into a platform code and a sentence.
 */
#include "platform/machine/MachineImpl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/ErrorCodes.h"
#include "platform/machine/MachineErrors.h"

namespace {

// "STVR": tells our files from every other SQLite database.
constexpr uint32_t kApplicationId = 0x53545652u;
// CheckHeader and Probe demand exactly this number, so a file with any other version is refused,
// not converted. Create writes it as user_version.
constexpr uint32_t kSchemaVersion = 1;
// How long SQLite keeps retrying a lock held by another connection. Only after these 10 seconds
// does a statement fail with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

// Probe looks for each of these names, so the list has to agree with the tables that kSchema
// creates. A name listed here but not created there would make every new file fail at its next
// opening.
constexpr const char* kTables[] = {"computer", "network", "scope",   "object",  "drive",
                                   "volume",   "entry",   "message", "library", "fault"};

// The CHECK on computer allows one row at most. NOCASE columns make both look-ups and uniqueness
// ignore ASCII case, so a scope cannot hold "Bob" and "bob". In entry, id is unique over all
// volumes and names a row for the setters, while quota_id is unique only within its drive letter.
// An object's sid is null when it is not an account.
constexpr const char* kSchema = R"sql(
CREATE TABLE computer(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  domain TEXT NOT NULL,
  current_drive TEXT NOT NULL,
  code_page TEXT NOT NULL);
CREATE TABLE network(
  pos INTEGER PRIMARY KEY,
  class TEXT NOT NULL,
  name TEXT NOT NULL);
CREATE TABLE scope(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE);
CREATE TABLE object(
  id INTEGER PRIMARY KEY,
  scope_id INTEGER NOT NULL REFERENCES scope(id),
  pos INTEGER NOT NULL,
  class TEXT NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  guid TEXT NOT NULL,
  ads_path TEXT NOT NULL,
  full_name TEXT,
  sid TEXT,
  UNIQUE (scope_id, pos));
CREATE UNIQUE INDEX object_by_name ON object(scope_id, name);
CREATE INDEX object_by_sid ON object(sid, full_name);
CREATE TABLE drive(
  letter TEXT PRIMARY KEY,
  pos INTEGER NOT NULL,
  label TEXT NOT NULL,
  kind TEXT NOT NULL,
  file_system TEXT NOT NULL,
  query_error INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE volume(
  letter TEXT PRIMARY KEY REFERENCES drive(letter),
  quota_state INTEGER NOT NULL,
  default_limit REAL NOT NULL,
  default_threshold REAL NOT NULL,
  log_limit INTEGER NOT NULL,
  log_threshold INTEGER NOT NULL,
  name_resolution INTEGER NOT NULL,
  file_incomplete INTEGER NOT NULL,
  file_rebuilding INTEGER NOT NULL,
  writable INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE entry(
  letter TEXT NOT NULL REFERENCES volume(letter),
  sid TEXT NOT NULL,
  id INTEGER NOT NULL UNIQUE,
  quota_id INTEGER NOT NULL,
  logon_name TEXT NOT NULL COLLATE NOCASE,
  status INTEGER NOT NULL,
  used REAL NOT NULL,
  quota_limit REAL NOT NULL,
  threshold REAL NOT NULL,
  PRIMARY KEY (letter, sid),
  UNIQUE (letter, quota_id)) WITHOUT ROWID;
CREATE INDEX entry_by_logon ON entry(letter, logon_name, quota_id);
CREATE TABLE message(
  tbl TEXT NOT NULL COLLATE NOCASE,
  code INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY (tbl, code)) WITHOUT ROWID;
CREATE TABLE library(
  name TEXT PRIMARY KEY COLLATE NOCASE,
  present INTEGER NOT NULL);
CREATE TABLE fault(
  id INTEGER PRIMARY KEY,
  operation TEXT NOT NULL,
  target TEXT NOT NULL,
  code INTEGER NOT NULL);
)sql";

// An entry with its account's full name; SIDs are unique among the accounts, so the first
// account found is the one.
#define STAVREL_ENTRY_COLUMNS                                                      \
    "e.id, e.quota_id, e.sid, e.logon_name, e.status, e.used, e.quota_limit, "     \
    "e.threshold, (SELECT o.full_name FROM object o WHERE o.sid = e.sid LIMIT 1) " \
    "FROM entry e "

// Readers take these nine columns by position: Load finds them at 6 to 14, behind five drive
// columns and the volume flag. The trailing space matters, because FROM is joined directly to this
// text.
#define STAVREL_VOLUME_COLUMNS                                                            \
    "v.quota_state, v.default_limit, v.default_threshold, v.log_limit, v.log_threshold, " \
    "v.name_resolution, v.file_incomplete, v.file_rebuilding, v.writable "

// EntryFreeId finds the first gap behind a used number: with quota ids 256, 257 and 259, the row
// 257 has no successor and the result is 258. It gives no row when no entry has an id of 255 or
// more. EntryInsert numbers its row one above the largest id, or 1 in an empty table, and returns
// it. SetFileFlags leaves a flag as it is when its parameter is null.
constexpr const char* kSql[] = {
    /* BeginRead */ "BEGIN",
    /* BeginWrite */ "BEGIN IMMEDIATE",
    /* Commit */ "COMMIT",
    /* Rollback */ "ROLLBACK",
    /* DataVersion */ "PRAGMA data_version",
    /* FaultList */ "SELECT operation, target, code FROM fault ORDER BY id",
    /* FaultAdd */ "INSERT INTO fault(operation, target, code) VALUES (?1, ?2, ?3)",
    /* FaultClear */ "DELETE FROM fault",
    /* Computer */ "SELECT name, domain, current_drive, code_page FROM computer WHERE id = 1",
    /* Network */ "SELECT class, name FROM network ORDER BY pos",
    /* ScopeName */ "SELECT name FROM scope WHERE name = ?1",
    /* ChildrenChunk */
    "SELECT o.pos, o.class, o.name, o.guid, o.ads_path, o.sid, o.full_name, s.id, s.name "
    "FROM scope s JOIN object o ON o.scope_id = s.id "
    "WHERE s.name = ?1 AND o.pos > ?2 ORDER BY o.pos LIMIT ?3",
    /* AccountByName */
    "SELECT s.name, o.name, o.sid, o.full_name FROM scope s JOIN object o ON o.scope_id = s.id "
    "WHERE s.name = ?1 AND o.name = ?2 AND o.sid IS NOT NULL",
    /* AccountBySid */
    "SELECT s.name, o.name, o.sid, o.full_name FROM object o JOIN scope s ON s.id = o.scope_id "
    "WHERE o.sid = ?1 LIMIT 1",
    /* DriveList */
    "SELECT letter, label, kind, file_system, query_error FROM drive ORDER BY pos",
    /* DriveOne */
    "SELECT letter, label, kind, file_system, query_error FROM drive WHERE letter = ?1",
    /* DriveWithVolume */
    "SELECT d.letter, d.label, d.kind, d.file_system, d.query_error, v.letter IS NOT "
    "NULL, " STAVREL_VOLUME_COLUMNS
    "FROM drive d LEFT JOIN volume v ON v.letter = d.letter "
    "WHERE d.letter = ?1",
    /* VolumeOne */ "SELECT " STAVREL_VOLUME_COLUMNS "FROM volume v WHERE v.letter = ?1",
    /* SetQuotaState */ "UPDATE volume SET quota_state = ?2 WHERE letter = ?1",
    /* SetDefaultLimit */ "UPDATE volume SET default_limit = ?2 WHERE letter = ?1",
    /* SetDefaultThreshold */ "UPDATE volume SET default_threshold = ?2 WHERE letter = ?1",
    /* SetLogLimit */ "UPDATE volume SET log_limit = ?2 WHERE letter = ?1",
    /* SetLogThreshold */ "UPDATE volume SET log_threshold = ?2 WHERE letter = ?1",
    /* SetNameResolution */ "UPDATE volume SET name_resolution = ?2 WHERE letter = ?1",
    /* SetFileFlags */
    "UPDATE volume SET file_incomplete = COALESCE(?2, file_incomplete), "
    "file_rebuilding = COALESCE(?3, file_rebuilding) WHERE letter = ?1",
    /* EntryBySid */ "SELECT " STAVREL_ENTRY_COLUMNS "WHERE e.letter = ?1 AND e.sid = ?2",
    /* EntryByLogon */
    "SELECT " STAVREL_ENTRY_COLUMNS
    "WHERE e.letter = ?1 AND e.logon_name = ?2 ORDER BY e.quota_id LIMIT 1",
    /* EntryByRowId */ "SELECT " STAVREL_ENTRY_COLUMNS "WHERE e.id = ?1",
    /* EntryList */ "SELECT " STAVREL_ENTRY_COLUMNS "WHERE e.letter = ?1 ORDER BY e.quota_id",
    /* EntryMaxId */ "SELECT MAX(quota_id) FROM entry WHERE letter = ?1",
    /* EntryFreeId */
    "SELECT e.quota_id + 1 FROM entry e WHERE e.letter = ?1 AND e.quota_id >= 255 "
    "AND e.quota_id < 2147483647 AND NOT EXISTS (SELECT 1 FROM entry f "
    "WHERE f.letter = ?1 AND f.quota_id = e.quota_id + 1) ORDER BY e.quota_id LIMIT 1",
    /* EntryInsert */
    "INSERT INTO entry(id, letter, quota_id, sid, logon_name, status, used, quota_limit, "
    "threshold) VALUES ((SELECT COALESCE(MAX(id), 0) + 1 FROM entry), ?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8) RETURNING id",
    /* SetEntryLimit */ "UPDATE entry SET quota_limit = ?2 WHERE id = ?1",
    /* SetEntryThreshold */ "UPDATE entry SET threshold = ?2 WHERE id = ?1",
    /* MessageText */ "SELECT text FROM message WHERE tbl = ?1 AND code = ?2",
    /* LibraryPresent */ "SELECT present FROM library WHERE name = ?1",
    /* BaselineScan */
    "SELECT o.class, o.name, o.guid, o.ads_path, e.quota_id, e.status, e.used, e.quota_limit, "
    "e.threshold, e.id IS NOT NULL FROM object o "
    "LEFT JOIN entry e ON e.letter = ?2 AND e.sid = o.sid "
    "WHERE o.scope_id = (SELECT id FROM scope WHERE name = ?1) ORDER BY o.pos",
    /* PageEntries */
    // The entry by SID of each child of a page, and only for those without one the entries
    // by logon name. An account's full name is its own (SIDs are unique among accounts).
    "SELECT o.pos, o.full_name, "
    "e.id, e.quota_id, e.sid, e.logon_name, e.status, e.used, e.quota_limit, e.threshold, "
    "l.id, l.quota_id, l.sid, l.logon_name, l.status, l.used, l.quota_limit, l.threshold, "
    "(SELECT a.full_name FROM object a WHERE a.sid = l.sid LIMIT 1) "
    "FROM object o "
    "LEFT JOIN entry e ON e.letter = ?1 AND e.sid = o.sid "
    // The drive is null for a child with an entry by SID, which stops the search by name
    // before it starts (a condition of its own would be tested only after the search).
    "LEFT JOIN entry l INDEXED BY entry_by_logon "
    "ON l.letter = (CASE WHEN e.sid IS NULL THEN ?1 END) AND l.logon_name = ?5 || '\\' || o.name "
    "WHERE o.scope_id = ?2 AND o.pos > ?3 AND o.pos <= ?4",
};
// Statement uses the Sql value as an index, so the texts must stand in the order of the enum. This
// check compares only the counts; the name in front of each text is there to compare the order by
// eye.
static_assert(std::size(kSql) == static_cast<size_t>(Sql::Count), "one text per statement");

// SQLite stores the numbers in its header with the highest byte first, whatever the processor. The
// bytes 53 54 56 52 give 0x53545652, which is kApplicationId.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// A failure before the file is known to be ours, or while creating it.
[[noreturn]] void FileFail(int32_t code, const std::string& path, const std::string& reason) {
    throw MachineFileError(code, path, reason);
}

// Connections report extended codes, which keep the basic code in the low byte, hence the mask:
// SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. Codes without a
// case, among them a lock that stayed busy and input/output errors, become kIoDevice.
int32_t CodeForSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_FULL:
            return ErrorCodes::kDiskFull;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ErrorCodes::kAccessDenied;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
            return JsonError::kInvalidData;
        case SQLITE_CONSTRAINT:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return ErrorCodes::kInvalidParameter;
        case SQLITE_CANTOPEN:
            return ErrorCodes::kPathNotFound;
        default:
            return ErrorCodes::kIoDevice;
    }
}

// The text continues the sentence "The machine file <path> ..." that MachineFileError begins, so
// each reason starts with a verb. With a connection the detail is the message of its latest failed
// call, so this has to run before the connection is used again or closed. Without one, SQLite's
// general text for the code is used.
std::string ReasonForSqlite(int rc, std::string_view doing, sqlite3* db) {
    std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    std::string what;
    switch (rc & 0xFF) {
        case SQLITE_FULL:
            what = "cannot be written: the disk is full";
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            what = "is read-only: changes cannot be saved";
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            what = "is locked by another program";
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            what = "is damaged";
            break;
        case SQLITE_IOERR:
            what = "cannot be read or written (input/output error)";
            break;
        case SQLITE_CANTOPEN:
            what = "cannot be opened";
            break;
        default:
            what = "failed";
            break;
    }
    return what + " (" + std::string(doing) + ": " + detail + ")";
}

// The text may hold several statements separated by semicolons. They run in order and stop at the
// first failure, and those before it keep their effect unless a surrounding transaction is rolled
// back. The separate message is freed unread, because ReasonForSqlite takes the same detail from
// the connection; freeing null does nothing.
void CheckedExec(sqlite3* db, const std::string& path, const char* sql, std::string_view doing) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK) {
        throw MachineFileError(CodeForSqlite(rc), path, ReasonForSqlite(rc, doing, db));
    }
}

// Refuses a file that is not one of our machines by its first 100 bytes, without letting
// SQLite near it: SQLite would otherwise create -wal/-shm files, roll back a hot journal, or
// happily open somebody else's database.
void CheckHeader(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, because building the message may itself change errno.
        int error = errno;
        // ENOTDIR means that a part of the path is a file and not a folder, so nothing can exist
        // under that name either.
        if (error == ENOENT || error == ENOTDIR) {
            FileFail(ErrorCodes::kFileNotFound, path, "does not exist");
        }
        if (error == EACCES || error == EPERM) {
            FileFail(ErrorCodes::kAccessDenied, path, "cannot be read: " + ErrnoText(error));
        }
        FileFail(ErrorCodes::kIoDevice, path, "cannot be opened: " + ErrnoText(error));
    }
    // Closes the descriptor on every way out, including the exceptions thrown by each check below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        FileFail(ErrorCodes::kIoDevice, path, "cannot be examined: " + ErrnoText(errno));
    }
    // A folder can be opened for reading, so the open above does not turn it away.
    if (!S_ISREG(info.st_mode)) {
        FileFail(JsonError::kInvalidData, path, "is not a file");
    }
    unsigned char header[100];
    size_t got = 0;
    // pread may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop
    // goes on until 100 bytes are there or the file ends. A short file leaves got below 100.
    while (got < sizeof header) {
        ssize_t n = ::pread(fd, header + got, sizeof header - got, static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            FileFail(ErrorCodes::kIoDevice, path, "cannot be read: " + ErrnoText(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    // SQLite takes an empty file for a new, empty database, so this case has to be caught here.
    if (got == 0) {
        FileFail(JsonError::kInvalidData, path, "is empty: it holds no machine");
    }
    // The 16 bytes compared are the 15 characters and the zero byte that ends the literal, which
    // is part of the signature in the file.
    if (got < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
        FileFail(JsonError::kInvalidData, path, "holds no machine: it is not an SQLite database");
    }
    uint32_t applicationId = BigEndian32(header + 68);
    if (applicationId != kApplicationId) {
        FileFail(JsonError::kInvalidData, path,
                 "holds no machine: it is an SQLite database of another application");
    }
    // The header can lag behind pages that still wait in the WAL, which is why Probe asks for the
    // version again through SQLite.
    uint32_t version = BigEndian32(header + 60);
    if (version != kSchemaVersion) {
        FileFail(JsonError::kInvalidData, path,
                 "is a machine file of version " + std::to_string(version) + ", " +
                     (version > kSchemaVersion ? "newer than" : "older than") +
                     " the version this program reads (" + std::to_string(kSchemaVersion) + ")");
    }
    // Two bytes cannot hold 65536, so the format writes 1 for it. The bytes 10 00 give 4096.
    uint32_t pageSize = (uint32_t{header[16]} << 8) | header[17];
    if (pageSize == 1) {
        pageSize = 65536;
    }
    // A power of two has a single bit set, so clearing its lowest set bit leaves zero: 4096 & 4095
    // is 0, while 3000 & 2999 is not. The test also keeps a page size of zero from reaching the
    // division below.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) {
        FileFail(JsonError::kInvalidData, path, "is damaged (its header is invalid)");
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    // The page count in the header is only trusted when its "valid-for" number matches the
    // change counter, as SQLite itself does.
    uint32_t pages = BigEndian32(header + 28);
    bool pagesValid = BigEndian32(header + 92) == BigEndian32(header + 24) && pages > 0;
    // The file must consist of whole pages and hold at least as many as the header counts; being
    // longer is accepted. With 10 pages of 4096 bytes, a file of 36,864 bytes is refused and the
    // message expects 40,960. Without a valid count, a file of 5,000 bytes is told to be 8,192,
    // the next full page.
    if (size % pageSize != 0 || (pagesValid && size < uint64_t{pages} * pageSize)) {
        FileFail(JsonError::kInvalidData, path,
                 "is truncated or damaged (" + std::to_string(size) + " bytes, expected " +
                     std::to_string(pagesValid ? uint64_t{pages} * pageSize
                                               : (size / pageSize + 1) * pageSize) +
                     ")");
    }
}

// Only a denied permission or a read-only file system counts as not writable. After another
// failure of access() the answer is still true, so that the opening itself meets the problem and
// reports it.
bool Writable(const std::string& path) {
    if (::access(path.c_str(), W_OK) == 0) {
        return true;
    }
    return !(errno == EACCES || errno == EROFS || errno == EPERM);
}

// Builds the name for a connection without locks. Bytes outside the plain set are written as % and
// two hex digits, because ? and # would end the path: "/a b?.db" becomes
// "file:/a%20b%3F.db?immutable=1".
std::string UriFor(const std::string& path) {
    std::string absolute = std::filesystem::absolute(path).string();
    std::string uri = "file:";
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Bytes are taken as unsigned so that isalnum gets a value it accepts and c >> 4 stays between
    // 0 and 15; the byte E9 becomes %E9.
    for (unsigned char c : absolute) {
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

// Changes A to Z only and leaves the bytes of other UTF-8 letters alone, which is also how
// SQLite's NOCASE compares. The result does not depend on the locale.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

// Accepts "c", "c:" and "c:\" in either case, but not "c:/" or "cd". A target of a single letter
// is therefore taken as a drive.
bool IsDriveForm(std::string_view t) {
    if (t.empty() || t.size() > 3) {
        return false;
    }
    char c = LowerAscii(t[0]);
    if (c < 'a' || c > 'z') {
        return false;
    }
    if (t.size() >= 2 && t[1] != ':') {
        return false;
    }
    return t.size() < 3 || t[2] == '\\';
}

// Targets compare ignoring case; a drive may be written "c", "c:" or "c:\".
std::string NormalTarget(std::string_view target) {
    // "C", "c:" and "C:\" all become "c:", and "Guest" becomes "guest". An empty target stays
    // empty, which FaultFor reads as matching everything.
    if (IsDriveForm(target)) {
        return std::string{LowerAscii(target[0]), ':'};
    }
    return LowerText(target);
}

// The first argument must come from NormalTarget; only the second is folded here, character by
// character, so that a check builds no new string. A drive matches in any of its three forms:
// "C:\" against "c:" compares only the letter.
bool TargetMatches(const std::string& normal, std::string_view given) {
    if (IsDriveForm(given)) {
        return normal.size() == 2 && normal[1] == ':' && normal[0] == LowerAscii(given[0]);
    }
    if (normal.size() != given.size()) {
        return false;
    }
    for (size_t i = 0; i < given.size(); ++i) {
        if (normal[i] != LowerAscii(given[i])) {
            return false;
        }
    }
    return true;
}

// Only the second text is folded, so the first must already be in lower case, as ReloadFaults
// stores operation names.
bool SameIgnoringCase(const std::string& lower, std::string_view text) {
    if (lower.size() != text.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (lower[i] != LowerAscii(text[i])) {
            return false;
        }
    }
    return true;
}

// A statement prepared for one bulk job (Store, Load), finalised with it.
class OneOff {
public:
    // When preparing fails, SQLite leaves the statement null, so the exception leaves nothing to
    // finalise although the destructor of a half-built object does not run.
    OneOff(MachineImpl& impl, const char* sql) : mImpl(impl) {
        int rc = sqlite3_prepare_v2(impl.Db(), sql, -1, &mStmt, nullptr);
        if (rc != SQLITE_OK) {
            impl.Fail(rc, "preparing a statement");
        }
    }
    ~OneOff() { sqlite3_finalize(mStmt); }
    OneOff(const OneOff&) = delete;
    OneOff& operator=(const OneOff&) = delete;

    // Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so the view need
    // only live for this call.
    OneOff& Text(int i, std::string_view v) {
        sqlite3_bind_text(mStmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    OneOff& Int(int i, int64_t v) {
        sqlite3_bind_int64(mStmt, i, v);
        return *this;
    }
    OneOff& Real(int i, double v) {
        sqlite3_bind_double(mStmt, i, v);
        return *this;
    }
    OneOff& Null(int i) {
        sqlite3_bind_null(mStmt, i);
        return *this;
    }
    // Returns true for each row. At the end the statement is reset before false is returned, so it
    // can be bound and run again at once, as Load does for the entries of each drive. For the same
    // reason one more call after false would start the query over.
    bool Step() {
        int rc = sqlite3_step(mStmt);
        if (rc == SQLITE_ROW) {
            return true;
        }
        sqlite3_reset(mStmt);
        if (rc != SQLITE_DONE) {
            mImpl.Fail(rc, "writing the machine");
        }
        return false;
    }
    // Drops any remaining rows, which also ends the read of a query whose first row is all that
    // was wanted. Clearing the bindings keeps a value of one row from showing up in the next when
    // a parameter is left out.
    void Run() {
        while (Step()) {
        }
        sqlite3_reset(mStmt);
        sqlite3_clear_bindings(mStmt);
    }
    int64_t ColumnInt(int c) const { return sqlite3_column_int64(mStmt, c); }
    double ColumnReal(int c) const { return sqlite3_column_double(mStmt, c); }
    bool ColumnNull(int c) const { return sqlite3_column_type(mStmt, c) == SQLITE_NULL; }
    // The text is fetched before its length, because fetching may convert the value and the length
    // belongs to the converted form. A null reads as an empty string, so ColumnNull is needed to
    // tell the two apart.
    std::string ColumnText(int c) const {
        const unsigned char* text = sqlite3_column_text(mStmt, c);
        return text == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(text),
                                             static_cast<size_t>(sqlite3_column_bytes(mStmt, c)));
    }

private:
    MachineImpl& mImpl;
    sqlite3_stmt* mStmt = nullptr;
};

}  // namespace

// --- opening and creating ---------------------------------------------------------------------

MachineImpl::MachineImpl(std::string path, sqlite3* db, bool readOnly)
    : mPath(std::move(path)), mDb(db), mReadOnly(readOnly) {}

// The cached statements go first, since sqlite3_close_v2 keeps a connection alive until its last
// statement is finalised. Slots never used are null, which sqlite3_finalize ignores.
MachineImpl::~MachineImpl() {
    for (sqlite3_stmt* stmt : mStatements) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(mDb);
}

sqlite3* MachineImpl::OpenConnection(const std::string& path, bool readOnly, bool immutable) {
    // SQLite counts its memory by default, taking a process-wide lock at every allocation: a
    // look-up of one account allocates several times. Nothing here reads the count. The
    // setting only takes before SQLite's first use in the process; later calls are refused,
    // which changes nothing.
    static const bool kMemoryNotCounted = [] {
        // A static local runs this once per process, before the first connection that this
        // function opens.
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)kMemoryNotCounted;
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock per connection, so two threads must not use one connection
    // at the same time. SQLITE_OPEN_CREATE is not among the flags, so a file that has vanished
    // gives an error and not a new database.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    std::string name = path;
    if (immutable) {
        flags |= SQLITE_OPEN_URI;
        name = UriFor(path);
    }
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails. It carries the error
        // text and must still be closed, so the reason is built before the close.
        std::string reason = ReasonForSqlite(rc, "opening", db);
        sqlite3_close_v2(db);
        FileFail(CodeForSqlite(rc), path, reason);
    }
    // Results now carry a detail in their higher bytes, which is why the functions that sort them
    // look at the low byte only.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

// Reads what the header promised through SQLite itself (a WAL may hold newer pages) and checks
// that every table is there.
void MachineImpl::Probe() {
    // This first read through SQLite also shows whether the file can be locked and its WAL used;
    // Open relies on a failure here to choose the reading without locks.
    OneOff id(*this, "PRAGMA application_id");
    id.Step();
    uint32_t applicationId = static_cast<uint32_t>(id.ColumnInt(0));
    id.Run();
    OneOff version(*this, "PRAGMA user_version");
    version.Step();
    uint32_t schemaVersion = static_cast<uint32_t>(version.ColumnInt(0));
    version.Run();
    // Wrong content is reported as kInvalidData. Open tells it by that code from a failure to get
    // at the file, so these checks have to keep it.
    if (applicationId != kApplicationId) {
        FileFail(JsonError::kInvalidData, mPath,
                 "holds no machine: it is an SQLite database of another application");
    }
    if (schemaVersion != kSchemaVersion) {
        FileFail(JsonError::kInvalidData, mPath,
                 "is a machine file of version " + std::to_string(schemaVersion) +
                     "; this program reads version " + std::to_string(kSchemaVersion));
    }
    OneOff tables(*this, "SELECT name FROM sqlite_schema WHERE type = 'table'");
    std::vector<std::string> present;
    while (tables.Step()) {
        present.push_back(tables.ColumnText(0));
    }
    // Stops at the first table missing. Additional tables are ignored, and columns are not checked
    // here.
    for (const char* table : kTables) {
        if (std::find(present.begin(), present.end(), table) == present.end()) {
            FileFail(JsonError::kInvalidData, mPath,
                     std::string("is damaged: its table \"") + table + "\" is missing");
        }
    }
}

// The header check must come first, before SQLite touches the file. Then the access is decided,
// the content probed, and only then are settings changed. The mapping set below is at most 1 GiB,
// and a negative cache size counts KiB, so -16384 means 16 MiB.
std::unique_ptr<MachineImpl> MachineImpl::Open(const std::string& path) {
    CheckHeader(path);
    bool readOnly = !Writable(path);
    std::unique_ptr<MachineImpl> impl(
        new MachineImpl(path, OpenConnection(path, readOnly, false), readOnly));
    try {
        impl->Probe();
    } catch (const MachineFileError& error) {
        // A read-only file on a read-only disk has no -shm file and cannot get one; nobody can
        // change such a file, so it is read without locks.
        if (!readOnly || error.code() == JsonError::kInvalidData) {
            // An error in the content would be the same without locks, and a writable file must
            // not be read as if nobody could change it, so both are passed on.
            throw;
        }
        // The immutable connection is opened first and then replaces the old one, which closes it.
        // A failure of this second Probe goes to the caller.
        impl.reset(new MachineImpl(path, OpenConnection(path, true, true), true));
        impl->Probe();
    }
    if (!readOnly) {
        // The mode is stored in the file, so this changes nothing when it is already WAL. It is
        // left out for a read-only file, which cannot be changed.
        OneOff wal(*impl, "PRAGMA journal_mode = WAL");
        wal.Run();
    }
    // Pages read through a memory map cost no system call each, which is what a look-up of
    // one account on a large machine is made of; a bigger cache serves the WAL's pages.
    //
    // Every put is durable on its own (synchronous FULL: the WAL is synced at each commit).
    // A sync of blocks the file already has costs about half of one that makes the file
    // longer, which needs the file system's own journal too; so the WAL is checkpointed after
    // 64 pages instead of 1,000, and the writes after it start again at the WAL's beginning,
    // over blocks written before. A put changes one or two pages.
    CheckedExec(impl->mDb, path,
                "PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = 64; "
                "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -16384",
                "setting up");
    return impl;
}

// Builds the machine under a temporary name and gives it the real one only when it is complete and
// synced, so nobody finds a half-written file there. The callback runs inside an open write
// transaction, with the tables created and empty. An exception from it undoes everything, removes
// the temporary file and reaches the caller.
void MachineImpl::Create(const std::string& path, const std::function<void(MachineImpl&)>& fill) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link that points nowhere also counts as existing.
    // This only gives an early answer; the link() further down decides.
    if (::lstat(path.c_str(), &info) == 0) {
        FileFail(ErrorCodes::kAlreadyExists, path, "already exists");
    }
    std::filesystem::path target(path);
    // A bare file name has no parent path, so the current folder stands in for it.
    std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::error_code ignored;
    if (!std::filesystem::is_directory(folder, ignored)) {
        FileFail(ErrorCodes::kPathNotFound, path, "cannot be created: its folder does not exist");
    }
    // For "/data/pc.db" the pattern is "/data/.pc.db.new-XXXXXX"; mkstemp replaces the X
    // characters in place, so temp then holds the real name. The same folder means the same file
    // system, without which neither link nor rename would work.
    std::string temp = (folder / ("." + target.filename().string() + ".new-XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        int error = errno;
        FileFail(error == ENOSPC                                         ? ErrorCodes::kDiskFull
                 : (error == EACCES || error == EROFS || error == EPERM) ? ErrorCodes::kAccessDenied
                                                                         : ErrorCodes::kIoDevice,
                 path, "cannot be created: " + ErrnoText(error));
    }
    // The mask can only be read by setting it, so it is put back at once. mkstemp gives access to
    // the owner alone; with a mask of 022 the file gets 0666 & ~022, which is 0644, like any newly
    // created file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);

    // Used after success as well as failure. After link() the temporary name is a second name of
    // the same file, so removing it leaves the machine in place; after rename() it is already gone
    // and the failed unlink does no harm.
    auto removeTemp = [&temp] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            ::unlink((temp + suffix).c_str());
        }
    };
    try {
        {
            // The object gets the final path while the connection uses the temporary one, so
            // errors raised through the object name the file that the caller asked for. The block
            // around it closes the connection before the file is synced and linked, which brings
            // the WAL's pages into the main file.
            std::unique_ptr<MachineImpl> impl(
                new MachineImpl(path, OpenConnection(temp, false, false), false));
            // A file nobody else can see yet: no journal on disk, synced once at the end.
            CheckedExec(impl->mDb, path,
                        "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
                        "PRAGMA cache_size = -262144",
                        "creating");
            {
                // Tables, content and the two header numbers are committed together. The
                // transaction must be over before the journal mode is changed below, as SQLite
                // cannot switch to WAL inside one.
                Transaction transaction(*impl, true);
                CheckedExec(impl->mDb, path, kSchema, "creating the tables");
                fill(*impl);
                CheckedExec(impl->mDb, path,
                            ("PRAGMA application_id = " + std::to_string(kApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(kSchemaVersion))
                                .c_str(),
                            "creating");
                transaction.Commit();
            }
            // Recorded in the file itself, so later connections find it in WAL mode from the
            // start.
            OneOff wal(*impl, "PRAGMA journal_mode = WAL");
            wal.Run();
        }
        // SQLite was told not to sync, so the whole file is synced here. This has to come before
        // the link, or a power cut could leave the final name on a file with content missing.
        int sync = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (sync < 0 || ::fsync(sync) != 0) {
            int error = errno;
            if (sync >= 0) {
                ::close(sync);
            }
            FileFail(ErrorCodes::kIoDevice, path, "cannot be written: " + ErrnoText(error));
        }
        ::close(sync);
        // link() never replaces: a file made meanwhile by someone else is kept.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            int error = errno;
            if (error == EEXIST) {
                FileFail(ErrorCodes::kAlreadyExists, path, "already exists");
            }
            // These errors mean that the file system offers no hard links, and only they lead on
            // to rename(). Since rename() replaces an existing file, the name is looked up once
            // more just before it.
            if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP) {
                FileFail(ErrorCodes::kIoDevice, path, "cannot be created: " + ErrnoText(error));
            }
            if (::lstat(path.c_str(), &info) == 0) {
                FileFail(ErrorCodes::kAlreadyExists, path, "already exists");
            }
            if (::rename(temp.c_str(), path.c_str()) != 0) {
                FileFail(ErrorCodes::kIoDevice, path, "cannot be created: " + ErrnoText(errno));
            }
        }
        removeTemp();
        // Syncing the folder makes the new name itself last through a power cut. A failure is
        // passed over, as the machine is already complete under its name.
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    } catch (...) {
        removeTemp();
        throw;
    }
}

// --- statements -------------------------------------------------------------------------------

sqlite3_stmt* MachineImpl::Statement(Sql sql) {
    // A reference into the cache, so that preparing fills the slot directly. Each statement is
    // prepared at its first use and kept until the destructor.
    sqlite3_stmt*& slot = mStatements[static_cast<size_t>(sql)];
    if (slot == nullptr) {
        int rc = sqlite3_prepare_v3(mDb, kSql[static_cast<size_t>(sql)], -1,
                                    SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (rc != SQLITE_OK) {
            // An empty slot lets the next call try again.
            slot = nullptr;
            Fail(rc, "preparing a statement");
        }
    }
    return slot;
}

// Always throws. It reads the connection's latest error text, so it should follow the failed call
// with no other use of the connection between them.
void MachineImpl::Fail(int rc, std::string_view doing) {
    throw MachineFileError(CodeForSqlite(rc), mPath, ReasonForSqlite(rc, doing, mDb));
}

// Called for each Query. In a read batch it makes sure that a snapshot is open, so that a run of
// reads sees one state and does not lock anew each time. Outside a batch it does nothing, and the
// same goes for a transaction, where a second BEGIN would fail.
void MachineImpl::BeforeStatement() {
    if (mBatchHolders == 0 || mInTransaction) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    // A snapshot past its age is replaced, so a long batch comes to see what others have committed
    // and does not hold back the checkpointing of the WAL.
    if (mSnapshot && now - mSnapshotStart > kSnapshotAge) {
        EndSnapshot();
    }
    if (!mSnapshot) {
        // Stepped directly and not through a Query, whose constructor would call this method
        // again.
        sqlite3_stmt* begin = Statement(Sql::BeginRead);
        int rc = sqlite3_step(begin);
        sqlite3_reset(begin);
        if (rc != SQLITE_DONE) {
            Fail(rc, "reading");
        }
        mSnapshot = true;
        mSnapshotStart = now;
        // The new number makes everything cached under the previous snapshot stale at once;
        // nothing has to be cleared.
        ++mSnapshotNumber;
    }
}

void MachineImpl::EndSnapshot() {
    if (!mSnapshot) {
        return;
    }
    // Cleared first, so that the snapshot's caches no longer count whatever happens below.
    mSnapshot = false;
    // A nonzero value means that no transaction is open: SQLite can end one itself after an error,
    // and then nothing is left to do.
    if (sqlite3_get_autocommit(mDb) != 0) {
        return;
    }
    // Ending a read transaction cannot lose anything; should COMMIT refuse, ROLLBACK does it.
    for (Sql end : {Sql::Commit, Sql::Rollback}) {
        // Also stepped directly: a Query would reach BeforeStatement with the snapshot flag
        // already off and, in a batch, start a new snapshot instead of ending this one.
        sqlite3_stmt* stmt = Statement(end);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (sqlite3_get_autocommit(mDb) != 0) {
            return;
        }
    }
}

// Null means that the drive has to be read, not that it does not exist; a drive kept as missing
// also gives null. The age is tested here too, because a caller served from the cache runs no
// statement, and BeforeStatement would then never get to renew the snapshot. The pointer holds
// until the next KeepSnapshotDrive.
const DriveState* MachineImpl::SnapshotDrive(const std::string& letter) {
    if (!mSnapshot || mInTransaction || mSnapshotDriveNumber != mSnapshotNumber ||
        !mSnapshotDrive || mSnapshotDriveLetter != letter ||
        std::chrono::steady_clock::now() - mSnapshotStart > kSnapshotAge) {
        return nullptr;
    }
    return &*mSnapshotDrive;
}

void MachineImpl::KeepSnapshotDrive(const std::string& letter,
                                    const std::optional<DriveState>& state) {
    // Without a snapshot another connection may change the drive between two statements, and
    // inside a transaction our own writes may, so nothing is kept then.
    if (!mSnapshot || mInTransaction) {
        return;
    }
    mSnapshotDriveNumber = mSnapshotNumber;
    mSnapshotDriveLetter = letter;
    mSnapshotDrive = state;
}

// Gives the cached page only while the snapshot it was read in is still open and young enough. On
// null the caller has to start over with NewPage.
MachineImpl::SnapshotPage* MachineImpl::CurrentPage() {
    if (!mSnapshot || mInTransaction || mSnapshotPage.snapshot != mSnapshotNumber ||
        std::chrono::steady_clock::now() - mSnapshotStart > kSnapshotAge) {
        return nullptr;
    }
    return &mSnapshotPage;
}

// There is one page object, used again and again, so a pointer from an earlier call sees its
// content vanish here. Every field is reset, and a field added to the page needs its reset here as
// well, or values of an older snapshot would show through. Outside a snapshot the number stays 0
// and null is returned, so nothing gets cached.
MachineImpl::SnapshotPage* MachineImpl::NewPage() {
    mSnapshotPage.snapshot = 0;
    mSnapshotPage.positions.clear();
    mSnapshotPage.children.clear();
    mSnapshotPage.cursor = 0;
    mSnapshotPage.entriesLetter.clear();
    mSnapshotPage.entriesRead = false;
    mSnapshotPage.bySid.clear();
    mSnapshotPage.byLogon.clear();
    mSnapshotPage.byLogonRead.clear();
    mSnapshotPage.bySidTaken.clear();
    mSnapshotPage.byLogonTaken.clear();
    if (!mSnapshot || mInTransaction) {
        return nullptr;
    }
    mSnapshotPage.snapshot = mSnapshotNumber;
    return &mSnapshotPage;
}

// Batches nest by count, and only the last one to end closes the snapshot. A call without an open
// batch changes nothing.
void MachineImpl::EndBatch() {
    if (mBatchHolders > 0 && --mBatchHolders == 0) {
        EndSnapshot();
    }
}

// The statement comes from the shared cache, so two Query objects for the same Sql value must not
// be alive together: they would step and reset one another's rows.
MachineImpl::Query::Query(MachineImpl& impl, Sql sql) : mImpl(impl), mStmt(impl.Statement(sql)) {
    impl.BeforeStatement();
}

// Every use binds all of a statement's parameters, so the old bindings need no clearing.
MachineImpl::Query::~Query() {
    // Resetting ends the statement's read, so outside a batch or transaction its lock is released
    // here. The result can be ignored, since Step has already reported a failure.
    sqlite3_reset(mStmt);
}

// Text is copied by SQLite, so a temporary may be passed. Numbers start at 1, and returning the
// object allows binds to be chained.
MachineImpl::Query& MachineImpl::Query::Text(int index, std::string_view value) {
    sqlite3_bind_text(mStmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

MachineImpl::Query& MachineImpl::Query::Int(int index, int64_t value) {
    sqlite3_bind_int64(mStmt, index, value);
    return *this;
}

MachineImpl::Query& MachineImpl::Query::Real(int index, double value) {
    sqlite3_bind_double(mStmt, index, value);
    return *this;
}

MachineImpl::Query& MachineImpl::Query::Null(int index) {
    sqlite3_bind_null(mStmt, index);
    return *this;
}

// Columns may be read only after true. Unlike OneOff, the end of the rows does not reset the
// statement; the destructor does that.
bool MachineImpl::Query::Step() {
    int rc = sqlite3_step(mStmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    sqlite3_reset(mStmt);
    mImpl.Fail(
        rc, sqlite3_sql(mStmt) != nullptr && sqlite3_stmt_readonly(mStmt) ? "reading" : "writing");
}

// For statements whose rows do not matter; any rows are skipped, and a failure throws from Step.
void MachineImpl::Query::Run() {
    while (Step()) {
    }
}

int64_t MachineImpl::Query::ColumnInt(int column) const {
    return sqlite3_column_int64(mStmt, column);
}

double MachineImpl::Query::ColumnReal(int column) const {
    return sqlite3_column_double(mStmt, column);
}

// A null column gives an empty string. The length comes from SQLite, so a zero byte inside the
// text does not cut it short.
std::string MachineImpl::Query::ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(mStmt, column);
    if (text == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(mStmt, column)));
}

bool MachineImpl::Query::ColumnNull(int column) const {
    return sqlite3_column_type(mStmt, column) == SQLITE_NULL;
}

MachineImpl::Transaction::Transaction(MachineImpl& impl, bool write) : mImpl(impl) {
    // SQLite has no nested BEGIN, so a write inside a put joins the put's transaction. Commit and
    // the destructor then do nothing, and EndPut decides about all the changes together.
    if (write && impl.mInPut) {
        mJoined = true;
        return;
    }
    if (write && impl.mReadOnly) {
        throw MachineFileError(ErrorCodes::kAccessDenied, impl.mPath,
                               "is read-only: changes cannot be saved");
    }
    // The snapshot is itself an open transaction and would make the BEGIN below fail.
    impl.EndSnapshot();
    // Set before the BEGIN runs, because the Query for it calls BeforeStatement, which in a batch
    // would otherwise open a snapshot first. A write uses BEGIN IMMEDIATE, so the wait for another
    // writer happens here and not at the first change.
    impl.mInTransaction = true;
    try {
        Query(impl, write ? Sql::BeginWrite : Sql::BeginRead).Run();
    } catch (...) {
        impl.mInTransaction = false;
        throw;
    }
}

MachineImpl::Transaction::~Transaction() {
    if (mJoined) {
        return;  // the put commits or rolls back
    }
    mImpl.mInTransaction = false;
    // Without a successful Commit the changes are rolled back, unless SQLite has already done so
    // after an error. An exception must not leave a destructor, so a failure to prepare the
    // rollback is swallowed.
    if (mOpen && sqlite3_get_autocommit(mImpl.mDb) == 0) {
        sqlite3_stmt* rollback = nullptr;
        try {
            rollback = mImpl.Statement(Sql::Rollback);
        } catch (...) {
        }
        if (rollback != nullptr) {
            sqlite3_step(rollback);
            sqlite3_reset(rollback);
        }
    }
}

void MachineImpl::Transaction::Commit() {
    if (mJoined) {
        return;
    }
    // If this throws, mOpen is still true and the destructor rolls back. mInTransaction stays set
    // until COMMIT has run, so that its Query starts no snapshot.
    Query(mImpl, Sql::Commit).Run();
    mOpen = false;
    mImpl.mInTransaction = false;
}

// Opens a write transaction that stays open across calls until EndPut; write Transactions made in
// between join it. The snapshot is ended and mInTransaction set before the BEGIN, in the same
// order and for the same reasons as in Transaction.
void MachineImpl::BeginPut() {
    if (mReadOnly) {
        throw MachineFileError(ErrorCodes::kAccessDenied, mPath,
                               "is read-only: changes cannot be saved");
    }
    EndSnapshot();
    mInTransaction = true;
    try {
        Query(*this, Sql::BeginWrite).Run();
    } catch (...) {
        mInTransaction = false;
        throw;
    }
    // Set last, so that a failed BEGIN leaves no put for later writes to join.
    mInPut = true;
}

// Commits or rolls back everything written since BeginPut. A call without an open put is ignored,
// so clean-up code may call it after the put has already ended.
void MachineImpl::EndPut(bool commit) {
    if (!mInPut) {
        return;
    }
    mInPut = false;
    // Still in the transaction while it ends, so that no read batch starts a snapshot inside.
    struct Ended {
        MachineImpl& impl;
        // Runs after the COMMIT, whether it worked or threw. If a transaction is still open at
        // this point, either no commit was asked for or it failed, and the rollback ends it.
        ~Ended() {
            if (sqlite3_get_autocommit(impl.mDb) == 0) {
                try {
                    sqlite3_stmt* rollback = impl.Statement(Sql::Rollback);
                    sqlite3_step(rollback);
                    sqlite3_reset(rollback);
                } catch (...) {
                }
            }
            impl.mInTransaction = false;
        }
    } ended{*this};
    if (commit) {
        Query(*this, Sql::Commit).Run();
    }
}

// --- faults -----------------------------------------------------------------------------------

void MachineImpl::ReloadFaults() {
    // Filled aside and moved in at the end, so a read that fails half-way leaves the previous list
    // whole. Texts are brought to lower case and drive form once here, which lets FaultFor compare
    // without building strings.
    std::vector<CachedFault> faults;
    {
        Query query(*this, Sql::FaultList);
        while (query.Step()) {
            faults.push_back(CachedFault{LowerText(query.ColumnText(0)),
                                         NormalTarget(query.ColumnText(1)),
                                         static_cast<int32_t>(query.ColumnInt(2))});
        }
    }
    mFaults = std::move(faults);
    // Read after the list, so that the version belongs to the data just seen. A later difference
    // tells FaultFor to load again.
    sqlite3_file_control(mDb, "main", SQLITE_FCNTL_DATA_VERSION, &mFaultVersion);
    mFaultsLoaded = true;
}

// Returns the code of the first fault, in the order of the table, whose operation matches and
// whose target is empty or equals one of those given; otherwise nothing. A fault stored for "C:\"
// is kept as "c:", so a call with the target "c" finds it. With fresh set, changes that others
// committed up to now are taken into account.
std::optional<int32_t> MachineImpl::FaultFor(std::string_view operation,
                                             std::initializer_list<std::string_view> targets,
                                             bool fresh) {
    if (fresh) {
        // Within the old snapshot those commits would stay invisible, however often the version
        // was asked for.
        EndSnapshot();
        // Starts a read transaction, which brings the pager's data version up to date with
        // what other connections committed.
        Query(*this, Sql::DataVersion).Run();
    }
    // The pager's data version moves with every commit of another connection seen, and costs
    // no system call to read; our own changes to the fault table (AddFault, ClearFaults, a
    // whole new content) mark the cache stale themselves, so our writes to other tables, such
    // as a quota entry's limit, need no reload. Within one snapshot the version cannot move
    // (nothing another connection commits is seen before the snapshot ends), so it is read
    // once per snapshot: a walk checks several faults per account.
    const bool sameSnapshot = mSnapshot && !mInTransaction && mFaultSnapshot == mSnapshotNumber;
    if (!mFaultsLoaded || !sameSnapshot) {
        unsigned int version = 0;
        sqlite3_file_control(mDb, "main", SQLITE_FCNTL_DATA_VERSION, &version);
        if (!mFaultsLoaded || version != mFaultVersion) {
            ReloadFaults();
        }
        // Remembers which snapshot the version was checked in. Outside a snapshot 0 is stored, and
        // the version is read again at each call.
        mFaultSnapshot = mSnapshot && !mInTransaction ? mSnapshotNumber : 0;
    }
    for (const CachedFault& fault : mFaults) {
        if (!SameIgnoringCase(fault.operation, operation)) {
            continue;
        }
        // An empty target applies to the operation as a whole, even when the caller gives no
        // targets.
        if (fault.target.empty()) {
            return fault.code;
        }
        for (std::string_view target : targets) {
            if (!target.empty() && TargetMatches(fault.target, target)) {
                return fault.code;
            }
        }
    }
    return std::nullopt;
}

// --- whole content ----------------------------------------------------------------------------

void MachineImpl::Store(const MachineContent& content) {
    // Replaces the whole content. It opens no transaction, so the caller must hold one, as Create
    // does, or a failure would leave the machine half written. Tables are emptied with the
    // referring ones first (entry, volume, drive; object, scope) and filled the other way round,
    // so no row ever refers to a missing one.
    for (const char* table : {"fault", "library", "message", "entry", "volume", "drive", "object",
                              "scope", "network", "computer"}) {
        OneOff(*this, (std::string("DELETE FROM ") + table).c_str()).Run();
    }
    OneOff(*this,
           "INSERT INTO computer(id, name, domain, current_drive, code_page) "
           "VALUES (1, ?1, ?2, ?3, ?4)")
        .Text(1, content.computerName)
        .Text(2, content.domainName)
        .Text(3, content.currentDrive)
        .Text(4, content.codePage)
        .Run();
    {
        OneOff insert(*this, "INSERT INTO network(pos, class, name) VALUES (?1, ?2, ?3)");
        int64_t pos = 0;
        for (const auto& object : content.network) {
            insert.Int(1, ++pos).Text(2, object.className).Text(3, object.name).Run();
        }
    }
    {
        OneOff scope(*this, "INSERT INTO scope(id, name) VALUES (?1, ?2)");
        OneOff child(*this,
                     "INSERT INTO object(scope_id, pos, class, name, guid, ads_path, full_name, "
                     "sid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // Numbered here from 1, so that the children can name their scope without asking SQLite
        // for the id. The order by id is the order of the scopes in the content, and Load relies
        // on it.
        int64_t scopeId = 0;
        for (const auto& s : content.scopes) {
            scope.Int(1, ++scopeId).Text(2, s.name).Run();
            // Positions start again at 1 in each scope, so reading children with a position above
            // 0 begins at the first one.
            int64_t pos = 0;
            for (const auto& c : s.children) {
                child.Int(1, scopeId)
                    .Int(2, ++pos)
                    .Text(3, c.className)
                    .Text(4, c.name)
                    .Text(5, c.guid)
                    .Text(6, c.adsPath);
                // Only a child with a SID is an account. For the others both columns are null and
                // a full name is not stored; the account look-ups then pass them over, and Load
                // gives back two empty strings.
                if (c.sid.empty()) {
                    child.Null(7).Null(8);
                } else {
                    child.Text(7, c.fullName).Text(8, c.sid);
                }
                child.Run();
            }
        }
    }
    {
        OneOff drive(*this,
                     "INSERT INTO drive(letter, pos, label, kind, file_system, query_error) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        OneOff volume(*this,
                      "INSERT INTO volume(letter, quota_state, default_limit, default_threshold, "
                      "log_limit, log_threshold, name_resolution, file_incomplete, "
                      "file_rebuilding, writable) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                      "?10)");
        OneOff entry(*this,
                     "INSERT INTO entry(id, letter, quota_id, sid, logon_name, status, used, "
                     "quota_limit, threshold) VALUES (?9, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // Counts on through all drives because entry.id is unique in the whole table, while e.id,
        // stored as quota_id, may occur again on another drive.
        int64_t entryId = 0;
        int64_t pos = 0;
        for (const auto& d : content.drives) {
            drive.Text(1, d.info.letter)
                .Int(2, ++pos)
                .Text(3, d.info.label)
                .Text(4, d.info.kind)
                .Text(5, d.info.fileSystem)
                .Int(6, d.info.queryError)
                .Run();
            // Entries refer to a volume, so for a drive without one any entries in the content are
            // left out.
            if (!d.volume) {
                continue;
            }
            const VolumeInfo& v = *d.volume;
            volume.Text(1, d.info.letter)
                .Int(2, v.quotaState)
                .Real(3, v.defaultLimit)
                .Real(4, v.defaultThreshold)
                .Int(5, v.logLimit)
                .Int(6, v.logThreshold)
                .Int(7, v.nameResolution)
                .Int(8, v.fileIncomplete)
                .Int(9, v.fileRebuilding)
                .Int(10, v.writable)
                .Run();
            for (const auto& e : d.entries) {
                entry.Text(1, d.info.letter)
                    .Int(2, e.id)
                    .Text(3, e.sid)
                    .Text(4, e.logonName)
                    .Int(5, e.status)
                    .Real(6, e.used)
                    .Real(7, e.limit)
                    .Real(8, e.threshold)
                    .Int(9, ++entryId)
                    .Run();
            }
        }
    }
    {
        OneOff message(*this, "INSERT INTO message(tbl, code, text) VALUES (?1, ?2, ?3)");
        for (const auto& [table, texts] : content.messages) {
            for (const auto& [code, text] : texts) {
                message.Text(1, table).Int(2, code).Text(3, text).Run();
            }
        }
        // Just these two libraries are stored; Load recognises them by the same names in lower
        // case.
        OneOff library(*this, "INSERT INTO library(name, present) VALUES (?1, ?2)");
        library.Text(1, "netmsg.dll").Int(2, content.netmsgPresent).Run();
        library.Text(1, "Wininet.dll").Int(2, content.wininetPresent).Run();
    }
    {
        // No id is given, so SQLite numbers the rows upwards in the order of insertion. That order
        // decides which fault FaultFor finds first.
        OneOff fault(*this, "INSERT INTO fault(operation, target, code) VALUES (?1, ?2, ?3)");
        for (const Fault& f : content.faults) {
            fault.Text(1, f.operation).Text(2, f.target).Int(3, f.code).Run();
        }
    }
    // The cached list still describes the deleted rows; this makes the next FaultFor load the new
    // ones.
    mFaultsLoaded = false;
}

// Reads every table back into the form that Store takes. The OneOff statements do not go through
// BeforeStatement and no transaction is opened here, so a caller that needs all the tables from
// the same moment must hold one.
MachineContent MachineImpl::Load() {
    MachineContent content;
    {
        OneOff computer(*this,
                        "SELECT name, domain, current_drive, code_page FROM computer WHERE id = 1");
        // The schema allows one row at most but cannot demand one, so its absence is checked here.
        if (!computer.Step()) {
            FileFail(JsonError::kInvalidData, mPath, "is damaged: it describes no computer");
        }
        content.computerName = computer.ColumnText(0);
        content.domainName = computer.ColumnText(1);
        content.currentDrive = computer.ColumnText(2);
        content.codePage = computer.ColumnText(3);
        computer.Run();
    }
    {
        OneOff network(*this, "SELECT class, name FROM network ORDER BY pos");
        while (network.Step()) {
            content.network.push_back({network.ColumnText(0), network.ColumnText(1)});
        }
    }
    {
        // The left join keeps scopes without children: a scope A with two children and an empty
        // scope B give the rows A, A, B, the last with nulls for the child.
        OneOff objects(*this,
                       "SELECT s.name, o.class, o.name, o.guid, o.ads_path, o.full_name, o.sid "
                       "FROM scope s LEFT JOIN object o ON o.scope_id = s.id "
                       "ORDER BY s.id, o.pos");
        while (objects.Step()) {
            std::string scope = objects.ColumnText(0);
            // Rows of one scope stand together because of the order by id, and scope names are
            // unique, so a change of name marks the next scope.
            if (content.scopes.empty() || content.scopes.back().name != scope) {
                content.scopes.push_back({scope, {}});
            }
            // The class is never null in a stored object, so null here means a scope without
            // children.
            if (objects.ColumnNull(1)) {
                continue;
            }
            content.scopes.back().children.push_back(
                {objects.ColumnText(1), objects.ColumnText(2), objects.ColumnText(3),
                 objects.ColumnText(4), objects.ColumnText(5), objects.ColumnText(6)});
        }
    }
    {
        OneOff drives(*this,
                      "SELECT d.letter, d.label, d.kind, d.file_system, d.query_error, "
                      "v.letter IS NOT NULL, " STAVREL_VOLUME_COLUMNS
                      "FROM drive d LEFT JOIN volume v ON v.letter = d.letter ORDER BY d.pos");
        while (drives.Step()) {
            MachineContent::Drive d;
            d.info.letter = drives.ColumnText(0);
            d.info.label = drives.ColumnText(1);
            d.info.kind = drives.ColumnText(2);
            d.info.fileSystem = drives.ColumnText(3);
            d.info.queryError = static_cast<int32_t>(drives.ColumnInt(4));
            // Column 5 tells whether the join found a volume. Without one, columns 6 to 14 are
            // null and would read as zeros, so the volume is left unset.
            if (drives.ColumnInt(5) != 0) {
                VolumeInfo v;
                v.quotaState = static_cast<int32_t>(drives.ColumnInt(6));
                v.defaultLimit = drives.ColumnReal(7);
                v.defaultThreshold = drives.ColumnReal(8);
                v.logLimit = drives.ColumnInt(9) != 0;
                v.logThreshold = drives.ColumnInt(10) != 0;
                v.nameResolution = static_cast<int32_t>(drives.ColumnInt(11));
                v.fileIncomplete = drives.ColumnInt(12) != 0;
                v.fileRebuilding = drives.ColumnInt(13) != 0;
                v.writable = drives.ColumnInt(14) != 0;
                d.volume = v;
            }
            content.drives.push_back(std::move(d));
        }
        // One statement serves all drives: its Step resets it after the last row, so the next
        // letter can be bound. Entries come back sorted by quota id, whatever their order was when
        // stored.
        OneOff entries(*this,
                       "SELECT quota_id, sid, logon_name, status, used, quota_limit, threshold "
                       "FROM entry WHERE letter = ?1 ORDER BY quota_id");
        for (auto& d : content.drives) {
            if (!d.volume) {
                continue;
            }
            entries.Text(1, d.info.letter);
            while (entries.Step()) {
                d.entries.push_back(
                    {static_cast<int32_t>(entries.ColumnInt(0)), entries.ColumnText(1),
                     entries.ColumnText(2), static_cast<int32_t>(entries.ColumnInt(3)),
                     entries.ColumnReal(4), entries.ColumnReal(5), entries.ColumnReal(6)});
            }
        }
    }
    {
        OneOff messages(*this, "SELECT tbl, code, text FROM message ORDER BY tbl, code");
        while (messages.Step()) {
            content.messages[messages.ColumnText(0)][static_cast<int32_t>(messages.ColumnInt(1))] =
                messages.ColumnText(2);
        }
        OneOff libraries(*this, "SELECT name, present FROM library");
        while (libraries.Step()) {
            // Lower case makes the comparison independent of the stored spelling, such as
            // "Wininet.dll". Other names are ignored, and a library without a row keeps the value
            // that MachineContent starts with.
            std::string name = LowerText(libraries.ColumnText(0));
            bool present = libraries.ColumnInt(1) != 0;
            if (name == "netmsg.dll") {
                content.netmsgPresent = present;
            } else if (name == "wininet.dll") {
                content.wininetPresent = present;
            }
        }
        // The order by id gives the faults back in the order in which FaultFor tries them.
        OneOff faults(*this, "SELECT operation, target, code FROM fault ORDER BY id");
        while (faults.Step()) {
            content.faults.push_back({faults.ColumnText(0), faults.ColumnText(1),
                                      static_cast<int32_t>(faults.ColumnInt(2))});
        }
    }
    return content;
}

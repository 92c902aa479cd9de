// The kernel32 calls: volume query, last error, libraries and message texts.
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/PlatformTestSupport.h"
#include "platform/machine/Machine.h"
#include "platform/win32/Win32.h"
#include "testing/TempMachine.h"

using namespace platform_test;
using namespace win32;

// A root is accepted as drive letter, colon and backslash in either case, and a null root gives
// the figures of C:. A missing backslash or a folder below the root fails with 3, like the unknown
// drive Z:.
TEST(Win32Api, GetVolumeInformationReportsLabelAndFileSystem) {
    TempMachine temp;
    struct Case {
        const char* root;
        DWORD error;  // 0 for success
        const char* label;
        const char* fileSystem;
        bool quotas;
    };
    const Case cases[] = {
        {"C:\\", 0, "SYSTEM", "NTFS", true},  {"c:\\", 0, "SYSTEM", "NTFS", true},
        {"E:\\", 0, "USB", "FAT32", false},   {"g:\\", 0, "ARCHIVE", "NTFS", true},
        {nullptr, 0, "SYSTEM", "NTFS", true}, {"F:\\", 21, "", "", false},
        {"Z:\\", 3, "", "", false},           {"C:", 3, "", "", false},
        {"C:\\Windows\\", 3, "", "", false},
    };
    for (const Case& c : cases) {
        char label[256];
        char fileSystem[256];
        // The marker makes writes visible: after a failed call the label must still begin with
        // '#'.
        std::memset(label, '#', sizeof label);
        std::memset(fileSystem, '#', sizeof fileSystem);
        DWORD serial = 0, component = 0, flags = 0;
        // Cleared first, so the code read after a failure comes from this call and not from an
        // earlier case.
        SetLastError(0);
        BOOL ok =
            GetVolumeInformationA(c.root, label, 255, &serial, &component, &flags, fileSystem, 255);
        // A null char pointer must not be streamed into the failure message.
        const char* name = c.root ? c.root : "(null)";
        if (c.error != 0) {
            EXPECT_EQ(ok, 0) << name;
            EXPECT_EQ(GetLastError(), c.error) << name;
            EXPECT_EQ(label[0], '#') << name;
            continue;
        }
        EXPECT_NE(ok, 0) << name;
        EXPECT_STREQ(label, c.label) << name;
        EXPECT_STREQ(fileSystem, c.fileSystem) << name;
        EXPECT_EQ(component, 255u);
        EXPECT_EQ((flags & 0x20) != 0, c.quotas) << name;
    }
}

TEST(Win32Api, GetVolumeInformationCutsTextsToTheBuffers) {
    TempMachine temp;
    char label[8];
    char fileSystem[8];
    std::memset(label, '#', sizeof label);
    std::memset(fileSystem, '#', sizeof fileSystem);
    // The sizes include the terminating zero. Size 4 leaves room for three characters of SYSTEM,
    // with the zero at index 3, so index 4 keeps its marker; size 1 leaves room for the zero
    // alone.
    ASSERT_NE(GetVolumeInformationA("C:\\", label, 4, nullptr, nullptr, nullptr, fileSystem, 1), 0);
    EXPECT_STREQ(label, "SYS");
    EXPECT_EQ(label[4], '#');
    EXPECT_STREQ(fileSystem, "");
    EXPECT_EQ(fileSystem[1], '#');
    // No buffers at all is fine too.
    EXPECT_NE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(Win32Api, LastErrorBelongsToTheThread) {
    SetLastError(5);
    // Starts at 1 so that the 0 expected below can only come from the new thread, whose last error
    // begins at 0 and not at this thread's 5.
    DWORD seen = 1;
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(87);
    });
    // The join must come before seen is read, since the other thread writes it without a lock.
    other.join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(Win32Api, LibrariesLoadOnlyWhenTheMachineHasThem) {
    TempMachine temp;
    HMODULE netmsg = LoadLibraryExA("netmsg.dll", 0, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(netmsg, 0);
    // Loading again returns the same handle and takes another reference. The name matches in any
    // letter case, and the next call shows that a full path without the .dll extension matches
    // too.
    EXPECT_EQ(LoadLibraryExA("NETMSG.DLL", 0, LOAD_LIBRARY_AS_DATAFILE), netmsg);
    EXPECT_EQ(LoadLibraryExA("C:\\Windows\\System32\\netmsg", 0, 2), netmsg);
    HMODULE wininet = LoadLibraryExA("Wininet.dll", 0, 2);
    EXPECT_NE(wininet, 0);
    EXPECT_NE(wininet, netmsg);
    // One release for each of the three loads of netmsg above; a fourth must fail.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(FreeLibrary(netmsg), 0);
    }
    EXPECT_NE(FreeLibrary(wininet), 0);
    SetLastError(0);
    EXPECT_EQ(FreeLibrary(netmsg), 0);  // every reference given back
    EXPECT_EQ(GetLastError(), 6u);

    SetLastError(0);
    EXPECT_EQ(LoadLibraryExA("kernel32.dll", 0, 2), 0);
    EXPECT_EQ(GetLastError(), 126u);

    nlohmann::json description = MinimalDescription();
    // A library listed as false fails to load with the same code as one the machine does not have,
    // while wininet still loads.
    description["libraries"]["netmsg.dll"] = false;
    temp.machine().Import(description);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExA("netmsg.dll", 0, 2), 0);
    EXPECT_EQ(GetLastError(), 126u);
    EXPECT_NE(LoadLibraryExA("wininet.dll", 0, 2), 0);
}

TEST(Win32Api, FormatMessageSearchesTheModuleThenTheSystem) {
    TempMachine temp;
    HMODULE netmsg = LoadLibraryExA("netmsg.dll", 0, 2);
    HMODULE wininet = LoadLibraryExA("Wininet.dll", 0, 2);
    const nlohmann::json messages = Machine::DemoDescription()["messages"];
    auto text = [&](const char* table, const char* code) {
        // The JSON is const, so operator[] requires that the table and the code exist.
        return messages[table][code].get<std::string>();
    };
    struct Case {
        DWORD flags;
        HMODULE source;
        int32_t code;
        std::string expected;  // empty: no text
        DWORD error;
    };
    // The flags combine 0x0800 for the module, 0x1000 for the system table and 0x0200 to leave
    // inserts alone. Thus 0x1A00 searches the module and then the system, and 0x0200 by itself
    // names no source and fails with 87. The handle 0x7777 came from no load and fails with 6.
    const Case cases[] = {
        {0x1200, 0, 21, text("system", "21"), 0},
        {0x1200, 0, -1, text("system", "-1"), 0},
        {0x1200, 0, 2099, text("system", "2099"), 0},
        {0x1A00, netmsg, 2102, text("netmsg.dll", "2102"), 0},
        {0x1A00, netmsg, 2114, text("netmsg.dll", "2114"), 0},
        {0x1A00, netmsg, 2182, text("netmsg.dll", "2182"), 0},  // its %1 stays
        {0x1A00, netmsg, 2150, text("system", "2150"), 0},      // not in the module
        {0x1A00, wininet, 12002, text("Wininet.dll", "12002"), 0},
        {0x1A00, wininet, 21, text("system", "21"), 0},
        {0x0A00, netmsg, 2150, "", 317},  // module only
        {0x1200, 0, 2102, "", 317},       // system only
        {0x1200, 0, 4242, "", 317},
        {0x1A00, 0x7777, 2102, "", 6},
        {0x0200, 0, 21, "", 87},
        {0x1300, 0, 21, "", 87},  // ALLOCATE_BUFFER
    };
    for (const Case& c : cases) {
        char buffer[256];
        // Zeroed so that the buffer reads as an empty text when the call writes nothing.
        std::memset(buffer, 0, sizeof buffer);
        SetLastError(0);
        // The code -1 goes in as 0xFFFFFFFF and must still find the message stored under "-1".
        DWORD n =
            FormatMessageA(c.flags, c.source, static_cast<DWORD>(c.code), 0, buffer, 256, nullptr);
        EXPECT_EQ(std::string(buffer), c.expected) << c.code;
        EXPECT_EQ(n, c.expected.size()) << c.code;
        // The last error is compared only for failures; for the other cases the error column is
        // not checked.
        if (c.expected.empty()) {
            EXPECT_EQ(GetLastError(), c.error) << c.code;
        }
    }
    // Guards the 2182 case above, which proves that inserts stay only if its text really contains
    // one.
    EXPECT_NE(text("netmsg.dll", "2182").find("%1"), std::string::npos);
    FreeLibrary(netmsg);
    FreeLibrary(wininet);
}

TEST(Win32Api, FormatMessageCutsToTheSizeAndLeavesNoTextUntouched) {
    nlohmann::json description = MinimalDescription();
    // The second text is split before its e because a hex escape takes in every hex digit that
    // follows it.
    description["messages"]["system"] = {{"1", "abcdef\r\n"},
                                         {"2",
                                          "Gr\xC3\xBC\xC3\x9F"
                                          "e"}};
    TempMachine temp(description);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // Size 5 includes the terminating zero, so four characters are kept and counted, and index 5
    // stays untouched.
    EXPECT_EQ(FormatMessageA(0x1200, 0, 1, 0, buffer, 5, nullptr), 4u);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'x');
    // "Grüße" cut inside the ü keeps "Gr".
    EXPECT_EQ(FormatMessageA(0x1200, 0, 2, 0, buffer, 4, nullptr), 2u);
    // Size 4 leaves three bytes, which would be G, r and the first half of the two-byte ü. The
    // half is dropped, so the count is 2.
    EXPECT_STREQ(buffer, "Gr");

    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatMessageA(0x1200, 0, 3, 0, buffer, 16, nullptr), 0u);
    // No message 3 exists. The whole array is compared by length, since an untouched buffer has no
    // terminator.
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'x'));
    // Message 1 exists, but a size of 0 has no room even for the terminator, so the call fails and
    // writes nothing.
    EXPECT_EQ(FormatMessageA(0x1200, 0, 1, 0, buffer, 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), 122u);
    EXPECT_EQ(buffer[0], 'x');
}

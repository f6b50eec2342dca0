// The socket table walk over literal table lines and small fake proc trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_proc.hpp"
#include "sockledger/walk.hpp"

using sockledger::Process;

namespace {

using ProcTree = fake_proc::Tree;

std::vector<Process> walkOrFail(const std::vector<std::string_view>& lines, const ProcTree& tree) {
    auto result = sockledger::walkLines(lines, "/proc/net/tcp", tree.root());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? std::move(result).value() : std::vector<Process>{};
}

}  // namespace

TEST(Walk, KernelLinesGiveOneRecordEachInFileOrder) {
    ProcTree tree;
    tree.symlink("812/fd/3", "socket:[18236]");
    tree.symlink("812/exe", "/usr/sbin/sshd");
    tree.symlink("1001/fd/7", "socket:[40001]");  // exe cannot be read
    // As the kernel writes them: slot numbers aligned right, blanks at the end.
    std::vector<std::string_view> lines = {
        "   0: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 18236 1 "
        "0000000000000000 100 0 0 10 0                     ",
        "   1: 0100007F:0019 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 40001 1 "
        "0000000000000000 20 4 30 10 -1                    ",
        "   2: 0101A8C0:1F90 00000000:0000 06 00000000:00000000 03:00000DC4 00000000     0        0 0 3 "
        "0000000000000000",
    };
    std::vector<Process> expected = {
        {"root", "Sshd", "812", "/usr/sbin/sshd", "LISTEN", "0.0.0.0", 22, "0.0.0.0", 0},
        {"root", "", "1001", "", "ESTABLISHED", "127.0.0.1", 25, "127.0.0.1", 50000},
        {"root", "", "-", "", "TIME_WAIT", "192.168.1.1", 8080, "0.0.0.0", 0},
    };
    EXPECT_EQ(walkOrFail(lines, tree), expected);
}

TEST(Walk, ColumnsAreCutAtBlanksOnly) {
    struct Case {
        const char* what;
        std::string line;
        std::string state;
        std::int64_t port;
        std::string user;
    };
    const std::string tail = " 00000000:00000000 00:00000000 00000000 ";
    const Case cases[] = {
        {"carriage return at the end is trimmed", "0: 0100007F:0016 00000000:0000 0A" + tail + "0 0 0\r", "LISTEN",
         22, "root"},
        {"lower-case state code is unknown", "0: 0100007F:0016 00000000:0000 0a" + tail + "0 0 0", "", 22, "root"},
        {"a tab joins two columns", "0: 0100007F:0016 00000000:0000 0A\t01" + tail + "0 0 0 x", "", 22,
         "root"},
        {"further ':' pieces are ignored", "0: 0100007F:0017:0019 00000000:0000:1 0A" + tail + "0 0 0", "LISTEN",
         23, "root"},
        {"tab and blanks around the line", "\t  0: 0100007F:0016 00000000:0000 0A" + tail + "0 0 0 \t ", "LISTEN",
         22, "root"},
        {"a user id without a name", "0: 0100007F:0016 00000000:0000 0A" + tail + "3999999999 0 0", "LISTEN",
         22, ""},
    };
    ProcTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Process> records = walkOrFail({c.line}, tree);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].State, c.state);
        EXPECT_EQ(records[0].Port, c.port);
        EXPECT_EQ(records[0].User, c.user);
        EXPECT_EQ(records[0].Pid, "-");
    }
}

TEST(Walk, FirstBadFieldOfTheFirstBadLineIsReported) {
    const std::string good = "0: 0100007F:0016 00000000:0000 0A 0:0 0:0 0 0 0 1";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string error;
    };
    const Case cases[] = {
        {"local port before remote address",
         {"0: 0100007F:ZZZZ GGGGGGGG:0000 0A 0:0 0:0 0 0 0 1"},
         "hexToDec: parsing \"ZZZZ\": invalid syntax"},
        {"local address before local port",
         {"0: 0100007G:ZZZZ 00000000:0000 0A 0:0 0:0 0 0 0 1"},
         "hexToDec: parsing \"7G\": invalid syntax"},
        {"remote address before remote port",
         {"0: 0100007F:0016 ABC:ZZZZ 0A 0:0 0:0 0 0 0 1"},
         "convertIp: parsing \"ABC\": invalid length"},
        {"remote port", {"0: 0100007F:0016 00000000:-80000001 0A 0:0 0:0 0 0 0 1"},
         "hexToDec: parsing \"-80000001\": value out of range"},
        {"the first of two bad lines",
         {good, "1: 0100007F:XXXX 00000000:0000 0A 0:0 0:0 0 0 0 1", "2: 0100007F:YYYY"},
         "hexToDec: parsing \"XXXX\": invalid syntax"},
        {"a line of nine columns, counted from the header line",
         {good, "1: 0100007F:0016 00000000:0000 0A 0:0 0:0 0 0 0"},
         "/proc/net/tcp: line 3: malformed socket line"},
        {"an empty line", {good, good, ""}, "/proc/net/tcp: line 4: malformed socket line"},
        {"a blank line", {" \t "}, "/proc/net/tcp: line 2: malformed socket line"},
        {"no ':' in the remote column",
         {"0: 0100007F:0016 00000000 0A 0:0 0:0 0 0 0 1"},
         "/proc/net/tcp: line 2: malformed socket line"},
    };
    ProcTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
        auto result = sockledger::walkLines(lines, "/proc/net/tcp", tree.root());
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Walk, TableFileBelowTheProcRoot) {
    ProcTree tree;
    tree.file("net/tcp", "  sl  local_address rem_address   st\n");
    auto records = sockledger::walkTable("tcp", tree.root());
    ASSERT_TRUE(records.ok()) << records.error();
    EXPECT_TRUE(records.value().empty());

    auto missing = sockledger::walkTable("udp", tree.root());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "open " + tree.root() + "/net/udp: no such file or directory");
}

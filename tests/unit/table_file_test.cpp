// Socket table files: choosing the file by type name, reading it whole,
// cutting it into data lines, the failure lines, and dropping empty columns.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "stdout_capture.hpp"
#include "sockledger/table_file.hpp"

namespace {

using sockledger::cutDataLines;
using sockledger::readTable;
using Lines = std::vector<std::string_view>;

constexpr std::string_view kHeader = "  sl  local_address rem_address   st\n";

TEST(CutDataLines, KeepsEveryNewlineEndedLineAfterTheHeader) {
    struct Case {
        const char* name;
        std::string text;
        Lines lines;
    };
    const std::string h(kHeader);
    const Case cases[] = {
        {"header only", h, {}},
        {"two lines", h + "a 1\nb 2\n", {"a 1", "b 2"}},
        {"last line without newline dropped", h + "a 1\nb 2", {"a 1"}},
        {"empty line kept in place", h + "a\n\nb\n", {"a", "", "b"}},
        {"carriage return stays", h + "a\r\nb\r\n", {"a\r", "b\r"}},
        {"blanks at the ends stay", h + "  a  \n\t\n", {"  a  ", "\t"}},
        {"lone newline is a bare header", "\n", {}},
        {"header without text", "\n\n", {""}},
        {"zero bytes are ordinary", h + std::string("a\0b\n", 4), {std::string_view("a\0b", 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto lines = cutDataLines(c.text, "/proc/net/tcp");
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_EQ(lines.value(), c.lines);
    }
}

TEST(CutDataLines, TextWithoutNewlineHasNoHeader) {
    for (std::string_view text : {"", "  sl  local_address", "a\rb"}) {
        SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
        auto lines = cutDataLines(text, "/x/net/tcp");
        ASSERT_FALSE(lines.ok());
        EXPECT_EQ(lines.error(), "read /x/net/tcp: no header line");
    }
}

TEST(ReadTable, EachTypeReadsItsOwnFile) {
    fake_proc::Tree tree;
    for (std::string_view type : {"tcp", "udp", "tcp6", "udp6"}) {
        tree.file("net/" + std::string(type), std::string(kHeader) + "line of " + std::string(type) + "\n");
    }
    for (std::string_view type : {"tcp", "udp", "tcp6", "udp6"}) {
        SCOPED_TRACE(type);
        auto table = readTable(type, tree.root());
        ASSERT_TRUE(table.ok()) << table.error();
        EXPECT_EQ(table.value().lines, Lines{"line of " + std::string(type)});
    }
}

TEST(ReadTable, ReadsPastAnyBufferSizeToEndOfFile) {
    fake_proc::Tree tree;
    std::string text(kHeader);
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("   " + std::to_string(i) + ": 0100007F:0019 00000000:0000 0A 00000000:00000000");
        text += expected.back() + "\n";
    }
    tree.file("net/tcp", text);
    auto table = readTable("tcp", tree.root());
    ASSERT_TRUE(table.ok()) << table.error();
    ASSERT_EQ(table.value().lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(table.value().lines[i], expected[i]) << "line " << i;
}

TEST(ReadTable, LinesStayValidWhenTheTableIsMoved) {
    fake_proc::Tree tree;
    tree.file("net/tcp", std::string(kHeader) + "first\nsecond\n");
    sockledger::DataLines moved = std::move(readTable("tcp", tree.root())).value();
    sockledger::DataLines table = std::move(moved);
    EXPECT_EQ(table.lines, (Lines{"first", "second"}));
}

TEST(ReadTable, RealKernelTableReadsThoughItReportsNoSize) {
    // /proc/net/tcp reports a size of 0; a reader trusting it would see no header.
    auto table = readTable("tcp");
    ASSERT_TRUE(table.ok()) << table.error();
    for (std::string_view line : table.value().lines) EXPECT_NE(line.find(':'), std::string_view::npos) << line;
}

TEST(ReadTable, FailuresNameTheOperationPathAndError) {
    fake_proc::Tree tree;
    tree.directory("net/udp");
    tree.file("net/tcp6", "no newline at all");
    const std::string root = tree.root();
    struct Case {
        std::string_view type;
        std::string message;
    };
    const Case cases[] = {
        {"tcp", "open " + root + "/net/tcp: no such file or directory"},
        {"udp", "read " + root + "/net/udp: is a directory"},
        {"tcp6", "read " + root + "/net/tcp6: no header line"},
        {"TCP", "TCP is a invalid type, tcp and udp only!"},
        {"tcp ", "tcp  is a invalid type, tcp and udp only!"},
        {"", " is a invalid type, tcp and udp only!"},
        {"udp6\n", "udp6\n is a invalid type, tcp and udp only!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type \"" << c.type << "\"");
        auto table = readTable(c.type, root);
        ASSERT_FALSE(table.ok());
        EXPECT_EQ(table.error(), c.message);
    }
}

TEST(ReadTable, RefusedAccessIsPermissionDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    fake_proc::Tree tree;
    tree.file("net/tcp", std::string(kHeader));
    tree.chmod("net/tcp", 0);
    auto table = readTable("tcp", tree.root());
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.error(), "open " + tree.root() + "/net/tcp: permission denied");
}

TEST(ErrnoDescription, LowersTheLibraryWordingOrNamesTheNumber) {
    struct Case {
        int errnum;
        std::string description;
    };
    const Case cases[] = {
        {ENOENT, "no such file or directory"}, {EACCES, "permission denied"}, {EISDIR, "is a directory"},
        {EINTR, "interrupted system call"},    {0, "errno 0"},                {9999, "errno 9999"},
        {-3, "errno -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(sockledger::errnoDescription(c.errnum), c.description);
    }
}

TEST(GetData, FailureIsReportedOnStdoutWithStatusOne) {
    StdoutCapture out;
    EXPECT_EXIT(
        {
            out.redirect();
            sockledger::getData("TCP");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(out.text(), "TCP is a invalid type, tcp and udp only!\n");

    fake_proc::Tree tree;
    EXPECT_EXIT(
        {
            out.redirect();
            sockledger::getData("tcp", tree.root());
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(out.text(), "open " + tree.root() + "/net/tcp: no such file or directory\n");
}

TEST(GetData, ReturnsTheLinesOfAReadableTable) {
    fake_proc::Tree tree;
    tree.file("net/tcp", std::string(kHeader) + "a\nb\n");
    EXPECT_EQ(sockledger::getData("tcp", tree.root()).lines, (Lines{"a", "b"}));
}

TEST(RemoveEmpty, DropsOnlyZeroLengthTexts) {
    struct Case {
        const char* name;
        Lines pieces;
        Lines kept;
    };
    const Case cases[] = {
        {"mixed", {"", "A", "", "B"}, {"A", "B"}},
        {"only empty", {"", "", ""}, {}},
        {"nothing", {}, {}},
        {"blank stays", {" ", "", "\t"}, {" ", "\t"}},
        {"order kept", {"3", "1", "", "2"}, {"3", "1", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sockledger::removeEmpty(c.pieces), c.kept);
    }
}

}  // namespace

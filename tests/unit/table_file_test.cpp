// Socket table files: choosing the file by type name, reading it in pieces,
// cutting it into data lines whatever the pieces, and the failure lines.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "sockledger/table_file.hpp"

namespace {

using sockledger::cutDataLines;
using Lines = std::vector<std::string_view>;

// The header only has to end at its first newline; cutDataLines skips it whatever it says.
constexpr std::string_view kHeader = "  sl  local_address rem_address   st\n";

// What readTable handed over: copies of the lines, and its error if any.
struct TableRead {
    // Lines are copied into owned strings, so the test does not depend on how long the views
    // handed to the callback stay valid.
    std::vector<std::string> lines;
    std::optional<sockledger::Error> error;

    bool ok() const { return !error; }
    // Only meaningful when ok() is false, since it reads through the optional error.
    const std::string& message() const { return error->message; }
};

// The defaults read the real /proc with the usual piece size; each line readTable hands over is
// appended to lines in order.
TableRead readTable(std::string_view type, const std::string& procRoot = std::string(sockledger::kProcRoot),
                    std::size_t pieceSize = sockledger::kTablePieceSize) {
    TableRead read;
    read.error = sockledger::readTable(
        type, [&read](std::string_view line) { read.lines.emplace_back(line); }, procRoot, pieceSize);
    return read;
}

// Turns the expected views into strings so they can be compared with what the splitter delivered.
std::vector<std::string> strings(const Lines& lines) { return {lines.begin(), lines.end()}; }

// Everything up to the first newline is the header; only later lines ending in a newline are data,
// kept byte for byte with carriage returns, blanks and zero bytes. For example "\n\n" has an empty
// header and one empty data line.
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
        // The path appears only in error messages; it is never opened here.
        auto lines = cutDataLines(c.text, "/proc/net/tcp");
        ASSERT_TRUE(lines.ok()) << lines.error();
        EXPECT_EQ(lines.value(), c.lines);

        // Handed over in pieces of any size, every line straddling some of
        // them, the text gives the same lines.
        for (std::size_t size = 1; size <= c.text.size(); ++size) {
            SCOPED_TRACE("pieces of " + std::to_string(size));
            sockledger::DataLineSplitter splitter;
            std::vector<std::string> got;
            for (std::size_t at = 0; at < c.text.size(); at += size) {
                splitter.feed(std::string_view(c.text).substr(at, size),
                              [&got](std::string_view line) { got.emplace_back(line); });
            }
            // sawHeader has to be true in every case here, since each text contains at least one
            // newline.
            EXPECT_TRUE(splitter.sawHeader());
            EXPECT_EQ(got, strings(c.lines));
        }
    }
}

// Without any newline the header never ends, so even empty text is an error rather than an empty
// table.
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
    // Each type reads net/<type> under the root, so each file's single line shows which file was
    // opened.
    for (std::string_view type : {"tcp", "udp", "tcp6", "udp6"}) {
        tree.file("net/" + std::string(type), std::string(kHeader) + "line of " + std::string(type) + "\n");
    }
    for (std::string_view type : {"tcp", "udp", "tcp6", "udp6"}) {
        SCOPED_TRACE(type);
        const TableRead table = readTable(type, tree.root());
        ASSERT_TRUE(table.ok()) << table.message();
        EXPECT_EQ(table.lines, std::vector<std::string>{"line of " + std::string(type)});
    }
}

TEST(ReadTable, ReadsPieceByPieceToEndOfFile) {
    fake_proc::Tree tree;
    std::string text(kHeader);
    std::vector<std::string> expected;
    // Twenty thousand lines make the file far longer than one piece; the final unterminated line
    // must not appear in the result.
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("   " + std::to_string(i) + ": 0100007F:0019 00000000:0000 0A 00000000:00000000");
        text += expected.back() + "\n";
    }
    text += "a last line without its newline";
    tree.file("net/tcp", text);
    // The usual piece, one that cuts nearly every line, and one that ends
    // exactly at a newline now and then.
    for (std::size_t pieceSize : {sockledger::kTablePieceSize, std::size_t{7}, std::size_t{73}}) {
        SCOPED_TRACE("pieces of " + std::to_string(pieceSize));
        const TableRead table = readTable("tcp", tree.root(), pieceSize);
        ASSERT_TRUE(table.ok()) << table.message();
        EXPECT_EQ(table.lines, expected);
    }
}

// Runs against the live /proc, so every data line is only checked for a colon.
TEST(ReadTable, RealKernelTableReadsThoughItReportsNoSize) {
    // /proc/net/tcp reports a size of 0; a reader trusting it would see no header.
    const TableRead table = readTable("tcp");
    ASSERT_TRUE(table.ok()) << table.message();
    for (std::string_view line : table.lines) EXPECT_NE(line.find(':'), std::string_view::npos) << line;
}

TEST(ReadTable, FailuresNameTheOperationPathAndError) {
    fake_proc::Tree tree;
    // A directory can be opened, but reading it fails with EISDIR, so the failure is reported as
    // read and not open.
    tree.directory("net/udp");
    tree.file("net/tcp6", "no newline at all");
    const std::string root = tree.root();
    struct Case {
        std::string_view type;
        std::string message;
    };
    // The type must match exactly: a different case, a trailing blank, an empty type or an added
    // newline is refused, and the message repeats the type as given.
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
        const TableRead table = readTable(c.type, root);
        ASSERT_FALSE(table.ok());
        EXPECT_EQ(table.message(), c.message);
        // No lines are delivered on any failure, not even ones read before the error.
        EXPECT_TRUE(table.lines.empty());
    }
}

TEST(ReadTable, RefusedAccessIsPermissionDenied) {
    // Root is not stopped by permission bits, so the refusal cannot be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    fake_proc::Tree tree;
    tree.file("net/tcp", std::string(kHeader));
    // Mode 0 makes open fail with EACCES for any user but root.
    tree.chmod("net/tcp", 0);
    const TableRead table = readTable("tcp", tree.root());
    ASSERT_FALSE(table.ok());
    EXPECT_EQ(table.message(), "open " + tree.root() + "/net/tcp: permission denied");
}

}  // namespace

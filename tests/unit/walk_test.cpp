// The socket table walk over literal table lines and small fake proc trees,
// both plans of it, the columns of a line, and the walk on this host.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_proc.hpp"
#include "kernel_exe.hpp"
#include "sockledger/columns.hpp"
#include "sockledger/exe_name.hpp"
#include "sockledger/proc_handles.hpp"
#include "sockledger/walk.hpp"
#include "plain_columns.hpp"
#include "stdout_capture.hpp"

using sockledger::Process;

namespace {

using ProcTree = fake_proc::Tree;

// Walks literal lines as if read from /proc/net/tcp, the name used in error messages, with the
// fake tree as proc root. On an error it records a failure and returns no records, so the caller's
// comparison fails too.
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
    // Fields in order are user, name, pid, exe, state, local address and port, then remote address
    // and port; root comes from uid 0.
    std::vector<Process> expected = {
        {"root", "Sshd", "812", "/usr/sbin/sshd", "LISTEN", "0.0.0.0", 22, "0.0.0.0", 0},
        {"root", "", "1001", "", "ESTABLISHED", "127.0.0.1", 25, "127.0.0.1", 50000},
        {"root", "", "-", "", "TIME_WAIT", "192.168.1.1", 8080, "0.0.0.0", 0},
    };
    EXPECT_EQ(walkOrFail(lines, tree), expected);
}

// The tree holds no processes, so each record has pid "-". Columns are cut at blanks only, so a
// tab glues "0A" and "01" into one state that matches no code. A lower-case "0a" is unknown as
// well. Pieces after a second ':' are dropped, giving port 0x17 = 23. Uid 3999999999 without a
// user gives empty text, not an error.
TEST(Walk, ColumnsAreCutAtBlanksOnly) {
    struct Case {
        const char* what;
        std::string line;
        std::string state;
        std::int64_t port;
        std::string user;
    };
    // Supplies the three columns between the state and the uid.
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

// walkTable reads <root>/net/<name>: a table holding only its header gives no records and no
// error, while a missing file gives the open error with its full path.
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

// firstColumns trims White_Space at both ends, cuts the rest at blanks only, drops empty pieces
// and keeps the first ten, or gives nothing when fewer remain. An invalid byte at either end stops
// the trim, so "\xFF\r" becomes the first column and "9" falls out of the ten.
TEST(FirstColumns, BlanksSeparateAndEmptyPiecesGo) {
    using Columns = std::vector<std::string_view>;
    struct Case {
        const char* what;
        std::string line;
        Columns columns;  // the first ten; none when the line has fewer
    };
    const Case cases[] = {
        {"kernel alignment and runs of blanks", "   0: a  b c    d e f g h i j k l  ",
         {"0:", "a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        {"exactly ten", "0 1 2 3 4 5 6 7 8 9", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"nine", "0 1 2 3 4 5 6 7 8", {}},
        {"nine and white space that is no blank", "0 1 2 3 4 5 6 7 8 \t\r", {}},
        {"a tab stays inside its column", "0\t1 2 3 4 5 6 7 8 9 10", {"0\t1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"white space trimmed at both ends", "\t\r 0 1 2 3 4 5 6 7 8 9\r\n",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"no-break spaces trimmed, not cut", "\xC2\xA0" "0 1 2 3 4 5 6 7 8 9\xC2\xA0x\xC2\xA0",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9\xC2\xA0x"}},
        {"an invalid byte stops the trim", "\xFF\r 0 1 2 3 4 5 6 7 8 9\r\xFF\r",
         {"\xFF\r", "0", "1", "2", "3", "4", "5", "6", "7", "8"}},
        {"empty", "", {}},
        {"blanks only", "     ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<sockledger::Columns> columns = sockledger::firstColumns(c.line);
        Columns got;
        for (std::size_t k = 0; columns && k < sockledger::Columns::kCount; ++k) got.push_back((*columns)[k]);
        EXPECT_EQ(got, c.columns);
    }
}

// Lines of blanks, white space and other bytes, of every length around the
// blocks in which the cut reads a line, against the plain definition.
TEST(FirstColumns, AgreeWithTrimCutAndDropOnRandomLines) {
    // A fixed seed gives the same 4000 lines on every run, so a failing line can be found again.
    std::mt19937 random(7);
    // Blanks are listed three times so that runs of them are common.
    const std::string alphabet[] = {" ", " ", " ", "a", "0", ":", "\t", "\r", "\n", "\xC2\xA0", "\xE3\x80\x80", "\xFF"};
    for (int round = 0; round < 4000; ++round) {
        std::string line;
        const std::size_t length = 1 + random() % 200;
        while (line.size() < length) line += alphabet[random() % std::size(alphabet)];
        // On even rounds the first 1 to 12 bytes are replaced by a separately drawn 1 to 12 'x'
        // bytes, so half the lines start with a column rather than white space.
        if (round % 2 == 0) line.replace(0, std::min<std::size_t>(line.size(), 1 + random() % 12), std::string(1 + random() % 12, 'x'));
        const std::optional<sockledger::Columns> columns = sockledger::firstColumns(line);
        std::vector<std::string_view> got;
        for (std::size_t k = 0; columns && k < sockledger::Columns::kCount; ++k) got.push_back((*columns)[k]);
        // plainColumns is the reference definition; the ASSERT stops at the first disagreement and
        // prints the line.
        ASSERT_EQ(got, plainColumns(line)) << "line \"" << line << "\"";
    }
}

// The listeners-only plan gives what the full walk gives for the listening
// lines, but for the user names, which it does not look up; and it checks
// every line as the full walk does.
TEST(Walk, ListenersOnlyIsTheFullWalkFilteredWithoutUserNames) {
    ProcTree tree;
    tree.symlink("812/fd/3", "socket:[18236]");
    tree.symlink("812/fd/4", "socket:[18237]");
    tree.symlink("812/exe", "/usr/sbin/sshd");
    tree.symlink("900/fd/5", "socket:[40001]");
    tree.symlink("900/exe", "/usr/lib/postfix/master");
    const std::string tail = " 00000000:00000000 00:00000000 00000000 ";
    const std::vector<std::string> lines = {
        "0: 00000000:0016 00000000:0000 0A" + tail + "0 0 18236",
        "1: 0100007F:0016 0100007F:C350 01" + tail + "0 0 18237",
        "2: 0100007F:0019 00000000:0000 0A" + tail + "105 0 40001",
        "3: 0100007F:0050 00000000:0000 0a" + tail + "0 0 40002",
        "4: 0101A8C0:1F90 00000000:0000 0A" + tail + "3999999999 0 40003",
        "5: 0101A8C0:1F90 00000000:0000 06" + tail + "0 0 0",
    };
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    // The expectation is the full walk itself, filtered to LISTEN and with users cleared, so both
    // plans are compared on the same tree and lines; its second record is pid 900's.
    std::vector<Process> expected = walkOrFail(views, tree);
    std::erase_if(expected, [](const Process& record) { return record.State != "LISTEN"; });
    for (Process& record : expected) record.User.clear();
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[1].Name, "Master");

    auto listeners = sockledger::walkLines(views, "/proc/net/tcp", tree.root(), sockledger::kListenersOnly);
    ASSERT_TRUE(listeners.ok()) << listeners.error();
    EXPECT_EQ(listeners.value(), expected);

    // Neither bad line is a listener: one has a bad remote port, the other is one column short.
    // Yet the listeners-only plan must still fail with the full walk's message.
    for (const char* bad : {"6: 0100007F:0016 0100007F:ZZZZ 01", "6: 0100007F:0016 0100007F:C350"}) {
        SCOPED_TRACE(bad);
        std::vector<std::string_view> withBad = views;
        const std::string line = bad + tail + "0 0 1";
        withBad.insert(withBad.begin() + 1, line);
        auto checked = sockledger::walkLines(withBad, "/proc/net/tcp", tree.root(), sockledger::kListenersOnly);
        ASSERT_FALSE(checked.ok());
        auto full = sockledger::walkLines(withBad, "/proc/net/tcp", tree.root());
        ASSERT_FALSE(full.ok());
        EXPECT_EQ(checked.error(), full.error());
    }
}

// 3000 listening lines, each with its own inode counting up from 18000, make a large file. Only
// 20999, the last line's inode (18000 + 2999), is linked to pid 812, so just the last record has a
// holder.
TEST(Walk, TableReadInPiecesAndBadLineAfterListeners) {
    ProcTree tree;
    tree.symlink("812/fd/3", "socket:[20999]");
    tree.symlink("812/exe", "/usr/sbin/sshd");
    std::string table = "  sl  local_address rem_address   st\n";
    for (int i = 0; i < 3000; ++i) {
        table += "   0: 00000000:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 " +
                 std::to_string(18000 + i) + " 1 0000000000000000 100 0 0 10 0                     \n";
    }
    tree.file("net/tcp", table);
    auto listeners = sockledger::walkTable("tcp", tree.root(), sockledger::kListenersOnly);
    ASSERT_TRUE(listeners.ok()) << listeners.error();
    ASSERT_EQ(listeners.value().size(), 3000u);
    EXPECT_EQ(listeners.value().back(), (Process{"", "Sshd", "812", "/usr/sbin/sshd", "LISTEN", "0.0.0.0", 22, "0.0.0.0", 0}));

    // Three lines follow the listeners: a connection whose inode "GG" is not hex, one with port
    // ZZZZ, and a listener with "0:0" addresses. The error is the ZZZZ one, so the inode "GG" did
    // not stop the walk.
    tree.file("net/tcp", table + "3000: 0100007F:0016 0100007F:C350 01 0:0 0:0 0 0 0 GG\n" +
                             "3001: 0100007F:ZZZZ 0100007F:C350 01 0:0 0:0 0 0 0 1\n" + "3002: 0:0 0:0 0A 0 0 0 0 0 9\n");
    auto bad = sockledger::walkTable("tcp", tree.root(), sockledger::kListenersOnly);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "hexToDec: parsing \"ZZZZ\": invalid syntax");
}

namespace {

// A table whose text changes from one reading to the next, as the kernel's
// does on a busy host: a fifo in place of the file, fed one text per opening.
// The next text waits until the reader has closed the fifo, so that no
// reading runs into the next one.
class ChangingTable {
public:
    // Makes net/ and a fifo at net/tcp in the fake tree, then an inotify descriptor reporting
    // closes without writing. The writer thread starts last, once all it uses exists; failures
    // throw system_error with errno.
    ChangingTable(const ProcTree& tree, std::vector<std::string> readings)
        : path_(tree.path("net/tcp").string()), readings_(std::move(readings)) {
        std::filesystem::create_directories(tree.path("net"));
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        closes_ = sockledger::UniqueFd(::inotify_init1(IN_CLOEXEC));
        if (!closes_ || ::inotify_add_watch(closes_.get(), path_.c_str(), IN_CLOSE_NOWRITE) < 0) {
            throw std::system_error(errno, std::generic_category(), "inotify");
        }
        writer_ = std::thread([this] { feed(); });
    }
    // feed may block opening the fifo until a reader opens it. Each non-blocking open and close
    // here lets it through one text and wakes its wait for a close, until done_ shows feed has
    // finished and the join returns.
    ~ChangingTable() {
        // A reading that was never asked for still waits for its reader.
        while (!done_) {
            const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::yield();
        }
        writer_.join();
    }

private:
    // The open blocks until a reader comes; the text goes out in one write, and the close gives
    // the reader end of file. The wait for a close without writing then holds the next text back
    // until that reader is gone. The writer's own close is a close after writing, so it does not
    // end the wait.
    void feed() {
        for (const std::string& text : readings_) {
            const int fd = ::open(path_.c_str(), O_WRONLY);
            if (fd < 0) break;
            // The walk may stop reading early: the text must fit the pipe.
            const ssize_t written = ::write(fd, text.data(), text.size());
            (void)written;
            ::close(fd);
            // Room for one inotify event with the longest name.
            char events[sizeof(inotify_event) + NAME_MAX + 1];
            if (::read(closes_.get(), events, sizeof events) <= 0) break;
        }
        // Atomic, as the destructor polls it from another thread.
        done_ = true;
    }

    std::string path_;
    std::vector<std::string> readings_;
    sockledger::UniqueFd closes_;
    std::atomic<bool> done_ = false;
    std::thread writer_;
};

// A table text: the header, then one line per (local port, state, inode).
std::string tableText(const std::vector<std::tuple<int, const char*, const char*>>& lines) {
    std::string text = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    char port[8];
    for (const auto& [number, state, inode] : lines) {
        // At least four upper-case hex digits: 80 becomes "0050", and 99999 takes five, "1869F",
        // still within the 8-byte buffer with its terminator.
        std::snprintf(port, sizeof port, "%04X", static_cast<unsigned>(number));
        text += "   0: 00000000:" + std::string(port) + " 00000000:0000 " + state +
                " 00000000:00000000 00:00000000 00000000     0        0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
    }
    return text;
}

std::vector<std::int64_t> portsOf(const std::vector<Process>& records) {
    std::vector<std::int64_t> ports;
    for (const Process& record : records) ports.push_back(record.Port);
    return ports;
}

}  // namespace

// One listening socket, one record: a line that lists a socket again is
// dropped, and a listener that the first reading skipped comes from the
// second, in its place. Ports stand for the sockets here.
TEST(Walk, ListenersOfTwoReadingsOfAChangingTable) {
    // A walk that stops reading early closes the fifo while feed may still write. With SIGPIPE
    // ignored, that write fails with EPIPE, which feed discards, rather than ending the test
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    using Lines = std::vector<std::tuple<int, const char*, const char*>>;
    const Lines steady = {{1, "0A", "101"}, {2, "0A", "102"}, {3, "0A", "103"}, {80, "01", "180"}};
    struct Case {
        const char* name;
        Lines first;
        Lines second;
        std::vector<std::int64_t> listeners;
    };
    // Results keep the first reading's order and drop a repeated inode, but inode 0 lines are all
    // kept from the first reading and not added again from the second. A listener seen only in the
    // second reading goes after its predecessor there, or at the head. A listener gone from the
    // second reading stays. Listeners after the connection on port 80 in the second reading are
    // not added.
    const std::vector<Case> cases = {
        {"a table that holds still", steady, steady, {1, 2, 3}},
        {"a line listed twice", {{1, "0A", "101"}, {2, "0A", "102"}, {2, "0A", "102"}, {3, "0A", "103"}}, steady,
         {1, 2, 3}},
        {"a skipped line", {{1, "0A", "101"}, {3, "0A", "103"}, {80, "01", "180"}}, steady, {1, 2, 3}},
        {"skipped at the head and the end", {{2, "0A", "102"}}, steady, {1, 2, 3}},
        {"a socket closed before the second", steady, {{1, "0A", "101"}, {3, "0A", "103"}}, {1, 2, 3}},
        {"the second in another order", steady, {{3, "0A", "103"}, {4, "0A", "104"}, {1, "0A", "101"}},
         {1, 2, 3, 4}},
        {"sockets without inode are all kept, once", {{1, "0A", "0"}, {1, "0A", "0"}, {2, "0A", "102"}},
         {{1, "0A", "0"}, {2, "0A", "102"}}, {1, 1, 2}},
        {"the second stops after the listeners", steady,
         {{1, "0A", "101"}, {80, "01", "180"}, {4, "0A", "104"}, {99999, "0A", "199"}}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcTree tree;
        // A fresh tree and fifo for each case; the table's destructor, after the walk, releases
        // any text left unread.
        ChangingTable table(tree, {tableText(c.first), tableText(c.second)});
        auto listeners = sockledger::walkTable("tcp", tree.root(), sockledger::kListenersOnly);
        ASSERT_TRUE(listeners.ok()) << listeners.error();
        EXPECT_EQ(portsOf(listeners.value()), c.listeners);
    }

    // The full walk merges the same way: port 5, listed only in the second reading right after
    // port 1, comes after 1 and ahead of 2 and 3, while the connection on 80 stays last.
    ProcTree tree;
    ChangingTable table(tree, {tableText(steady), tableText({{1, "0A", "101"}, {5, "0A", "105"}, {80, "01", "180"}})});
    auto every = sockledger::walkTable("tcp", tree.root());
    ASSERT_TRUE(every.ok()) << every.error();
    EXPECT_EQ(portsOf(every.value()), (std::vector<std::int64_t>{1, 5, 2, 3, 80}));
}

// The second reading checks its lines as the first does.
TEST(Walk, BadLineOfTheSecondReading) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string steady = tableText({{1, "0A", "101"}, {80, "01", "180"}});
    ProcTree tree;
    // Three texts for two walks: the first walk must succeed although the second text has a bad
    // listening line after the connection on port 80. The third text has that bad line right after
    // the only listener, and the second walk must fail with its error.
    ChangingTable table(tree, {steady, steady + "   1: 0100007F:ZZ 0100007F:C350 0A 0 0 0 0 0 1\n",
                               tableText({{1, "0A", "101"}}) + "   1: 0100007F:ZZ 0100007F:C350 0A 0 0 0 0 0 1\n"});
    auto first = sockledger::walkTable("tcp", tree.root(), sockledger::kListenersOnly);
    EXPECT_TRUE(first.ok()) << first.error();
    auto second = sockledger::walkTable("tcp", tree.root(), sockledger::kListenersOnly);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "hexToDec: parsing \"ZZ\": invalid syntax");
}

// netstat prints errors on stdout and exits with status 1, both for a type other than tcp or udp,
// where "TCP" shows case matters, and for a missing table. EXPECT_EXIT runs the block in a child,
// so the redirect is made there; the empty pattern accepts any stderr.
TEST(WalkDeathTest, ReaderErrorsAreReportedOnStdoutWithStatusOne) {
    StdoutCapture out;
    EXPECT_EXIT(
        {
            out.redirect();
            sockledger::netstat("TCP");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(out.text(), "TCP is a invalid type, tcp and udp only!\n");

    ProcTree tree;
    EXPECT_EXIT(
        {
            out.redirect();
            sockledger::netstat("tcp", tree.root(), sockledger::kListenersOnly);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(out.text(), "open " + tree.root() + "/net/tcp: no such file or directory\n");
}

// A socket that this process listens on is among the host's listeners, with
// this process as its holder.
TEST(Walk, FindsThisProcessListeningOnTheHost) {
    // A real listener on loopback: the zeroed address leaves port 0, so bind lets the kernel
    // choose a free port, and getsockname reads it back into address.
    const sockledger::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener) << "socket: errno " << errno;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto listeners = sockledger::walkTable("tcp", sockledger::kProcRoot, sockledger::kListenersOnly);
    ASSERT_TRUE(listeners.ok()) << listeners.error();
    const std::int64_t port = ntohs(address.sin_port);
    auto ours = std::find_if(listeners.value().begin(), listeners.value().end(),
                             [&](const Process& record) { return record.Port == port && record.Ip == "127.0.0.1"; });
    ASSERT_NE(ours, listeners.value().end());
    EXPECT_EQ(ours->Pid, std::to_string(::getpid()));
    const KernelExe expected = kernelExeOfThisProcess();
    EXPECT_EQ(ours->Exe, expected.path) << expected.description;
    // Exe must be the kernel's exe path. Where kernelExeOfThisProcess reports emulation the name
    // is derived from that path, and it is Walk_test otherwise.
    EXPECT_EQ(ours->Name, expected.emulated ? sockledger::getProcessName(expected.path) : "Walk_test")
        << expected.description;
    // Empty because the listeners-only plan looks up no user names.
    EXPECT_EQ(ours->User, "");
}

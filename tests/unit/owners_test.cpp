// The socket owner index over fake proc trees (tables of small ones and
// random large ones checked against a plain model), one that may not be read,
// links whose reads fail, and processes of this host: this one, and one whose
// main thread has ended.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_proc.hpp"
#include "sockledger/exe_name.hpp"
#include "sockledger/owners.hpp"
#include "sockledger/proc_handles.hpp"

// Stands in for the C library's readlinkat in this test program, so that a
// read can fail as the kernel seldom lets it: a fake link whose target is
// "readlink-fails:<errno>" fails with that errno. Every other link reads as
// the kernel has it.
extern "C" ssize_t readlinkat(int dirFd, const char* path, char* buffer, std::size_t size) noexcept {
    constexpr std::string_view kMarker = "readlink-fails:";
    char target[4096];
    const long length = ::syscall(SYS_readlinkat, dirFd, path, target, sizeof target);
    if (length < 0) return -1;
    const std::string_view text(target, static_cast<std::size_t>(length));
    if (text.starts_with(kMarker)) {
        errno = std::atoi(std::string(text.substr(kMarker.size())).c_str());
        return -1;
    }
    const std::size_t copied = std::min(text.size(), size);
    std::memcpy(buffer, target, copied);
    return static_cast<ssize_t>(copied);
}

namespace {

struct Node {
    enum Kind { Directory, File, Link } kind;
    std::string path;
    std::string target;  // of a link
};

Node dir(std::string path) { return {Node::Directory, std::move(path), {}}; }
Node file(std::string path) { return {Node::File, std::move(path), {}}; }
Node link(std::string path, std::string target) { return {Node::Link, std::move(path), std::move(target)}; }
Node socketLink(const std::string& pid, const std::string& fd, const std::string& inode) {
    return link(pid + "/fd/" + fd, "socket:[" + inode + "]");
}

void build(const fake_proc::Tree& tree, const std::vector<Node>& nodes) {
    for (const Node& node : nodes) {
        switch (node.kind) {
        case Node::Directory: tree.directory(node.path); break;
        case Node::File: tree.file(node.path); break;
        case Node::Link: tree.symlink(node.path, node.target); break;
        }
    }
}

// findPid for each of `inodes`, after one index of them all.
std::vector<std::string> pidsOf(const std::vector<std::string>& inodes, const std::string& procRoot) {
    const std::vector<std::string_view> views(inodes.begin(), inodes.end());
    const sockledger::Result<sockledger::OwnerIndex> index = sockledger::findOwners(views, procRoot);
    if (!index.ok()) {
        ADD_FAILURE() << index.error();
        return {};
    }
    std::vector<std::string> pids;
    for (std::string_view inode : views) pids.push_back(sockledger::findPid(index.value(), inode));
    return pids;
}

// The holder, pid and executable, that one index of `inodes` gives each of
// them ("-" and "" for none), or the index's error.
struct Found {
    std::vector<std::pair<std::string, std::string>> holders;
    std::string error;

    bool operator==(const Found&) const = default;
};

Found holdersOf(const std::vector<std::string>& inodes, const std::string& procRoot) {
    const std::vector<std::string_view> views(inodes.begin(), inodes.end());
    const sockledger::Result<sockledger::OwnerIndex> index = sockledger::findOwners(views, procRoot);
    if (!index.ok()) return {{}, index.error()};
    Found found;
    for (std::string_view inode : views) {
        auto holder = index.value().holderOf.find(inode);
        if (holder == index.value().holderOf.end()) {
            found.holders.emplace_back("-", "");
        } else {
            const sockledger::Holder& held = index.value().holders[holder->second];
            found.holders.emplace_back(held.pid, held.exe);
        }
    }
    return found;
}

void PrintTo(const Found& found, std::ostream* out) {
    if (!found.error.empty()) *out << "error \"" << found.error << "\"";
    for (const auto& [pid, exe] : found.holders) *out << " (" << pid << ", \"" << exe << "\")";
}

// A fake tree and what one index of `inodes` finds in it; "<root>" in the
// expected error stands for the tree's root.
struct HolderCase {
    const char* what;
    std::vector<Node> nodes;
    std::vector<std::string> inodes;
    Found expected;
};

void checkHolders(const std::vector<HolderCase>& cases) {
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake_proc::Tree tree;
        build(tree, c.nodes);
        Found expected = c.expected;
        if (const std::size_t at = expected.error.find("<root>"); at != std::string::npos) {
            expected.error.replace(at, 6, tree.root());
        }
        EXPECT_EQ(holdersOf(c.inodes, tree.root()), expected);
    }
}

struct Case {
    const char* what;
    std::vector<Node> nodes;
    std::vector<std::string> inodes;
    std::vector<std::string> pids;  // expected, one per inode
};

const std::vector<Case> kCases = {
    {"process directories run in byte order: 1, 10, 2",
     {socketLink("2", "0", "1234"), socketLink("10", "0", "1234"), socketLink("1", "0", "1234")},
     {"1234"},
     {"2"}},
    {"1000 sorts before 999, so 999 is the last holder",
     {socketLink("999", "4", "1234"), socketLink("1000", "4", "1234")},
     {"1234"},
     {"999"}},
    {"names compare as unsigned bytes",
     {socketLink("1\xE9", "3", "1234"), socketLink("1z", "3", "1234")},
     {"1234"},
     {"1\xE9"}},
    {"a name that starts with a digit is a process, whatever follows",
     {socketLink("5", "3", "1234"), socketLink("5-old", "3", "1234"), socketLink("5x", "3", "1234")},
     {"1234"},
     {"5x"}},
    {"names that do not start with a digit are no processes",
     {socketLink("12", "3", "1234"), socketLink("self", "3", "1234"), socketLink("net", "3", "1234"),
      socketLink("thread-self", "3", "1234"), socketLink(" 9", "3", "1234")},
     {"1234"},
     {"12"}},
    {"only the exact socket link counts",
     {socketLink("300", "3", "1234"), link("4000/fd/3", "pipe:[51234]"), socketLink("4001", "3", "12345"),
      socketLink("4002", "3", "01234"), link("4003/fd/3", "/var/tmp/job1234.log"),
      link("4004/fd/3", "socket:[1234] "), link("4005/fd/3", " socket:[1234]"), link("4006/fd/3", "socket:1234"),
      link("4007/fd/3", "socket:[1234"), link("4008/fd/3", "socket:[1234]]"), link("4009/fd/3", "[1234]"),
      link("4010/fd/3", "anon_inode:[1234]"), link("4011/fd/3", "socket:[1234]\n"),
      link("4012/fd/3", "1234"), link("4013/fd/3", "socket:[1234)"), link("4014/fd/3", "SOCKET:[1234]")},
     {"1234"},
     {"300"}},
    {"a holder after a decoy wins",
     {socketLink("300", "3", "12345"), socketLink("4000", "3", "1234")},
     {"1234"},
     {"4000"}},
    {"two descriptors of one process",
     {socketLink("77", "3", "1234"), socketLink("77", "10", "1234"), socketLink("7", "3", "1234")},
     {"1234"},
     {"77"}},
    {"inode 0 and the empty inode have no owner",
     {socketLink("10", "3", "0"), socketLink("11", "3", "")},
     {"0", ""},
     {"-", "-"}},
    {"several sockets in one scan, each its own last holder",
     {socketLink("100", "3", "1111"), socketLink("100", "4", "2222"), socketLink("200", "3", "2222"),
      socketLink("200", "7", "3333"), socketLink("300", "3", "9999")},
     {"1111", "2222", "3333", "4444", "1111"},
     {"100", "200", "200", "-", "100"}},
    {"a link that fills the buffer of the longest wanted inode is no wanted socket",
     {socketLink("10", "3", "1"), link("20/fd/3", "socket:[1]" + std::string(200, ']')),
      link("21/fd/3", "socket:[12345678901234567890]"), socketLink("30", "3", "123456789")},
     {"1", "123456789"},
     {"10", "30"}},
    {"process entries that are no directories are passed over",
     {socketLink("10", "3", "1234"), file("90"), link("91", "nowhere"), link("92", "92")},
     {"1234"},
     {"10"}},
    {"an fd that is no directory or cannot be opened is passed over",
     {socketLink("10", "3", "1234"), file("20/fd"), link("21/fd", "nowhere"), link("22/fd", "fd"), dir("23")},
     {"1234"},
     {"10"}},
    {"an fd that links to a directory is listed as one",
     {socketLink("10", "3", "1234"), link("20/fd", "../10/fd")},
     {"1234"},
     {"20"}},
    {"descriptor entries that are no links or not numbered do not count",
     {socketLink("10", "3", "1234"), socketLink("20", "x", "1234"), socketLink("20", ".5", "1234"),
      file("20/fd/3"), dir("20/fd/4")},
     {"1234"},
     {"10"}},
    {"a descriptor name that starts with a digit counts, whatever follows",
     {socketLink("10", "3", "1234"), socketLink("20", "7x", "1234")},
     {"1234"},
     {"20"}},
    {"an empty tree has no owners", {}, {"1234", "5678"}, {"-", "-"}},
};

TEST(FindOwners, LastHolderOfEachExactSocketLink) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fake_proc::Tree tree;
        build(tree, c.nodes);
        EXPECT_EQ(pidsOf(c.inodes, tree.root()), c.pids);
    }
}

// A random proc tree in the shape of a busy host: processes of mixed name
// lengths, sockets shared by prefork groups, decoy links, descriptor entries
// that are no links, processes whose descriptors cannot be listed and
// processes whose executable cannot be read.
class RandomHost {
public:
    RandomHost(std::uint32_t seed, bool everySocketHeld) : random_(seed), everySocketHeld_(everySocketHeld) {
        makeProcesses(300);
        makeSockets(60);
        for (Process& process : processes_) addDecoys(process);
    }

    // The table's inode column: every socket once or twice, the inodes that
    // have no owner and, unless every socket is held, some that nobody holds.
    std::vector<std::string> inodes() {
        std::vector<std::string> inodes = sockets_;
        for (int i = 0; i < 8; ++i) inodes.push_back(sockets_[pick(sockets_.size())]);
        for (int i = 0; i < 4 && !everySocketHeld_; ++i) inodes.push_back(std::to_string(900000000 + i));
        inodes.insert(inodes.end(), {"0", "", "0"});
        std::shuffle(inodes.begin(), inodes.end(), random_);
        return inodes;
    }

    void build(const fake_proc::Tree& tree) const {
        for (const Process& process : processes_) {
            const std::string& name = process.name;
            // The sockets of a process whose descriptors cannot be listed
            // stay out of sight.
            if (process.readableExe && process.fd != Fd::ProcessIsFile) tree.symlink(name + "/exe", exeOf(process));
            switch (process.fd) {
            case Fd::Directory: tree.directory(name + "/fd"); break;
            case Fd::File: tree.file(name + "/fd"); continue;
            case Fd::Dangling: tree.symlink(name + "/fd", "../gone/fd"); continue;
            case Fd::ProcessIsFile: tree.file(name); continue;
            }
            for (const auto& [fd, target] : process.links) tree.symlink(name + "/fd/" + fd, target);
            for (const std::string& fd : process.plainEntries) tree.file(name + "/fd/" + fd);
        }
    }

    // Each inode's owner, pid and executable, as a separate search of every
    // link per socket finds it: the last holder in ascending byte order of
    // process names whose executable can be read, or else the last holder.
    std::map<std::string, std::pair<std::string, std::string>> lastHolders(const std::vector<std::string>& inodes) const {
        std::map<std::string, std::pair<std::string, std::string>> owners;
        for (const std::string& inode : inodes) {
            if (inode.empty() || inode == "0") continue;
            const Process* last = nullptr;
            const Process* lastReadable = nullptr;
            for (const Process& process : processes_) {
                if (!counts(process)) continue;
                for (const auto& [fd, target] : process.links) {
                    if (isDigit(fd.front()) && target == "socket:[" + inode + "]") {
                        if (!last || last->name < process.name) last = &process;
                        if (process.readableExe && (!lastReadable || lastReadable->name < process.name)) {
                            lastReadable = &process;
                        }
                    }
                }
            }
            if (const Process* owner = lastReadable ? lastReadable : last) {
                owners[inode] = {owner->name, owner->readableExe ? exeOf(*owner) : ""};
            }
        }
        return owners;
    }

private:
    enum class Fd { Directory, File, Dangling, ProcessIsFile };
    struct Process {
        std::string name;
        Fd fd = Fd::Directory;
        bool readableExe = true;
        std::vector<std::pair<std::string, std::string>> links;  // descriptor name, target
        std::vector<std::string> plainEntries;
    };

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool counts(const Process& process) { return isDigit(process.name.front()) && process.fd == Fd::Directory; }
    static std::string exeOf(const Process& process) { return "/usr/sbin/program-" + process.name; }

    std::size_t pick(std::size_t n) { return random_() % n; }

    std::string number(std::size_t digits) {
        std::string text(1, static_cast<char>('1' + pick(9)));
        while (text.size() < digits) text += static_cast<char>('0' + pick(10));
        return text;
    }

    void makeProcesses(std::size_t count) {
        static const char* const kNotProcesses[] = {"self", "net", "thread-self", "sys", "x12"};
        std::set<std::string> names(std::begin(kNotProcesses), std::end(kNotProcesses));
        while (names.size() < count) {
            std::string name = number(1 + pick(6));
            if (pick(40) == 0) name += "x";
            names.insert(name);
        }
        for (const std::string& name : names) {
            Process process;
            process.name = name;
            const std::size_t kind = pick(100);
            if (kind < 3) process.fd = Fd::File;
            else if (kind < 6) process.fd = Fd::Dangling;
            else if (kind < 8) process.fd = Fd::ProcessIsFile;
            // An exiting child of a prefork server, for one.
            process.readableExe = pick(4) != 0;
            processes_.push_back(std::move(process));
        }
    }

    // Sockets held by one process, or by a prefork group of up to six.
    void makeSockets(std::size_t count) {
        std::set<std::string> inodes;
        while (inodes.size() < count) inodes.insert(number(1 + pick(9)));
        sockets_.assign(inodes.begin(), inodes.end());
        for (const std::string& inode : sockets_) {
            const std::size_t holders = pick(3) == 0 ? 2 + pick(5) : 1;
            bool held = false;
            for (std::size_t i = 0; i < holders || (everySocketHeld_ && !held); ++i) {
                held = addLink(processes_[pick(processes_.size())], "socket:[" + inode + "]") || held;
            }
        }
    }

    // Whether the link can be found: distinct descriptor names, some of
    // which do not start with a digit.
    bool addLink(Process& process, std::string target) {
        const std::string fd = (pick(15) == 0 ? "x" : "") + std::to_string(process.links.size() + 3);
        process.links.emplace_back(fd, std::move(target));
        return counts(process) && isDigit(fd.front());
    }

    void addDecoys(Process& process) {
        for (std::size_t i = pick(6); i > 0; --i) {
            const std::string& inode = sockets_[pick(sockets_.size())];
            const std::string decoys[] = {"pipe:[" + inode + "]", "socket:[" + inode + std::to_string(pick(10)) + "]",
                                          "/var/tmp/job" + inode + ".log", "socket:[0]", "anon_inode:[eventpoll]",
                                          "socket:[" + inode + "] ", "/dev/null"};
            addLink(process, decoys[pick(std::size(decoys))]);
        }
        if (pick(10) == 0) process.plainEntries.push_back(std::to_string(200 + pick(50)));
    }

    std::mt19937 random_;
    bool everySocketHeld_;
    std::vector<Process> processes_;
    std::vector<std::string> sockets_;
};

// Whole hosts against a separate search per socket, on trees where every
// socket has an owner that can be found and on trees where some have none.
TEST(FindOwners, RandomHostsGiveTheLastReadableHolderOfEachSocket) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const bool everySocketHeld = seed % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + (everySocketHeld ? ", every socket held" : ""));
        RandomHost host(seed, everySocketHeld);
        fake_proc::Tree tree;
        host.build(tree);
        const std::vector<std::string> inodes = host.inodes();
        const std::vector<std::string_view> views(inodes.begin(), inodes.end());

        const sockledger::Result<sockledger::OwnerIndex> index = sockledger::findOwners(views, tree.root());
        ASSERT_TRUE(index.ok()) << index.error();
        std::map<std::string, std::pair<std::string, std::string>> found;
        for (const auto& [inode, holder] : index.value().holderOf) {
            found[std::string(inode)] = {index.value().holders[holder].pid, index.value().holders[holder].exe};
        }
        EXPECT_EQ(found, host.lastHolders(inodes));
    }
}

// Each holder comes with its executable path, read from the holding
// process's own directory; one without a readable link has an empty path.
TEST(FindOwners, HoldersComeWithTheirExecutables) {
    fake_proc::Tree tree;
    build(tree, {socketLink("10", "3", "1234"), link("10/exe", "/usr/sbin/first"), socketLink("20", "3", "1234"),
                 link("20/exe", "/usr/sbin/last (deleted)"), socketLink("30", "3", "5678"), link("40/exe", "/bin/x")});
    const std::vector<std::string_view> inodes = {"1234", "5678"};
    const sockledger::Result<sockledger::OwnerIndex> index = sockledger::findOwners(inodes, tree.root());
    ASSERT_TRUE(index.ok()) << index.error();
    std::map<std::string, std::pair<std::string, std::string>> found;
    for (const auto& [inode, holder] : index.value().holderOf) {
        found[std::string(inode)] = {index.value().holders[holder].pid, index.value().holders[holder].exe};
    }
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"1234", {"20", "/usr/sbin/last (deleted)"}},
        {"5678", {"30", ""}},
    };
    EXPECT_EQ(found, expected);
}

// An exiting process gives up its memory, and with it its executable link,
// before its descriptors: a child of a prefork server that is ending must not
// blank the name of the parent that lives on.
TEST(FindOwners, ReadableExecutableIsNeverReplacedByAnUnreadableOne) {
    const Node parent = link("100/exe", "/usr/sbin/php-fpm");
    checkHolders({
        {"a child without an exe link after its parent",
         {socketLink("100", "3", "1234"), parent, socketLink("200", "3", "1234")},
         {"1234"},
         {{{"100", "/usr/sbin/php-fpm"}}, ""}},
        {"a child whose exe link cannot be read",
         {socketLink("100", "3", "1234"), parent, socketLink("200", "3", "1234"), dir("200/exe")},
         {"1234"},
         {{{"100", "/usr/sbin/php-fpm"}}, ""}},
        {"with no readable holder the last one stays",
         {socketLink("100", "3", "1234"), socketLink("200", "3", "1234")},
         {"1234"},
         {{{"200", ""}}, ""}},
        {"a later readable holder still replaces an earlier readable one",
         {socketLink("100", "3", "1234"), parent, socketLink("200", "3", "1234"), link("200/exe", "/usr/sbin/child")},
         {"1234"},
         {{{"200", "/usr/sbin/child"}}, ""}},
        {"a readable holder replaces an unreadable one before it, and outlasts one after it",
         {socketLink("100", "3", "1234"), socketLink("200", "3", "1234"), link("200/exe", "/usr/sbin/nginx"),
          socketLink("300", "3", "1234")},
         {"1234"},
         {{{"200", "/usr/sbin/nginx"}}, ""}},
        {"each socket on its own: the unreadable child keeps the one only it holds",
         {socketLink("100", "3", "1111"), socketLink("100", "4", "2222"), parent, socketLink("200", "3", "2222"),
          socketLink("200", "4", "3333")},
         {"1111", "2222", "3333"},
         {{{"100", "/usr/sbin/php-fpm"}, {"100", "/usr/sbin/php-fpm"}, {"200", ""}}, ""}},
    });
}

// A process whose main thread has ended lists no descriptors and reads no
// executable of its own; the threads that go on hold its table.
TEST(FindOwners, ThreadsHoldTheSocketsOfAnEndedMainThread) {
    const std::vector<Node> endedMain = {dir("100/fd"), dir("100/task/100/fd"), socketLink("100/task/101", "3", "1234"),
                                         link("100/task/101/exe", "/usr/sbin/worker")};
    auto with = [&endedMain](std::vector<Node> more) {
        more.insert(more.begin(), endedMain.begin(), endedMain.end());
        return more;
    };
    checkHolders({
        {"the one other thread's table and executable", endedMain, {"1234"}, {{{"100", "/usr/sbin/worker"}}, ""}},
        {"a thread whose executable cannot be read",
         {dir("100/fd"), dir("100/task/100"), socketLink("100/task/101", "3", "1234")},
         {"1234"},
         {{{"100", ""}}, ""}},
        {"a main thread that runs has the process's table, empty as it is",
         with({link("100/exe", "/usr/sbin/main")}),
         {"1234"},
         {{{"-", ""}}, ""}},
        {"a process that lists descriptors of its own is not looked into further",
         with({link("100/fd/0", "/dev/null")}),
         {"1234"},
         {{{"-", ""}}, ""}},
        {"nor one whose descriptors cannot be listed",
         {file("100/fd"), dir("100/task/100"), socketLink("100/task/101", "3", "1234")},
         {"1234"},
         {{{"-", ""}}, ""}},
        {"threads whose tables cannot be compared are left alone",
         {dir("100/fd"), dir("100/task/100"), socketLink("100/task/999999990", "3", "1234"),
          socketLink("100/task/999999991", "3", "1234")},
         {"1234"},
         {{{"-", ""}}, ""}},
        {"task entries that do not start with a digit are no threads", with({socketLink("100/task/x7", "3", "1234")}),
         {"1234"},
         {{{"100", "/usr/sbin/worker"}}, ""}},
        {"a later process still replaces a holder found through a thread",
         with({socketLink("200", "3", "1234"), link("200/exe", "/usr/sbin/later")}),
         {"1234"},
         {{{"200", "/usr/sbin/later"}}, ""}},
    });
}

// The table that most threads share is the process's; a thread that took a
// table of its own is outnumbered. With no majority there is no telling.
TEST(ThreadOfProcessTable, TheTableThatMostThreadsShare) {
    struct TableCase {
        std::string tables;  // a letter per thread, one letter per table; "?" cannot be compared
        std::optional<std::size_t> expected;
    };
    const TableCase cases[] = {
        {"", std::nullopt},     {"A", 0},   {"?", 0},     {"AA", 0},           {"AAB", 0},
        {"BAA", 1},             {"ABAB", std::nullopt}, {"AB", std::nullopt}, {"ABBCC", std::nullopt},
        {"ABCBB", 1},           {"A?", std::nullopt},   {"AAA?", std::nullopt},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.tables);
        const auto sameTable = [&c](std::size_t first, std::size_t second) -> std::optional<bool> {
            if (c.tables[first] == '?' || c.tables[second] == '?') return std::nullopt;
            return c.tables[first] == c.tables[second];
        };
        EXPECT_EQ(sockledger::threadOfProcessTable(c.tables.size(), sameTable), c.expected);
    }
}

std::string inodeOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return "fstat failed";
    return std::to_string(status.st_ino);
}

// The child of ThreadsOfAProcessOnTheHost: its main thread ends, two threads
// go on with the process's table and one takes a table of its own first,
// holding a socket there. Once the main thread's descriptors are gone, the
// inodes of the shared and the private socket go down `ready`.
[[noreturn]] void runThreadsWithoutMain(int ready) {
    static int readyFd = ready;
    static std::string leader = std::to_string(::getpid());
    static std::string sharedInode = inodeOf(::socket(AF_INET, SOCK_STREAM, 0));
    static std::string privateInode;
    static std::atomic<bool> privateReady = false;
    pthread_t thread;
    // Made first, so that it is the first thread listed after the main one.
    ::pthread_create(&thread, nullptr, [](void*) -> void* {
        if (::unshare(CLONE_FILES) == 0) privateInode = inodeOf(::socket(AF_INET, SOCK_STREAM, 0));
        privateReady = true;
        for (;;) ::pause();
    }, nullptr);
    ::pthread_create(&thread, nullptr, [](void*) -> void* { for (;;) ::pause(); }, nullptr);
    ::pthread_create(&thread, nullptr, [](void*) -> void* {
        while (!privateReady) ::sched_yield();
        const std::string mainDescriptors = "/proc/" + leader + "/fd";
        for (bool listed = true; listed; ::sched_yield()) {
            DIR* directory = ::opendir(mainDescriptors.c_str());
            listed = false;
            while (const dirent* entry = directory ? ::readdir(directory) : nullptr) listed |= entry->d_name[0] != '.';
            if (directory) ::closedir(directory);
        }
        const std::string line = sharedInode + " " + privateInode + "\n";
        if (::write(readyFd, line.data(), line.size()) < 0) std::_Exit(2);
        for (;;) ::pause();
    }, nullptr);
    // The main thread ends alone, as pthread_exit would end it; pthread_exit
    // itself would unwind into the test framework, which catches that.
    ::syscall(SYS_exit, 0);
    std::_Exit(3);
}

TEST(FindOwners, ThreadsOfAProcessOnTheHostWhoseMainThreadEnded) {
    const std::string self = std::to_string(::getpid());
    if (!sockledger::shareDescriptorTable(self, self)) GTEST_SKIP() << "kcmp cannot compare descriptor tables here";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        runThreadsWithoutMain(ready[1]);
    }
    ::close(ready[1]);
    std::string line;
    char byte;
    while (::read(ready[0], &byte, 1) == 1 && byte != '\n') line += byte;
    ::close(ready[0]);
    const std::size_t blank = line.find(' ');
    const std::vector<std::string> inodes = {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)};
    const Found found = holdersOf(inodes, std::string(sockledger::kProcRoot));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_FALSE(inodes[1].empty()) << "the child sent \"" << line << "\"";
    // The same program as this one, read through the same kind of link.
    const sockledger::UniqueFd directory(::open(("/proc/" + self).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string exe = sockledger::getProcessExe(directory.get()).text;
    ASSERT_NE(exe, "");
    const Found expected = {{{std::to_string(child), exe}, {"-", ""}}, ""};
    EXPECT_EQ(found, expected) << "shared socket " << inodes[0] << ", private socket " << inodes[1];
}

// A link that cannot be read for want of memory is a shortage like a
// directory that cannot be opened for want of descriptors; any other failure
// means the descriptor or the process has gone.
TEST(FindOwners, ShortageReadingALinkIsAnError) {
    const Node main = link("10/exe", "/usr/sbin/main");
    const std::vector<Node> endedMain = {dir("100/fd"), dir("100/task/100"), socketLink("100/task/101", "3", "1234"),
                                         link("100/task/101/exe", "/usr/sbin/worker")};
    auto with = [](std::vector<Node> nodes, Node more) {
        nodes.push_back(std::move(more));
        return nodes;
    };
    checkHolders({
        {"a descriptor link without memory",
         {socketLink("5", "3", "1234"), link("10/fd/3", "readlink-fails:12")},
         {"1234"},
         {{}, "read <root>/10/fd/3: cannot allocate memory"}},
        {"a descriptor link that is gone or may not be read",
         {socketLink("5", "3", "1234"), link("10/fd/3", "readlink-fails:2"), link("10/fd/4", "readlink-fails:13")},
         {"1234"},
         {{{"5", ""}}, ""}},
        {"an executable link without memory",
         {socketLink("10", "3", "1234"), link("10/exe", "readlink-fails:12")},
         {"1234"},
         {{}, "read <root>/10/exe: cannot allocate memory"}},
        {"an executable link that may not be read",
         {socketLink("10", "3", "1234"), main, socketLink("20", "3", "1234"), link("20/exe", "readlink-fails:13")},
         {"1234"},
         {{{"10", "/usr/sbin/main"}}, ""}},
        {"a thread's descriptor link without memory",
         {dir("100/fd"), dir("100/task/100"), link("100/task/101/fd/3", "readlink-fails:12")},
         {"1234"},
         {{}, "read <root>/100/task/101/fd/3: cannot allocate memory"}},
        {"a thread's executable link without memory",
         {dir("100/fd"), dir("100/task/100"), socketLink("100/task/101", "3", "1234"),
          link("100/task/101/exe", "readlink-fails:12")},
         {"1234"},
         {{}, "read <root>/100/task/101/exe: cannot allocate memory"}},
        {"the main thread's executable link without memory",
         with(endedMain, link("100/exe", "readlink-fails:12")),
         {"1234"},
         {{}, "read <root>/100/exe: cannot allocate memory"}},
    });
}

// The descriptor limit under which exactly `spare` more descriptors can be
// opened: the number of the free descriptor after that many.
rlim_t limitLeaving(rlim_t spare) {
    int fd = 0;
    for (rlim_t free = 0;; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && free++ == spare) break;
    }
    return static_cast<rlim_t>(fd);
}

// Running short of descriptors is an error that names the directory, not a
// host on which nobody holds anything. Each child lowers its limit so that
// the open after `spare` more fails.
TEST(FindOwnersDeathTest, RunningOutOfDescriptorsNamesTheDirectory) {
    fake_proc::Tree tree;
    build(tree, {socketLink("10", "3", "1234")});
    struct Shortage {
        rlim_t spare;
        std::string message;
    };
    const Shortage cases[] = {
        {0, "open " + tree.root() + ": too many open files"},
        {1, "open " + tree.root() + "/10: too many open files"},
        {2, "open " + tree.root() + "/10/fd: too many open files"},
    };
    for (const Shortage& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EXIT(
            {
                rlimit limit{};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = limitLeaving(c.spare);
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
                const std::vector<std::string_view> inodes = {"1234"};
                const auto index = sockledger::findOwners(inodes, tree.root());
                const std::string got = index.ok() ? "no error" : index.error();
                std::fprintf(stderr, "%s\n", got.c_str());
                std::_Exit(got == c.message ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// Without its proc root the scan would find no owner at all and pass for a
// host where nobody holds a socket.
TEST(FindOwners, ProcRootThatCannotBeOpenedIsAnError) {
    fake_proc::Tree tree;
    build(tree, {socketLink("10", "3", "1234"), file("plain")});
    struct RootCase {
        std::string root;
        std::string error;
    };
    const RootCase cases[] = {
        {tree.root() + "/missing", "open " + tree.root() + "/missing: no such file or directory"},
        {tree.root() + "/plain", "open " + tree.root() + "/plain: not a directory"},
        // Cut at the zero byte this would name the tree.
        {tree.root() + std::string("\0/x", 3), "open " + tree.root() + std::string("\0/x", 3) + ": invalid argument"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(holdersOf({"1234"}, c.root).error, c.error);
        EXPECT_EQ(holdersOf({"0"}, c.root), (Found{{{"-", ""}}, ""})) << "with nothing to look for, nothing is opened";
    }
}

// Descriptor directories of other users' processes refuse to open. Root is
// let in everywhere, so the child that searches drops to "nobody" first.
TEST(FindOwnersDeathTest, DirectoriesThatMayNotBeOpenedArePassedOver) {
    fake_proc::Tree tree;
    build(tree, {socketLink("10", "3", "1234"), socketLink("20", "3", "1234"), socketLink("30", "3", "1234")});
    tree.chmod("", 0755);
    tree.chmod("20/fd", 0);
    tree.chmod("30", 0);
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
            const std::string pid = pidsOf({"1234"}, tree.root()).front();
            std::fprintf(stderr, "owner %s\n", pid.c_str());
            std::_Exit(pid == "10" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "owner 10");
}

TEST(FindOwners, FindsThisProcessOnTheHost) {
    const sockledger::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(socket) << "socket: errno " << errno;
    struct stat status {};
    ASSERT_EQ(::fstat(socket.get(), &status), 0) << "fstat: errno " << errno;
    const std::string inode = std::to_string(status.st_ino);
    EXPECT_EQ(pidsOf({inode}, std::string(sockledger::kProcRoot)),
              std::vector<std::string>{std::to_string(::getpid())});
}

}  // namespace

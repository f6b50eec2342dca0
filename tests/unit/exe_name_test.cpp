// The executable path read from fake proc trees and the host, and the
// display name made of its last element.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "fake_proc.hpp"
#include "kernel_exe.hpp"
#include "sockledger/exe_name.hpp"
#include "sockledger/proc_handles.hpp"

namespace {

// A target of exactly `length` bytes made of nested folder names; it need not
// exist for a link to hold it.
std::string nestedPath(std::size_t length) {
    std::string path;
    for (int level = 0; path.size() < length; ++level) path += "/level-" + std::to_string(level);
    path.resize(length);
    return path;
}

// getProcessExe of the process directory `pid` below `root`, opened for it.
sockledger::LinkTarget<std::string> exeOf(const std::string& root, const std::string& pid) {
    const sockledger::UniqueFd directory(::open((root + "/" + pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(directory) << "open " << root << "/" << pid;
    return sockledger::getProcessExe(directory.get());
}

// The target, or the errno that tells a caller a shortage from a process
// that cannot be read.
TEST(GetProcessExe, WholeTargetOrTheErrorOfTheRead) {
    struct Case {
        std::string what;
        std::string pid;
        std::string expected;
        int error = 0;
    };
    fake_proc::Tree tree;
    tree.symlink("812/exe", "/usr/sbin/sshd");
    tree.symlink("813/exe", "/usr/sbin/sshd (deleted)");
    tree.symlink("814/exe", "relative/a b\n\t\xFF\xC0 ");
    tree.directory("815/fd");
    tree.file("816/exe", "/usr/bin/cat");
    tree.directory("817/exe");
    std::vector<Case> cases = {
        {"plain path", "812", "/usr/sbin/sshd"},
        {"a deleted program keeps the kernel's suffix", "813", "/usr/sbin/sshd (deleted)"},
        {"bytes come back unchanged", "814", "relative/a b\n\t\xFF\xC0 "},
        {"process without exe link", "815", "", ENOENT},
        {"exe that is a plain file", "816", "", EINVAL},
        {"exe that is a folder", "817", "", EINVAL},
    };
    const std::size_t lengths[] = {1, 255, 256, 257, 511, 512, 513, 1000, 4095};
    for (std::size_t length : lengths) {
        const std::string pid = std::to_string(2000 + length);
        tree.symlink(pid + "/exe", nestedPath(length));
        cases.push_back({"target of " + std::to_string(length) + " bytes", pid, nestedPath(length)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sockledger::LinkTarget<std::string> exe = exeOf(tree.root(), c.pid);
        EXPECT_EQ(exe.text, c.expected);
        EXPECT_EQ(exe.error, c.error);
    }
    const sockledger::LinkTarget<std::string> none = sockledger::getProcessExe(-1);
    EXPECT_EQ(none.text, "") << "no directory";
    EXPECT_EQ(none.error, EBADF) << "no directory";
}

TEST(GetProcessExe, ThisProcessOnTheHost) {
    const KernelExe expected = kernelExeOfThisProcess();
    EXPECT_EQ(exeOf("/proc", std::to_string(::getpid())).text, expected.path) << expected.description;
}

// A directory held open across the end of its process reads no executable,
// though a process of the same pid may have started since.
TEST(GetProcessExe, ProcessThatHasEndedReadsNothing) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string pid = std::to_string(child);
    const sockledger::UniqueFd directory(::open(("/proc/" + pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory);
    EXPECT_NE(sockledger::getProcessExe(directory.get()).text, "") << "while it runs";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const sockledger::LinkTarget<std::string> ended = sockledger::getProcessExe(directory.get());
    EXPECT_EQ(ended.text, "");
    EXPECT_EQ(ended.error, ESRCH);
}

TEST(GetProcessName, LastElementTitleCased) {
    struct Case {
        std::string exe;
        std::string expected;
    };
    const Case cases[] = {
        {"/usr/sbin/sshd", "Sshd"},
        {"sshd", "Sshd"},
        {"", ""},
        {"/usr/bin/", ""},
        {"/", ""},
        {"a/b/c", "C"},
        {"//usr//bin//x-www-browser", "X-Www-Browser"},
        {"/usr/sbin/sshd (deleted)", "Sshd (Deleted)"},
        {"/opt/my_app", "My_app"},
        {"/opt/a\\b", "A\\B"},
        {"/opt/\xC3\xA9lan", "\xC3\x89lan"},
        {"/opt/\xFF/abc", "Abc"},
        {"/usr/bin/\xFF" "abc", "\xFF" "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(sockledger::getProcessName(c.exe), c.expected);
    }
}

}  // namespace

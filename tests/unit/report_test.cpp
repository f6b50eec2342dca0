// Writing in full (through a non-blocking pipe, to a reader that has gone,
// to descriptors that refuse), the wording of error numbers, and the fatal
// report that uses both.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "sockledger/report.hpp"

namespace {

// A pipe whose ends close with the fixture.
class Pipe : public ::testing::Test {
protected:
    // The ends start at -1, so TearDown after a failed pipe() closes nothing.
    void SetUp() override { ASSERT_EQ(::pipe(ends_), 0); }
    void TearDown() override {
        for (int& fd : ends_) closeEnd(fd);
    }
    // Resetting to -1 lets a test close an end early without TearDown closing that number again,
    // which could by then belong to another descriptor.
    static void closeEnd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int& readEnd() { return ends_[0]; }
    int& writeEnd() { return ends_[1]; }

private:
    int ends_[2] = {-1, -1};
};

TEST_F(Pipe, WritesEverythingThroughANonBlockingPipeInPieces) {
    // On a non-blocking write end, writes fail with EAGAIN once the pipe buffer is full, so a
    // result of 0 from writeAll means it waited and kept going rather than giving up.
    ASSERT_EQ(::fcntl(writeEnd(), F_SETFL, O_NONBLOCK), 0);
    std::string document;
    // At least a million bytes, far more than a pipe holds at once, so writeAll has to write in
    // several pieces.
    for (int i = 0; document.size() < 1'000'000; ++i) document += std::to_string(i) + '\n';
    std::string received;
    // Without a concurrent reader the full pipe would never drain; the loop ends only when read
    // returns 0, after the write end is closed.
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(readEnd(), buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    EXPECT_EQ(sockledger::writeAll(writeEnd(), document), 0);
    // Closing before join gives the reader end-of-file; joining first would hang.
    closeEnd(writeEnd());
    reader.join();
    EXPECT_EQ(received, document);
}

TEST_F(Pipe, ReaderGoneIsBrokenPipe) {
    // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE instead of ending
    // the test process; the old handler is put back afterwards.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    closeEnd(readEnd());
    EXPECT_EQ(sockledger::writeAll(writeEnd(), "{}\n"), EPIPE);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(sockledger::errnoDescription(EPIPE), "broken pipe");
}

TEST(WriteAll, FailuresNameTheError) {
    // Every write to /dev/full fails with ENOSPC.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(sockledger::writeAll(full, "x"), ENOSPC);
    ::close(full);
    EXPECT_EQ(sockledger::errnoDescription(ENOSPC), "no space left on device");

    const int readOnly = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    // A descriptor opened only for reading refuses writes with EBADF.
    EXPECT_EQ(sockledger::writeAll(readOnly, "x"), EBADF);
    ::close(readOnly);
    EXPECT_EQ(sockledger::errnoDescription(EBADF), "bad file descriptor");

    // An invalid descriptor still gives 0 for empty data, so writeAll makes no write call when
    // there is nothing to write.
    EXPECT_EQ(sockledger::writeAll(-1, ""), 0) << "nothing to write is no write";
}

// The fatal report waits on a standard output that is non-blocking and full
// until its reader drains it, rather than dropping the message.
TEST_F(Pipe, FatalReportWaitsOnAFullNonBlockingStandardOutput) {
    ASSERT_EQ(::fcntl(writeEnd(), F_SETFL, O_NONBLOCK), 0);
    std::string filler(4096, 'x');
    std::size_t buffered = 0;
    // Filling until write fails, and then checking for EAGAIN, makes sure the pipe stopped because
    // it was full; buffered counts the filler ahead of the report.
    for (ssize_t n; (n = ::write(writeEnd(), filler.data(), filler.size())) > 0;) buffered += static_cast<std::size_t>(n);
    ASSERT_EQ(errno, EAGAIN);

    // The child points its standard output at the full pipe and calls fatalReport; the test
    // expects it to exit with status 1.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(writeEnd(), STDOUT_FILENO);
        sockledger::fatalReport("hexToDec: parsing \"ZZ\": invalid syntax");
    }
    // The parent drops its copy of the write end so that reads reach end-of-file once the child
    // ends; the sleep keeps the pipe full for a while before draining begins.
    closeEnd(writeEnd());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd(), buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    // Skipping the filler leaves only the report, which fatalReport ends with a newline.
    EXPECT_EQ(received.substr(buffered), "hexToDec: parsing \"ZZ\": invalid syntax\n");
}

TEST(ErrnoDescription, LowersTheLibraryWordingOrNamesTheNumber) {
    struct Case {
        int errnum;
        std::string description;
    };
    // Known numbers give the library wording in lower case; 0, unknown and negative numbers are
    // expected as "errno" followed by the number.
    const Case cases[] = {
        {ENOENT, "no such file or directory"}, {EACCES, "permission denied"}, {EISDIR, "is a directory"},
        {EINTR, "interrupted system call"},    {EMFILE, "too many open files"}, {EFBIG, "file too large"},
        {0, "errno 0"},                        {9999, "errno 9999"},          {-3, "errno -3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(sockledger::errnoDescription(c.errnum), c.description);
    }
}

}  // namespace

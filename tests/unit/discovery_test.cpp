// The discovery document: which records become rows, the exact bytes of the
// JSON text, its write and the fatal logger's line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "discovery.hpp"

namespace {

using namespace std::string_literals;

// Fixes every field but state, name and port, so rows differ only in what discover looks at.
sockledger::Process record(std::string state, std::string name, std::int64_t port) {
    sockledger::Process p;
    p.User = "root";
    p.Name = std::move(name);
    p.Pid = "1";
    p.State = std::move(state);
    p.Ip = "0.0.0.0";
    p.Port = port;
    p.ForeignIp = "0.0.0.0";
    return p;
}

// Only a state equal to "LISTEN" byte for byte makes a row, so lower case and surrounding spaces
// drop out. Empty names and identical rows stay, in input order.
TEST(Discover, KeepsExactlyListenInTableOrderWithDuplicates) {
    const std::vector<sockledger::Process> records = {
        record("LISTEN", "Sshd", 22),
        record("ESTABLISHED", "Sshd", 22),
        record("listen", "Lower", 1),
        record(" LISTEN", "Leading", 2),
        record("LISTEN ", "Trailing", 3),
        record("", "Unknown", 4),
        record("LISTEN", "", 25),
        record("LISTEN", "Nginx", 80),
        record("LISTEN", "Nginx", 80),
        record("TIME_WAIT", "Nginx", 80),
        record("LISTEN", "Redis-server", 6379),
    };
    const portroster::ZabbixData expected{{
        {"Sshd", 22},
        {"", 25},
        {"Nginx", 80},
        {"Nginx", 80},
        {"Redis-server", 6379},
    }};
    EXPECT_EQ(portroster::discover(records), expected);
}

// Both an empty list and a list without LISTEN give an empty Data, not an error.
TEST(Discover, NoListenerGivesNoRows) {
    EXPECT_TRUE(portroster::discover({}).Data.empty());
    EXPECT_TRUE(portroster::discover({record("CLOSE_WAIT", "A", 1), record("", "B", 2)}).Data.empty());
}

TEST(Encode, WholeDocuments) {
    struct Case {
        const char* what;
        std::vector<portroster::Process> rows;
        std::string expected;
    };
    const Case cases[] = {
        {"no rows", {}, "{\n    \"data\": []\n}\n"},
        {"one row", {{"Sshd", 22}}, R"({
    "data": [
        {
            "{#PROCNAME}": "Sshd",
            "{#PORT}": 22
        }
    ]
}
)"},
        {"two rows, no owner found, ports 0 and 65535", {{"", 0}, {"Zabbix_agentd", 65535}}, R"({
    "data": [
        {
            "{#PROCNAME}": "",
            "{#PORT}": 0
        },
        {
            "{#PROCNAME}": "Zabbix_agentd",
            "{#PORT}": 65535
        }
    ]
}
)"},
        {"identical rows kept", {{"Nginx", 80}, {"Nginx", 80}}, R"({
    "data": [
        {
            "{#PROCNAME}": "Nginx",
            "{#PORT}": 80
        },
        {
            "{#PROCNAME}": "Nginx",
            "{#PORT}": 80
        }
    ]
}
)"},
        {"escapes", {{"a\"b\\c<d>e&f\tg\nh\ri\x1b" "j\x7f/k,l:m{n}", 1}}, R"({
    "data": [
        {
            "{#PROCNAME}": "a\"b\\c\u003cd\u003ee\u0026f\tg\nh\ri\u001bj)" "\x7f" R"(/k,l:m{n}",
            "{#PORT}": 1
        }
    ]
}
)"},
        {"UTF-8 kept, invalid bytes replaced one by one",
         {{"\xc3\xa9|\xe9|\xe2\x82z|\xe2\x80\xa8|\xef\xbf\xbd|\xc0\xaf|\xed\xa0\x80|\xf8|\0|"s, 2}},
         "{\n    \"data\": [\n        {\n            \"{#PROCNAME}\": "
         "\"\xc3\xa9|\\ufffd|\\ufffd\\ufffdz|\\u2028|\xef\xbf\xbd|\\ufffd\\ufffd|\\ufffd\\ufffd\\ufffd|"
         "\\ufffd|\\u0000|\",\n            \"{#PORT}\": 2\n        }\n    ]\n}\n"},
        {"ports beyond the kernel's range", {{"X", -1}, {"Y", INT64_MAX}}, R"({
    "data": [
        {
            "{#PROCNAME}": "X",
            "{#PORT}": -1
        },
        {
            "{#PROCNAME}": "Y",
            "{#PORT}": 9223372036854775807
        }
    ]
}
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(portroster::encode(portroster::ZabbixData{c.rows}), c.expected);
    }
}

// The fields are zero-padded to "yyyy/mm/dd hh:mm:ss". A year wider than four digits prints in
// full, and second 60 is accepted. A line feed is added only when the message does not already end
// in one, so "two\n\n" keeps both.
TEST(LogLine, DateTimeBlankMessageOneLineFeed) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {2024, 3, 7, 9, 5, 2, "write standard output: broken pipe",
         "2024/03/07 09:05:02 write standard output: broken pipe\n"},
        {1999, 12, 31, 23, 59, 60, "already ended\n", "1999/12/31 23:59:60 already ended\n"},
        {2000, 1, 1, 0, 0, 0, "", "2000/01/01 00:00:00 \n"},
        {987, 10, 10, 10, 10, 10, "two\n\n", "0987/10/10 10:10:10 two\n\n"},
        {12345, 6, 15, 12, 30, 45, "long year", "12345/06/15 12:30:45 long year\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // std::tm counts years from 1900 and months from zero, hence the offsets.
        std::tm when{};
        when.tm_year = c.year - 1900;
        when.tm_mon = c.month - 1;
        when.tm_mday = c.day;
        when.tm_hour = c.hour;
        when.tm_min = c.minute;
        when.tm_sec = c.second;
        EXPECT_EQ(portroster::logLine(when, c.message), c.expected);
    }
    // The widest stamp there is.
    std::tm least{};
    // With every field at INT_MIN, the year prints as INT_MIN + 1900 = -2147481748 and the month
    // as INT_MIN + 1. This is the widest text the stamp can take.
    least.tm_year = least.tm_mon = least.tm_mday = least.tm_hour = least.tm_min = least.tm_sec = INT_MIN;
    EXPECT_EQ(portroster::logLine(least, "m"),
              "-2147481748/-2147483647/-2147483648 -2147483648:-2147483648:-2147483648 m\n");
}

// The fatal logger's stamp as an extended regular expression.
constexpr const char* kStamp = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// EXPECT_EXIT runs the call in a child process and matches its standard error against the regular
// expression.
TEST(FatalLogger, OneStampedLineOnStandardErrorThenStatusOne) {
    EXPECT_EXIT(portroster::fatal("write standard output: no space left on device"),
                ::testing::ExitedWithCode(1), std::string(kStamp) + "write standard output: no space left on device\n$");
    // Cut to its buffer, a long message still makes one line.
    EXPECT_EXIT(portroster::fatal(std::string(2000, 'x')), ::testing::ExitedWithCode(1),
                std::string(kStamp) + "x{400,500}\n$");
}

// AddressSanitizer's operator new reports a failed allocation itself and
// never calls the new-handler.
#if !defined(__SANITIZE_ADDRESS__)
TEST(FatalLogger, AllocationThatFindsNoMemoryEndsWithTheOutOfMemoryLine) {
    // Beyond PTRDIFF_MAX: malloc refuses it on any host.
    static volatile std::size_t tooMuch = SIZE_MAX - 4096;
    // The child exits with 2 or 3 only if the allocation returns. The expected status 1 and "out
    // of memory" line require the failed allocation to end the process through the fatal report.
    // volatile keeps the size from being known at compile time.
    EXPECT_EXIT(
        {
            portroster::reportOutOfMemory();
            void* volatile kept = ::operator new(tooMuch);
            ::_exit(kept == nullptr ? 2 : 3);
        },
        ::testing::ExitedWithCode(1), std::string(kStamp) + "out of memory\n$");
}
#endif

// A scratch file of `contents`, removed at the end of the test.
class ScratchFile {
public:
    // mkstemp replaces the XXXXXX in path_ in place, so path_ holds the real name afterwards.
    explicit ScratchFile(const std::string& contents) : path_(::testing::TempDir() + "write_document_XXXXXX") {
        const int fd = ::mkstemp(path_.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(path_.c_str()); }
    // Copying is deleted so that two objects never unlink the same path.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Reads until read returns 0 or an error; the open descriptor is not checked.
    std::string contents() const {
        std::string text;
        const int fd = ::open(path_.c_str(), O_RDONLY);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    }

private:
    std::string path_;
};

// A file-size limit of `bytes` while it lives, with SIGXFSZ ignored as the
// program ignores it.
class FileSizeLimit {
public:
    // Lowers only the soft limit and keeps the hard one. With SIGXFSZ ignored, a write past the
    // limit fails with EFBIG instead of ending the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        const rlimit limit{bytes, saved_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        savedAction_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // Puts back both the saved limit and the saved signal action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedAction_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedAction_)(int) = SIG_DFL;
};

// A failed write must leave the file's size and the descriptor's offset as they were, and it
// returns the errno. For example, at offset 500 in a 300-byte file, no hole may remain. At offset
// 100, the 200 overwritten bytes stay changed but the size stays 300.
TEST(WriteDocument, FailedWriteLeavesARegularFileAsItWas) {
    const std::string earlier(300, 'e');
    const std::string document(3000, 'd');
    struct Case {
        const char* what;
        std::string before;
        int flags;
        off_t offset;
        rlim_t limit;
        int error;
        std::string after;
        off_t offsetAfter;
    };
    const Case cases[] = {
        {"written in full after earlier bytes", earlier, O_WRONLY, 300, RLIM_INFINITY, 0, earlier + document, 3300},
        {"fresh file past the limit", "", O_WRONLY | O_TRUNC, 0, 1000, EFBIG, "", 0},
        {"appended, offset at the start", earlier, O_WRONLY | O_APPEND, 0, 1000, EFBIG, earlier, 0},
        {"appended, offset at the end", earlier, O_WRONLY | O_APPEND, 300, 1000, EFBIG, earlier, 300},
        {"appended to a file at the limit", std::string(1000, 'e'), O_WRONLY | O_APPEND, 0, 1000, EFBIG,
         std::string(1000, 'e'), 0},
        {"read-write past the end leaves no hole", earlier, O_RDWR, 500, 1000, EFBIG, earlier, 500},
        {"read-write in front of the end keeps the size, not the overwritten bytes", earlier, O_RDWR, 100, 1000,
         EFBIG, earlier.substr(0, 100) + document.substr(0, 200), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchFile file(c.before);
        const int fd = ::open(file.path().c_str(), c.flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::lseek(fd, c.offset, SEEK_SET), c.offset);
        int error = 0;
        {
            // The limit lives only around the write, so reading the file back afterwards is not
            // capped.
            const FileSizeLimit limit(c.limit);
            error = portroster::writeDocument(fd, document);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.offsetAfter);
        ::close(fd);
        EXPECT_EQ(file.contents(), c.after);
    }
}

}  // namespace

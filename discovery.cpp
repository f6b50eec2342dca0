// The discovery document: rows from the listening sockets, the JSON text laid
// out by a writer made for this one document (its bytes are what Zabbix
// administrators compare), its write and the fatal logger.
#include "discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>

#include "sockledger/report.hpp"
#include "text/json_string.hpp"

namespace portroster {

namespace {

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// `value` in at least `width` decimal digits, zero-padded, at `out`; returns
// the end.
char* putPadded(char* out, std::int64_t value, std::size_t width) {
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    if (length < width) out = std::fill_n(out, width - length, '0');
    return std::copy(digits, result.ptr, out);
}

// Room for the stamp of any std::tm: six fields of up to ten digits and a
// sign, each with its separator.
constexpr std::size_t kStampCapacity = 6 * 12;

// The logger's line of `message` at `when` in out[0, capacity), where
// capacity exceeds kStampCapacity: the stamp, as much of `message` as fits
// and the line feed. Returns its length. It allocates nothing, so that the
// new-handler can use it.
std::size_t putLogLine(char* out, std::size_t capacity, const std::tm& when, std::string_view message) {
    char* end = putPadded(out, when.tm_year + std::int64_t{1900}, 4);
    *end++ = '/';
    end = putPadded(end, when.tm_mon + std::int64_t{1}, 2);
    *end++ = '/';
    end = putPadded(end, when.tm_mday, 2);
    *end++ = ' ';
    end = putPadded(end, when.tm_hour, 2);
    *end++ = ':';
    end = putPadded(end, when.tm_min, 2);
    *end++ = ':';
    end = putPadded(end, when.tm_sec, 2);
    *end++ = ' ';
    const auto room = capacity - static_cast<std::size_t>(end - out) - 1;
    end = std::copy_n(message.data(), std::min(message.size(), room), end);
    if (message.size() > room || !message.ends_with('\n')) *end++ = '\n';
    return static_cast<std::size_t>(end - out);
}

void appendRow(std::string& out, const Process& row) {
    out += "        {\n";
    out += "            \"{#PROCNAME}\": ";
    text::appendJsonString(out, row.Name);
    out += ",\n";
    out += "            \"{#PORT}\": ";
    appendNumber(out, row.Port);
    out += "\n        }";
}

}  // namespace

ZabbixData discover(const std::vector<sockledger::Process>& records) {
    ZabbixData document;
    for (const sockledger::Process& record : records) {
        if (record.State == "LISTEN") document.Data.push_back({record.Name, record.Port});
    }
    return document;
}

std::string encode(const ZabbixData& document) {
    if (document.Data.empty()) return "{\n    \"data\": []\n}\n";
    std::string out = "{\n    \"data\": [\n";
    for (std::size_t i = 0; i < document.Data.size(); ++i) {
        appendRow(out, document.Data[i]);
        out += i + 1 < document.Data.size() ? ",\n" : "\n";
    }
    out += "    ]\n}\n";
    return out;
}

std::string logLine(const std::tm& when, std::string_view message) {
    std::string line(kStampCapacity + message.size() + 1, '\0');
    line.resize(putLogLine(line.data(), line.size(), when, message));
    return line;
}

void fatal(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::tzset();
    if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
    char line[512];
    sockledger::writeAll(STDERR_FILENO, std::string_view(line, putLogLine(line, sizeof line, local, message)));
    ::_exit(1);
}

void reportOutOfMemory() {
    std::set_new_handler([] { fatal("out of memory"); });
}

int writeDocument(int fd, std::string_view document) {
    struct stat before {};
    const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    const off_t offset = regular ? ::lseek(fd, 0, SEEK_CUR) : -1;
    const int error = sockledger::writeAll(fd, document);
    // With O_APPEND the document began at the old end; a descriptor placed
    // elsewhere wrote its own bytes past that end, while those in front of
    // it were there before the run.
    if (error != 0 && regular && ::ftruncate(fd, before.st_size) == 0 && offset >= 0) ::lseek(fd, offset, SEEK_SET);
    return error;
}

void holdStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is `fd`: the lower
        // ones are open by now.
        if (::open("/dev/null", O_RDONLY) != fd) return;
    }
}

}  // namespace portroster

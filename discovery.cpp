// The discovery document: rows from the listening sockets, the JSON text laid
// out by a writer made for this one document (its bytes are what Zabbix
// administrators compare) and the fatal logger.
#include "discovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "sockledger/report.hpp"
#include "text/json_string.hpp"

namespace portroster {

namespace {

void appendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// `value` in at least `width` decimal digits, zero-padded.
void appendPadded(std::string& out, long value, std::size_t width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<std::size_t>(result.ptr - digits);
    if (length < width) out.append(width - length, '0');
    out.append(digits, length);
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
    std::string line;
    appendPadded(line, when.tm_year + 1900L, 4);
    line += '/';
    appendPadded(line, when.tm_mon + 1L, 2);
    line += '/';
    appendPadded(line, when.tm_mday, 2);
    line += ' ';
    appendPadded(line, when.tm_hour, 2);
    line += ':';
    appendPadded(line, when.tm_min, 2);
    line += ':';
    appendPadded(line, when.tm_sec, 2);
    line += ' ';
    line += message;
    if (!line.ends_with('\n')) line += '\n';
    return line;
}

void fatal(std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::tzset();
    if (::localtime_r(&now, &local) == nullptr) ::gmtime_r(&now, &local);
    sockledger::writeAll(STDERR_FILENO, logLine(local, message));
    ::_exit(1);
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

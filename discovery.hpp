// The discovery document that portroster prints: one row of display name and
// local port per listening socket, its exact JSON text, its write and the
// fatal logger that reports a failed write or a lack of memory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "sockledger/sockledger.hpp"

namespace portroster {

// One discovery row. A type of its own: only these two fields of a socket
// record reach the document.
struct Process {
    std::string Name;       // "{#PROCNAME}": the owner's display name, may be empty
    std::int64_t Port = 0;  // "{#PORT}": the local port

    bool operator==(const Process&) const = default;
};

// The discovery document. No rows is an empty list: the Zabbix server
// rejects a "data" that is null.
struct ZabbixData {
    std::vector<Process> Data;  // "data"

    bool operator==(const ZabbixData&) const = default;
};

// One row per record whose State is exactly "LISTEN", in the records' order;
// no sorting and no merging of equal rows.
ZabbixData discover(const std::vector<sockledger::Process>& records);

// The document as indented JSON, four blanks per level, ending in one line feed.
std::string encode(const ZabbixData& document);

// The fatal logger's line: "YYYY/MM/DD HH:MM:SS " and `message`, with a line
// feed added unless `message` already ends in one.
std::string logLine(const std::tm& when, std::string_view message);

// Writes logLine for the current local time on standard error and ends the
// process with status 1. It allocates nothing, so that it can report that
// memory ran out; for that it cuts a message longer than some 490 bytes.
[[noreturn]] void fatal(std::string_view message);

// Makes every operator new that finds no memory end the process with the
// fatal logger's "out of memory" rather than throw, since the exception may
// find no memory either and the process then aborts.
void reportOutOfMemory();

// Writes `document` on `fd` in full and returns 0, or the errno value of the
// write that failed. After a failed write a regular file is cut back to its
// size before the write and `fd` put back at its offset, so that no part of
// a document stays there to be read as one. Bytes that a descriptor placed
// in front of the file's end overwrote stay overwritten.
int writeDocument(int fd, std::string_view document);

// Puts a read-only /dev/null on each of the descriptors 0, 1 and 2 that is
// closed, so that no file opened later lands on one of them; a write there
// then fails as it would on the closed descriptor.
void holdStandardDescriptors();

}  // namespace portroster

// The socket table walk: one Process per data line of a kernel socket table.
//
// A run works in three passes over the lines, so that the costly owner search
// happens once and not once per line:
//   1. decode every line's columns (addresses, ports, state code, uid and
//      inode texts), stopping at the first bad field in file order - local
//      address, local port, remote address, remote port within a line;
//   2. build the owner index for all the inodes of the table in one scan of
//      the descriptor links;
//   3. resolve user names, pids, executable paths and display names into
//      the records, each user id and pid looked up once per run.
// For a host that does not change during the run, the records are those of a
// separate owner search per line.
#include "sockledger/walk.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "sockledger/exe_name.hpp"
#include "sockledger/hex_fields.hpp"
#include "sockledger/owners.hpp"
#include "sockledger/table_file.hpp"
#include "sockledger/user_name.hpp"
#include "text/utf8.hpp"

namespace sockledger {

namespace {

// The texts of a line from which its owner is resolved once the whole table
// is decoded; they view the table's text.
struct OwnerColumns {
    std::string_view uid;
    std::string_view inode;
};

// A line's record with the fields that need nothing but the line itself,
// and the texts for the rest.
struct DecodedLine {
    Process record;
    OwnerColumns owner;
};

// Every piece of `bytes` cut at `separator`, empty pieces included.
std::vector<std::string_view> cutAt(std::string_view bytes, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t end = bytes.find(separator);
        pieces.push_back(bytes.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        bytes.remove_prefix(end + 1);
    }
}

struct Endpoint {
    std::string address;
    std::int64_t port = 0;
};

// Pieces 0 and 1 of an address-and-port column cut at ":" (the caller has
// checked that it holds one); further pieces are not read.
Result<Endpoint> decodeEndpoint(std::string_view column) {
    const std::size_t colon = column.find(':');
    const std::string_view portAndRest = column.substr(colon + 1);
    Result<std::string> address = parseIp(column.substr(0, colon));
    if (!address.ok()) return Error{address.error()};
    Result<std::int64_t> port = parseHex(portAndRest.substr(0, portAndRest.find(':')));
    if (!port.ok()) return Error{port.error()};
    return Endpoint{std::move(address).value(), port.value()};
}

bool holdsColon(std::string_view column) { return column.find(':') != std::string_view::npos; }

// The columns of a data line: trimmed, cut at single blanks, empty pieces
// dropped. Only the blank separates: a tab stays inside its column.
std::vector<std::string_view> columnsOf(std::string_view line) {
    return removeEmpty(cutAt(text::trimWhiteSpace(line), ' '));
}

Result<DecodedLine> decodeLine(std::string_view line, std::size_t lineNumber, std::string_view path) {
    std::vector<std::string_view> columns = columnsOf(line);
    if (columns.size() < 10 || !holdsColon(columns[1]) || !holdsColon(columns[2])) {
        return Error{std::string(path) + ": line " + std::to_string(lineNumber) + ": malformed socket line"};
    }
    Result<Endpoint> local = decodeEndpoint(columns[1]);
    if (!local.ok()) return Error{local.error()};
    Result<Endpoint> remote = decodeEndpoint(columns[2]);
    if (!remote.ok()) return Error{remote.error()};
    Endpoint localEnd = std::move(local).value();
    Endpoint remoteEnd = std::move(remote).value();
    Process record;
    record.State = stateName(columns[3]);
    record.Ip = std::move(localEnd.address);
    record.Port = localEnd.port;
    record.ForeignIp = std::move(remoteEnd.address);
    record.ForeignPort = remoteEnd.port;
    return DecodedLine{std::move(record), {columns[7], columns[9]}};
}

// What a pid resolves to; looked up once per pid and run.
struct Program {
    std::string exe;
    std::string name;
};

class Resolver {
public:
    explicit Resolver(std::string_view procRoot) : procRoot_(procRoot) {}

    const std::string& user(std::string_view uid) {
        auto [entry, added] = users_.try_emplace(uid);
        if (added) entry->second = getUser(uid);
        return entry->second;
    }

    const Program& program(const std::string& pid) {
        auto [entry, added] = programs_.try_emplace(pid);
        if (added) {
            entry->second.exe = getProcessExe(pid, procRoot_);
            entry->second.name = getProcessName(entry->second.exe);
        }
        return entry->second;
    }

private:
    std::string_view procRoot_;
    std::unordered_map<std::string_view, std::string> users_;
    std::unordered_map<std::string, Program> programs_;
};

}  // namespace

Result<std::vector<Process>> walkLines(const std::vector<std::string_view>& lines, std::string_view path,
                                       std::string_view procRoot) {
    std::vector<Process> records;
    std::vector<OwnerColumns> owners;
    records.reserve(lines.size());
    owners.reserve(lines.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // The header is line 1 of the file, so data line `index` is line index + 2.
        Result<DecodedLine> line = decodeLine(lines[index], index + 2, path);
        if (!line.ok()) return Error{line.error()};
        DecodedLine decoded = std::move(line).value();
        records.push_back(std::move(decoded.record));
        owners.push_back(decoded.owner);
    }

    std::vector<std::string_view> inodes;
    inodes.reserve(owners.size());
    for (const OwnerColumns& owner : owners) inodes.push_back(owner.inode);
    const OwnerIndex index = findOwners(inodes, procRoot);

    Resolver resolver(procRoot);
    for (std::size_t line = 0; line < records.size(); ++line) {
        Process& record = records[line];
        record.Pid = findPid(index, owners[line].inode);
        const Program& program = resolver.program(record.Pid);
        record.User = resolver.user(owners[line].uid);
        record.Exe = program.exe;
        record.Name = program.name;
    }
    return records;
}

Result<std::vector<Process>> walkTable(std::string_view type, std::string_view procRoot) {
    Result<DataLines> table = readTable(type, procRoot);
    if (!table.ok()) return Error{table.error()};
    // readTable accepts only the four type names, each the name of its file.
    const std::string path = std::string(procRoot) + "/net/" + std::string(type);
    return walkLines(table.value().lines, path, procRoot);
}

std::vector<Process> netstat(std::string_view type, std::string_view procRoot) {
    return valueOrFatal(walkTable(type, procRoot));
}

std::vector<Process> Tcp() { return netstat("tcp"); }

}  // namespace sockledger

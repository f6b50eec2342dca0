// The socket table walk: records of the data lines of a kernel socket table.
//
// The walk takes the table one line at a time, as the table is read, and
// then resolves the owners of what it kept:
//   1. every line is decoded and checked - its columns, the local address
//      and port, the remote address and port, in this order - whatever its
//      state, and the walk stops at the first bad field in file order; the
//      lines that the plan keeps become records, with the uid and inode
//      texts put aside;
//   2. one scan of the descriptor links finds the holder of every kept
//      inode, with its executable path;
//   3. pids, executable paths and display names go into the records, and
//      user names where the plan asks for them, each looked up once per run.
// So no more of the table than one line is held, and the cost of resolving
// grows with the records kept, not with the table. For a host that does not
// change during the run, the records are those of a separate owner search
// per line.
#include "sockledger/walk.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "sockledger/columns.hpp"
#include "sockledger/exe_name.hpp"
#include "sockledger/hex_fields.hpp"
#include "sockledger/owners.hpp"
#include "sockledger/table_file.hpp"
#include "sockledger/user_name.hpp"
#include "text/utf8.hpp"

namespace sockledger {

namespace {

struct Endpoint {
    std::string_view address;
    std::int64_t port = 0;
};

// An address-and-port column as the kernel writes an IPv4 one: eight
// hexadecimal digits, ":" and four more. Such a column cannot fail.
std::optional<Endpoint> kernelEndpoint(std::string_view column) {
    if (column.size() != 13 || column[8] != ':') return std::nullopt;
    const char* port = column.data() + 9;
    if (!hexDigitsAt<8>(column.data()) || !hexDigitsAt<4>(port)) return std::nullopt;
    const unsigned value = hexDigitValue(port[0]) << 12 | hexDigitValue(port[1]) << 8 | hexDigitValue(port[2]) << 4 |
                           hexDigitValue(port[3]);
    return Endpoint{column.substr(0, 8), value};
}

// Pieces 0 and 1 of an address-and-port column cut at ":" (the caller has
// checked that it holds one), the address checked before the port; further
// pieces are not read.
Result<Endpoint> checkEndpoint(std::string_view column) {
    const std::size_t colon = column.find(':');
    const std::string_view address = column.substr(0, colon);
    const std::string_view portAndRest = column.substr(colon + 1);
    if (std::optional<Error> error = checkIp(address)) return std::move(*error);
    Result<std::int64_t> port = parseHex(portAndRest.substr(0, portAndRest.find(':')));
    if (!port.ok()) return Error{port.error()};
    return Endpoint{address, port.value()};
}

// The text of an address that checkIp has passed.
std::string addressText(std::string_view address) { return std::move(parseIp(address)).value(); }

bool holdsColon(std::string_view column) {
    return (column.size() > 8 && column[8] == ':') || column.find(':') != std::string_view::npos;
}

// Each user id text's name, looked up once per run.
class UserNames {
public:
    const std::string& of(std::string_view uid) {
        auto [entry, added] = names_.try_emplace(uid);
        if (added) entry->second = getUser(uid);
        return entry->second;
    }

private:
    std::unordered_map<std::string_view, std::string> names_;
};

class TableWalk {
public:
    TableWalk(std::string path, WalkPlan plan) : path_(std::move(path)), plan_(plan) {}

    // The next data line. After a bad one the rest are only counted.
    void take(std::string_view line) {
        ++lineNumber_;
        if (!error_) error_ = decode(line);
    }

    // The kept records, resolved below `procRoot`, or the first error.
    Result<std::vector<Process>> finish(std::string_view procRoot) && {
        if (error_) return std::move(*error_);
        std::vector<std::string_view> inodes;
        inodes.reserve(ownerColumns_.size());
        for (const OwnerColumns& owner : ownerColumns_) inodes.push_back(owner.inode);
        Result<OwnerIndex> index = findOwners(inodes, procRoot);
        if (!index.ok()) return Error{index.error()};
        resolve(index.value());
        return std::move(records_);
    }

private:
    // What a kept line's owner is resolved from, once the whole table is in.
    struct OwnerColumns {
        std::string uid;
        std::string inode;
    };

    std::optional<Error> decode(std::string_view line) {
        const std::optional<Columns> columns = firstColumns(line);
        if (!columns || !holdsColon((*columns)[1]) || !holdsColon((*columns)[2])) {
            return Error{path_ + ": line " + std::to_string(lineNumber_) + ": malformed socket line"};
        }
        std::optional<Endpoint> local = kernelEndpoint((*columns)[1]);
        std::optional<Endpoint> remote = kernelEndpoint((*columns)[2]);
        if (!local || !remote) {
            // Some other form: each field is read in full, in order.
            Result<Endpoint> anyLocal = checkEndpoint((*columns)[1]);
            if (!anyLocal.ok()) return Error{anyLocal.error()};
            Result<Endpoint> anyRemote = checkEndpoint((*columns)[2]);
            if (!anyRemote.ok()) return Error{anyRemote.error()};
            local = anyLocal.value();
            remote = anyRemote.value();
        }
        const std::string_view state = stateName((*columns)[3]);
        if (plan_.listeningOnly && state != "LISTEN") return std::nullopt;

        Process record;
        record.State = state;
        record.Ip = addressText(local->address);
        record.Port = local->port;
        record.ForeignIp = addressText(remote->address);
        record.ForeignPort = remote->port;
        records_.push_back(std::move(record));
        ownerColumns_.push_back({std::string((*columns)[7]), std::string((*columns)[9])});
        return std::nullopt;
    }

    void resolve(const OwnerIndex& index) {
        std::vector<std::string> names;
        names.reserve(index.holders.size());
        for (const Holder& holder : index.holders) names.push_back(getProcessName(holder.exe));
        UserNames users;
        for (std::size_t line = 0; line < records_.size(); ++line) {
            Process& record = records_[line];
            const OwnerColumns& owner = ownerColumns_[line];
            auto found = index.holderOf.find(owner.inode);
            if (found == index.holderOf.end()) {
                record.Pid = "-";
            } else {
                record.Pid = index.holders[found->second].pid;
                record.Exe = index.holders[found->second].exe;
                record.Name = names[found->second];
            }
            if (plan_.userNames) record.User = users.of(owner.uid);
        }
    }

    std::string path_;
    WalkPlan plan_;
    std::size_t lineNumber_ = 1;  // the header is line 1 of the file
    std::optional<Error> error_;
    std::vector<Process> records_;
    std::vector<OwnerColumns> ownerColumns_;  // one per record
};

}  // namespace

Result<std::vector<Process>> walkLines(const std::vector<std::string_view>& lines, std::string_view path,
                                       std::string_view procRoot, WalkPlan plan) {
    TableWalk walk{std::string(path), plan};
    for (std::string_view line : lines) walk.take(line);
    return std::move(walk).finish(procRoot);
}

Result<std::vector<Process>> walkTable(std::string_view type, std::string_view procRoot, WalkPlan plan) {
    // readTable accepts only the four type names, each the name of its file.
    TableWalk walk{std::string(procRoot) + "/net/" + std::string(type), plan};
    const std::optional<Error> readError =
        readTable(type, [&walk](std::string_view line) { walk.take(line); }, procRoot);
    // A failed read outweighs a bad line, as if the table had been read whole first.
    if (readError) return *readError;
    return std::move(walk).finish(procRoot);
}

std::vector<Process> netstat(std::string_view type, std::string_view procRoot, WalkPlan plan) {
    return valueOrFatal(walkTable(type, procRoot, plan));
}

std::vector<Process> Tcp() { return netstat("tcp"); }

std::vector<Process> TcpListeners() { return netstat("tcp", kProcRoot, kListenersOnly); }

}  // namespace sockledger

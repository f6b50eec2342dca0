// The socket table walk: records of the data lines of a kernel socket table.
//
// The walk takes the table one line at a time, as the table is read, and
// then resolves the owners of what it kept:
//   1. every line is decoded and checked - its columns, the local address
//      and port, the remote address and port, in this order - whatever its
//      state, and the walk stops at the first bad field in file order; the
//      lines that the plan keeps become records, with the uid and inode
//      texts put aside;
//   2. the head of the table, where the kernel lists its listening sockets,
//      is read once more, each line decoded and checked in the same way;
//   3. one scan of the descriptor links finds the holder of every kept
//      inode, with its executable path;
//   4. pids, executable paths and display names go into the records, and
//      user names where the plan asks for them, each looked up once per run.
// So no more of the table than one line is held, and the cost of resolving
// grows with the records kept, not with the table. For a host that does not
// change during the run, the records are those of a separate owner search
// per line.
//
// The kernel hands its table out a page per read and finds its place again
// by hash bucket and position within the bucket. A socket opened or closed
// between two reads shifts the rest of its bucket by one, so one line is
// listed twice or one is skipped. A listening line whose inode was listed
// already is therefore dropped, and a listener that only the second reading
// lists joins the records after the one that came before it there. A socket
// that is opened or closed during the run may or may not be listed.
#include "sockledger/walk.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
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

constexpr std::size_t kHalfPage = 2048;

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

// What a kept line's owner is resolved from, once the whole table is in.
struct OwnerColumns {
    std::string uid;
    std::string inode;
};

// The fields of a data line that has been decoded and checked, as views of it.
struct LineFields {
    std::string_view state;
    Endpoint local;
    Endpoint remote;
    std::string_view uid;
    std::string_view inode;
};

// The line's fields, or the first bad field of it; `path` and `lineNumber`
// name a line that breaks the limit.
Result<LineFields> decodeLine(std::string_view line, const std::string& path, std::size_t lineNumber) {
    const std::optional<Columns> columns = firstColumns(line);
    if (!columns || !holdsColon((*columns)[1]) || !holdsColon((*columns)[2])) {
        return Error{path + ": line " + std::to_string(lineNumber) + ": malformed socket line"};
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
    return LineFields{stateName((*columns)[3]), *local, *remote, (*columns)[7], (*columns)[9]};
}

// The record of a line, less what its owner gives, and its owner columns.
struct KeptLine {
    explicit KeptLine(const LineFields& fields)
        : owner{std::string(fields.uid), std::string(fields.inode)} {
        record.State = fields.state;
        record.Ip = addressText(fields.local.address);
        record.Port = fields.local.port;
        record.ForeignIp = addressText(fields.remote.address);
        record.ForeignPort = fields.remote.port;
    }

    Process record;
    OwnerColumns owner;
};

// Inode texts as keys, looked up by views of a line.
struct InodeKeyHash : InodeHash {
    using is_transparent = void;
};

class TableWalk {
public:
    TableWalk(std::string path, WalkPlan plan) : path_(std::move(path)), plan_(plan) {}

    // The next data line. After a bad one the rest are only counted.
    void take(std::string_view line) {
        ++lineNumber_;
        if (!error_) error_ = keep(decodeLine(line, path_, lineNumber_));
    }

    bool failed() const { return error_.has_value(); }

    // A later read of the table's head, where the kernel lists its listening
    // sockets: the next data line of that read, which makes good a listener
    // that the first read skipped. False once the listening part is over or
    // a line is bad; the read then ends.
    bool retake(std::string_view line) {
        ++lineNumber_;
        Result<LineFields> decoded = decodeLine(line, path_, lineNumber_);
        if (!decoded.ok()) {
            error_ = Error{decoded.error()};
            return false;
        }
        const LineFields& fields = decoded.value();
        if (fields.state != "LISTEN") return false;
        if (!namesSocket(fields.inode)) return true;
        auto known = listenerAt_.find(fields.inode);
        if (known != listenerAt_.end()) {
            if (known->second != kAdded) insertAt_ = known->second + 1;
        } else {
            listenerAt_.emplace(std::string(fields.inode), kAdded);
            added_.push_back({insertAt_, KeptLine(fields)});
        }
        return true;
    }

    // Starts the count of lines anew, for a read of the table from its head.
    void restart() {
        lineNumber_ = 1;
        insertAt_ = 0;
    }

    // The kept records, resolved below `procRoot`, or the first error.
    Result<std::vector<Process>> finish(std::string_view procRoot) && {
        if (error_) return std::move(*error_);
        mergeAdded();
        std::vector<std::string_view> inodes;
        inodes.reserve(ownerColumns_.size());
        for (const OwnerColumns& owner : ownerColumns_) inodes.push_back(owner.inode);
        Result<OwnerIndex> index = findOwners(inodes, procRoot);
        if (!index.ok()) return Error{index.error()};
        resolve(index.value());
        return std::move(records_);
    }

private:
    static constexpr std::size_t kAdded = static_cast<std::size_t>(-1);

    // A listener that only a later read listed, and the number of records of
    // the first read in front of it.
    struct AddedListener {
        std::size_t before;
        KeptLine line;
    };

    std::optional<Error> keep(const Result<LineFields>& decoded) {
        if (!decoded.ok()) return Error{decoded.error()};
        const LineFields& fields = decoded.value();
        const bool listening = fields.state == "LISTEN";
        if (plan_.listeningOnly && !listening) return std::nullopt;
        // The kernel lists its table a page at a time and resumes by position,
        // so a socket opened or closed meanwhile can make it list one twice;
        // a line of inode 0 names no socket and stays.
        if (listening && namesSocket(fields.inode) &&
            !listenerAt_.emplace(std::string(fields.inode), records_.size()).second) {
            return std::nullopt;
        }
        append(KeptLine(fields));
        return std::nullopt;
    }

    void append(KeptLine line) {
        records_.push_back(std::move(line.record));
        ownerColumns_.push_back(std::move(line.owner));
    }

    // Puts the listeners that only a later read listed in after the record
    // that came before them in that read.
    void mergeAdded() {
        if (added_.empty()) return;
        // Sorting the indices keeps the sort's code small beside the records'.
        std::vector<std::size_t> order(added_.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return added_[a].before < added_[b].before; });
        std::vector<Process> records = std::move(records_);
        std::vector<OwnerColumns> owners = std::move(ownerColumns_);
        records_.clear();
        ownerColumns_.clear();
        auto next = order.begin();
        for (std::size_t kept = 0; kept <= records.size(); ++kept) {
            for (; next != order.end() && added_[*next].before == kept; ++next) append(std::move(added_[*next].line));
            if (kept == records.size()) break;
            records_.push_back(std::move(records[kept]));
            ownerColumns_.push_back(std::move(owners[kept]));
        }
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
    // Each listening socket's record, by inode; kAdded for one that a later read added.
    std::unordered_map<std::string, std::size_t, InodeKeyHash, std::equal_to<>> listenerAt_;
    std::vector<AddedListener> added_;
    std::size_t insertAt_ = 0;  // where a later read's next new listener goes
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
    std::optional<Error> readError =
        readTable(type, [&walk](std::string_view line) { walk.take(line); }, procRoot);
    // A failed read outweighs a bad line, as if the table had been read whole first.
    if (readError) return *readError;
    if (!walk.failed()) {
        // The listening sockets come first, so their second reading is short.
        // Each read of the kernel's table lists whole lines until the bytes
        // asked for are in, at most a page: a second reading that asks for
        // half a page first breaks its listing half a page away from where
        // the first one broke, so a socket that a break of one reading
        // skipped lies inside a page of the other.
        walk.restart();
        readError = readTable(
            type, [&walk](std::string_view line) { return walk.retake(line); }, procRoot, kTablePieceSize,
            kHalfPage);
        if (readError) return *readError;
    }
    return std::move(walk).finish(procRoot);
}

std::vector<Process> netstat(std::string_view type, std::string_view procRoot, WalkPlan plan) {
    return valueOrFatal(walkTable(type, procRoot, plan));
}

std::vector<Process> Tcp() { return netstat("tcp"); }

std::vector<Process> TcpListeners() { return netstat("tcp", kProcRoot, kListenersOnly); }

}  // namespace sockledger

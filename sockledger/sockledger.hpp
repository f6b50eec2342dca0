// sockledger: reads the kernel's IPv4 TCP socket table and resolves, for its
// socket lines, their addresses, state, owner's user name, owning process,
// executable path and display name.
//
// The entries are Tcp(), every line resolved in full, and TcpListeners(), the
// listening sockets only, for a caller that needs no more. Neither returns an
// error: a table that cannot be read, a field that cannot be decoded (on any
// line, whatever its state) or a scan of the processes that cannot open or
// list the proc root, or runs out of descriptors or memory, ends the process
// with a one-line message on standard output and exit status 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sockledger {

// One socket line of a kernel socket table.
struct Process {
    std::string User;       // owner's login name; empty when none can be had
    std::string Name;       // display name: last element of Exe, title-cased
    std::string Pid;        // owning process id in decimal, "-" when not found
    std::string Exe;        // owning process's executable path; empty when unreadable
    std::string State;      // connection state name; empty for an unknown code
    std::string Ip;         // local address text, such as "127.0.0.1"
    std::int64_t Port = 0;  // local port
    std::string ForeignIp;  // remote address text
    std::int64_t ForeignPort = 0;  // remote port

    bool operator==(const Process&) const = default;
};

// The kernel's two-digit connection-state codes and their names.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> STATE{{
    {"01", "ESTABLISHED"},
    {"02", "SYN_SENT"},
    {"03", "SYN_RECV"},
    {"04", "FIN_WAIT1"},
    {"05", "FIN_WAIT2"},
    {"06", "TIME_WAIT"},
    {"07", "CLOSE"},
    {"08", "CLOSE_WAIT"},
    {"09", "LAST_ACK"},
    {"0A", "LISTEN"},
    {"0B", "CLOSING"},
}};

// The name paired with `code` in STATE, by exact byte comparison; empty when
// the code is not there.
std::string_view stateName(std::string_view code);

// Every socket line of "/proc/net/tcp", in file order, whatever its state;
// a listening socket that the kernel's paged listing gives twice is kept
// once, and one that it skipped comes from a second reading of the table's
// listening part.
std::vector<Process> Tcp();

// The socket lines of "/proc/net/tcp" in state LISTEN, in file order, with
// every field filled but User, which stays empty: no user database is asked.
// Every line is decoded and checked, and listeners kept once, as Tcp() does.
std::vector<Process> TcpListeners();

}  // namespace sockledger

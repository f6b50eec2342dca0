// busyhost: makes this machine look like a busy server for as long as the
// timings of an owner search take, then puts everything away again.
//
// The parent forks every worker before anything is opened, so no socket is
// inherited; each worker then opens its share of the listening sockets
// (127.1.x.y, ephemeral ports, a new address every kListenersPerAddress),
// established loopback connections (both ends held by the worker), pipes and
// /dev/null descriptors. Beside the workers run a prefork group (a leader that
// forks after listen, so several processes hold one socket), a tender that
// keeps a steady number of TIME_WAIT rows in the table, and one zombie.
//
// The parent prints one "ready" line once everything is open (with the time
// that took), and stops on SIGTERM, SIGINT or after --seconds, killing and
// reaping every child.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr long kListenersPerAddress = 10000;
constexpr long kDescriptorMargin = 32;  // standard streams and the odd spare
constexpr int kDefaultWorkers = 20;

struct Options {
    int workers = 0;  // 0: kDefaultWorkers, or more when the descriptors need them
    long listeners = 500;
    long descriptors = 15000;
    long established = -1;  // connections; -1: listeners / 10, within descriptors / 4
    long timeWait = -1;     // -1: listeners / 20, at least 20
    int prefork = 4;
    int seconds = 600;
};

// What one worker opens.
struct Share {
    long firstListener = 0;  // global index, which picks the address
    long listeners = 0;
    long connections = 0;
    long pipes = 0;
    long devNull = 0;

    long descriptors() const { return listeners + 2 * connections + 2 * pipes + devNull; }
};

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "busyhost: %s: %s\n", what, std::strerror(errno));
    _exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: busyhost [--workers P] [--listeners N] [--descriptors M] [--established E]\n"
                 "                [--time-wait T] [--prefork K] [--seconds S]\n"
                 "M counts every descriptor that is not a listening socket: both ends of the\n"
                 "E established connections, pipes and /dev/null opens.\n");
    std::exit(2);
}

long number(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0) usage();
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (i + 1 >= argc) usage();
        const long value = number(argv[++i]);
        if (flag == "--workers") options.workers = static_cast<int>(std::min(value, 10000L));
        else if (flag == "--listeners") options.listeners = value;
        else if (flag == "--descriptors") options.descriptors = value;
        else if (flag == "--established") options.established = value;
        else if (flag == "--time-wait") options.timeWait = value;
        else if (flag == "--prefork") options.prefork = static_cast<int>(std::min(value, 1000L));
        else if (flag == "--seconds") options.seconds = static_cast<int>(std::min(value, 86400L));
        else usage();
    }
    if (options.established < 0) options.established = std::min(options.listeners / 10, options.descriptors / 4);
    if (options.timeWait < 0) options.timeWait = std::max(options.listeners / 20, 20L);
    if (2 * options.established > options.descriptors) {
        std::fprintf(stderr, "busyhost: %ld connections need %ld descriptors, more than --descriptors\n",
                     options.established, 2 * options.established);
        std::exit(2);
    }
    return options;
}

// `total` spread over `parts`: the first ones take the remainder.
long slice(long total, long parts, long index) { return total / parts + (index < total % parts ? 1 : 0); }

long descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) die("getrlimit");
    return static_cast<long>(std::min<rlim_t>(limit.rlim_max, 1u << 30));
}

std::vector<Share> planShares(Options& options) {
    const long room = descriptorLimit() - kDescriptorMargin;
    const long total = options.listeners + options.descriptors;
    const long needed = std::max(1L, (total + room - 1) / room);
    if (options.workers == 0) options.workers = static_cast<int>(std::max<long>(kDefaultWorkers, needed));
    if (options.workers < needed) {
        std::fprintf(stderr, "busyhost: %ld descriptors need at least %ld workers (%ld each at most)\n", total,
                     needed, room);
        std::exit(2);
    }
    const long workers = options.workers;
    // Connections go to the workers that listen: each connects to its own first listener.
    const long connecting = std::max(1L, std::min(workers, options.listeners));
    const long rest = options.descriptors - 2 * options.established;
    std::vector<Share> shares(static_cast<std::size_t>(workers));
    long next = 0;
    for (long w = 0; w < workers; ++w) {
        Share& share = shares[static_cast<std::size_t>(w)];
        share.firstListener = next;
        share.listeners = slice(options.listeners, workers, w);
        share.connections = w < connecting ? slice(options.established, connecting, w) : 0;
        share.pipes = slice(rest / 4, workers, w);
        share.devNull = slice(rest - 2 * (rest / 4), workers, w);
        next += share.listeners;
    }
    if (options.listeners == 0 && options.established > 0) {
        std::fprintf(stderr, "busyhost: established connections need at least one listener\n");
        std::exit(2);
    }
    return shares;
}

sockaddr_in loopback(std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port = 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(std::uint32_t{127} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d);
    return address;
}

sockaddr_in listenerAddress(long index) {
    const long block = index / kListenersPerAddress;
    return loopback(1, static_cast<std::uint8_t>(block / 250), static_cast<std::uint8_t>(block % 250 + 1));
}

// A listening socket on `address` (port 0: an ephemeral one); its bound address in `bound`.
int listenOn(sockaddr_in address, sockaddr_in* bound = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) die("bind");
    if (listen(fd, SOMAXCONN) != 0) die("listen");
    if (bound != nullptr) {
        socklen_t length = sizeof *bound;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(bound), &length) != 0) die("getsockname");
    }
    return fd;
}

// Makes closing `fd` reset the connection, which leaves no TIME_WAIT row behind.
void resetOnClose(int fd) {
    const linger abort{1, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0) die("setsockopt");
}

// Both ends of one loopback connection to the listener `server` at `address`.
void connectPair(int server, const sockaddr_in& address, int ends[2]) {
    ends[0] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ends[0] < 0) die("socket");
    if (connect(ends[0], reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) die("connect");
    ends[1] = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (ends[1] < 0) die("accept");
}

void openShare(const Share& share) {
    sockaddr_in first{};
    int firstFd = -1;
    for (long i = 0; i < share.listeners; ++i) {
        const int fd = listenOn(listenerAddress(share.firstListener + i), i == 0 ? &first : nullptr);
        if (i == 0) firstFd = fd;
    }
    int ends[2];
    // When the worker is killed its connections go with it, and a run that
    // follows should not see them again as TIME_WAIT rows.
    for (long i = 0; i < share.connections; ++i) {
        connectPair(firstFd, first, ends);
        resetOnClose(ends[0]);
        resetOnClose(ends[1]);
    }
    for (long i = 0; i < share.pipes; ++i) {
        if (pipe2(ends, O_CLOEXEC) != 0) die("pipe");
    }
    for (long i = 0; i < share.devNull; ++i) {
        if (open("/dev/null", O_RDONLY | O_CLOEXEC) < 0) die("open /dev/null");
    }
}

// The first steps of every child: die with the parent, take the whole
// descriptor allowance, keep the parent's streams out of the way.
void becomeChild(pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) die("prctl");
    if (getppid() != parent) _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) die("setrlimit");
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) die("/dev/null");
    close(null);
}

[[noreturn]] void idle() {
    for (;;) pause();
}

// Keeps about `count` sockets in TIME_WAIT: each lasts 60 s, so the ones
// that expire are made anew.
[[noreturn]] void tend(long count, std::atomic<int>* ready) {
    sockaddr_in address{};
    const int server = listenOn(loopback(2, 0, 2), &address);
    using Clock = std::chrono::steady_clock;
    std::deque<Clock::time_point> made;
    for (bool first = true;; first = false) {
        const auto now = Clock::now();
        while (!made.empty() && now - made.front() > std::chrono::milliseconds(60500)) made.pop_front();
        while (static_cast<long>(made.size()) < count) {
            int ends[2];
            connectPair(server, address, ends);
            close(ends[0]);  // the side that closes first waits in TIME_WAIT
            close(ends[1]);
            made.push_back(now);
        }
        if (first) ready->fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// One listener held by the leader and its `children`, forked after listen.
[[noreturn]] void preforkLeader(int children, std::atomic<int>* ready) {
    listenOn(loopback(2, 0, 1));
    const pid_t leader = getpid();
    for (int i = 0; i < children; ++i) {
        const pid_t pid = fork();
        if (pid < 0) die("fork");
        if (pid == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != leader) _exit(1);
            idle();
        }
    }
    ready->fetch_add(1);
    idle();
}

struct Children {
    std::vector<pid_t> pids;  // everything that must have become ready
    pid_t zombie = -1;
};

pid_t spawn(pid_t parent, auto&& body) {
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        becomeChild(parent);
        body();
        _exit(0);
    }
    return pid;
}

Children spawnAll(const Options& options, const std::vector<Share>& shares, std::atomic<int>* ready) {
    const pid_t parent = getpid();
    Children children;
    children.zombie = fork();  // never reaped until the end
    if (children.zombie < 0) die("fork");
    if (children.zombie == 0) _exit(0);
    for (const Share& share : shares) {
        children.pids.push_back(spawn(parent, [&] {
            openShare(share);
            ready->fetch_add(1);
            idle();
        }));
    }
    children.pids.push_back(spawn(parent, [&] { preforkLeader(options.prefork, ready); }));
    children.pids.push_back(spawn(parent, [&] { tend(options.timeWait, ready); }));
    return children;
}

void stopAll(const Children& children) {
    for (pid_t pid : children.pids) kill(pid, SIGKILL);
    for (pid_t pid : children.pids) waitpid(pid, nullptr, 0);
    waitpid(children.zombie, nullptr, 0);
}

// Waits until every child is ready; false when one of them ended first.
bool waitReady(const Children& children, const std::atomic<int>* ready) {
    const int expected = static_cast<int>(children.pids.size());
    while (ready->load() < expected) {
        for (pid_t pid : children.pids) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void printReady(const Options& options, const std::vector<Share>& shares, const Children& children,
                long long setupMs) {
    long pipes = 0;
    long devNull = 0;
    long most = 0;
    for (const Share& share : shares) {
        pipes += share.pipes;
        devNull += share.devNull;
        most = std::max(most, share.descriptors());
    }
    std::printf("ready pid=%d workers=%d processes=%zu listeners=%ld descriptors=%ld established=%ld pipes=%ld "
                "devnull=%ld time_wait=%ld prefork=%d zombie=%d most_per_worker=%ld setup_ms=%lld seconds=%d\n",
                static_cast<int>(getpid()), options.workers,
                children.pids.size() + static_cast<std::size_t>(options.prefork) + 1, options.listeners,
                options.descriptors, options.established, pipes, devNull, options.timeWait, options.prefork,
                static_cast<int>(children.zombie), most, setupMs, options.seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    const std::vector<Share> shares = planShares(options);

    // The counter lives in shared memory: it needs no descriptor that a child could inherit.
    void* memory = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) die("mmap");
    auto* ready = new (memory) std::atomic<int>(0);

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);  // taken by sigtimedwait below

    const auto started = std::chrono::steady_clock::now();
    const Children children = spawnAll(options, shares, ready);
    if (!waitReady(children, ready)) {
        std::fprintf(stderr, "busyhost: a child failed while opening its descriptors\n");
        stopAll(children);
        return 1;
    }
    const auto setup = std::chrono::steady_clock::now() - started;
    printReady(options, shares, children, std::chrono::duration_cast<std::chrono::milliseconds>(setup).count());

    const timespec timeout{options.seconds, 0};
    int signal = -1;
    do signal = sigtimedwait(&stop, nullptr, &timeout);
    while (signal < 0 && errno == EINTR);
    stopAll(children);
    std::printf("stopped by %s\n", signal > 0 ? strsignal(signal) : "timeout");
    return 0;
}

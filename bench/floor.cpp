// floor: the least work that any search for the owners of the sockets in
// /proc/net/tcp must do on this host, to time real searches against.
//
// It lists /proc, opens and lists every descriptor directory it may open,
// reads every descriptor link once with readlinkat relative to that
// directory, and reads /proc/net/tcp once. Listings go straight through
// getdents64 (no DIR stream, whose fdopendir costs an fstat and two fcntl
// calls per directory) in small pieces, each piece's links read before the
// next piece is listed; the table is read into a buffer larger than anything
// the kernel hands out at once, so the kernel alone decides how many reads it
// takes, and nothing of it is kept. It sorts, matches and resolves nothing; it
// prints what it counted.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

struct Counts {
    long processes = 0;
    long descriptors = 0;  // entries listed, whether or not their link could be read
    long links = 0;
    long sockets = 0;
    long tableBytes = 0;
    long tableReads = 0;
};

// One buffer for every listing, of about 170 descriptor names. The kernel
// makes each name's entry as it lists it, and reading the link right after,
// while the entry is still in the processor's caches, is what makes the
// search fastest: listing a whole directory of 8,000 descriptors in one call
// (a buffer of 1 MiB) and then reading its links took 15-20 % more time.
std::vector<char>& listingBuffer() {
    static std::vector<char> bytes(4096);
    return bytes;
}

// The table's reader: /proc/net/tcp hands out one page of lines per read.
std::vector<char>& tableBuffer() {
    static std::vector<char> bytes(std::size_t{64} << 10);
    return bytes;
}

// Calls `onName` with every name in the directory `fd` that starts with a digit.
// The names point into the listing buffer, so a caller must not list while in `onName`.
template <class OnName>
void forEachNumbered(int fd, OnName&& onName) {
    std::vector<char>& bytes = listingBuffer();
    for (;;) {
        const ssize_t got = getdents64(fd, bytes.data(), bytes.size());
        if (got <= 0) return;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            unsigned short length = 0;
            std::memcpy(&length, bytes.data() + at + offsetof(dirent64, d_reclen), sizeof length);
            const char* name = bytes.data() + at + offsetof(dirent64, d_name);
            if (name[0] >= '0' && name[0] <= '9') onName(name);
            at += length;
        }
    }
}

void readLinks(int fdDirectory, Counts& counts) {
    char link[256];
    forEachNumbered(fdDirectory, [&](const char* name) {
        ++counts.descriptors;
        const ssize_t length = readlinkat(fdDirectory, name, link, sizeof link);
        if (length < 0) return;
        ++counts.links;
        if (length > 7 && std::memcmp(link, "socket:", 7) == 0) ++counts.sockets;
    });
}

void scanDescriptors(Counts& counts) {
    const Fd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return;
    // The listing of /proc is copied first: the buffer serves each fd directory next.
    std::vector<std::vector<char>> paths;
    forEachNumbered(proc.get(), [&](const char* name) {
        std::vector<char> path(name, name + std::strlen(name));
        const char suffix[] = "/fd";
        path.insert(path.end(), suffix, suffix + sizeof suffix);
        paths.push_back(std::move(path));
    });
    for (const std::vector<char>& path : paths) {
        const Fd fdDirectory(openat(proc.get(), path.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fdDirectory) continue;
        ++counts.processes;
        readLinks(fdDirectory.get(), counts);
    }
}

void readTable(Counts& counts) {
    const Fd table(open("/proc/net/tcp", O_RDONLY | O_CLOEXEC));
    if (!table) return;
    std::vector<char>& bytes = tableBuffer();
    for (;;) {
        const ssize_t got = read(table.get(), bytes.data(), bytes.size());
        if (got <= 0) return;
        ++counts.tableReads;
        counts.tableBytes += got;
    }
}

}  // namespace

int main() {
    Counts counts;
    scanDescriptors(counts);
    readTable(counts);
    std::printf("processes=%ld descriptors=%ld links=%ld sockets=%ld table_bytes=%ld table_reads=%ld\n",
                counts.processes, counts.descriptors, counts.links, counts.sockets, counts.tableBytes,
                counts.tableReads);
    return 0;
}

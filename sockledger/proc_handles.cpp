// File descriptor and directory stream owners, and symbolic-link reads.

#include "sockledger/proc_handles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace sockledger {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() noexcept { return std::exchange(fd_, -1); }

void UniqueFd::reset(int fd) noexcept {
    // Linux frees the descriptor even when close reports an error, so a
    // retry could close a descriptor that another open has just been given.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Room for about 170 names of descriptors; see DirectoryStream.
constexpr std::size_t kListingPiece = 4096;

}  // namespace

DirectoryStream::DirectoryStream(UniqueFd fd) noexcept
    : fd_(std::move(fd)), piece_(new (std::nothrow) char[kListingPiece]) {
    if (!piece_) error_ = ENOMEM;
}

DirectoryStream DirectoryStream::failed(int error) noexcept {
    DirectoryStream stream;
    stream.error_ = error;
    return stream;
}

const char* DirectoryStream::nextName() noexcept {
    if (!fd_ || error_ != 0) return nullptr;
    if (next_ == filled_) {
        const ssize_t got = ::getdents64(fd_.get(), piece_.get(), kListingPiece);
        // The end of the listing is a call that gives nothing; after a failure
        // the names read so far are all that can be had.
        if (got <= 0) {
            if (got < 0) error_ = errno;
            return nullptr;
        }
        filled_ = static_cast<std::size_t>(got);
        next_ = 0;
    }
    const char* entry = piece_.get() + next_;
    unsigned short length;
    std::memcpy(&length, entry + offsetof(dirent64, d_reclen), sizeof length);
    next_ += length;
    return entry + offsetof(dirent64, d_name);
}

DirectoryStream openDirectory(int dirFd, const char* path) noexcept {
    const int fd = ::openat(dirFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DirectoryStream::failed(errno);
    return DirectoryStream(UniqueFd(fd));
}

LinkTarget<std::string_view> readShortLinkAt(int dirFd, const char* name, std::span<char> buffer) noexcept {
    const ssize_t length = ::readlinkat(dirFd, name, buffer.data(), buffer.size());
    if (length < 0) return {{}, errno};
    if (static_cast<std::size_t>(length) >= buffer.size()) return {{}, ENAMETOOLONG};
    return {std::string_view(buffer.data(), static_cast<std::size_t>(length))};
}

LinkTarget<std::string> readWholeLinkAt(int dirFd, const char* name) {
    // Link targets stay below a page on Linux; the limit only bounds what a
    // misbehaving file system could make this allocate.
    constexpr std::size_t kLimit = std::size_t{1} << 20;
    std::string target;
    for (std::size_t size = 256; size <= kLimit; size *= 2) {
        target.resize(size);
        const ssize_t length = ::readlinkat(dirFd, name, target.data(), target.size());
        if (length < 0) return {{}, errno};
        // readlink cuts a longer target short without a word, so only a
        // result that leaves room in the buffer is known to be whole.
        if (static_cast<std::size_t>(length) < size) {
            target.resize(static_cast<std::size_t>(length));
            return {std::move(target)};
        }
    }
    return {{}, ENAMETOOLONG};
}

namespace {

std::optional<pid_t> threadId(std::string_view text) noexcept {
    pid_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

}  // namespace

std::optional<bool> shareDescriptorTable(std::string_view first, std::string_view second) noexcept {
    const std::optional<pid_t> firstId = threadId(first);
    const std::optional<pid_t> secondId = threadId(second);
    if (!firstId || !secondId) return std::nullopt;
    // 0 for one table; 1, 2 (or 3) order two different ones.
    const long order = ::syscall(SYS_kcmp, *firstId, *secondId, KCMP_FILES, 0, 0);
    if (order < 0) return std::nullopt;
    return order == 0;
}

}  // namespace sockledger

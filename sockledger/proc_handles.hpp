// Small owners of the kernel handles that the proc walks use - a file
// descriptor and a directory listing - the two ways of reading a symbolic
// link relative to an open directory (into a fixed buffer, and whole), and
// whether two threads share a descriptor table.
//
// Nothing here prints, and nothing throws but the allocation of a whole
// link's text: a directory that cannot be opened is an empty stream that
// keeps the errno of the failure, a link that cannot be read comes back with
// the errno of the read, so that a caller can tell a shortage from a process
// that went away.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sockledger {

// Sole owner of an open file descriptor; closes it when it goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() noexcept;
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Sole owner of a directory open for listing. The entries come straight
// from getdents64, a small piece at a time: the kernel makes each entry of a
// process's descriptor directory as it lists it, and a link read right after,
// while that entry is still in the processor's caches, costs less than one
// read after a long listing. A stream that could not be opened, or whose
// listing failed part way, keeps the errno of that failure.
class DirectoryStream {
public:
    DirectoryStream() noexcept = default;
    // Takes `fd`, open on a directory, over. Without memory for the listing
    // the stream fails with ENOMEM.
    explicit DirectoryStream(UniqueFd fd) noexcept;
    // An empty stream that failed with `error`.
    static DirectoryStream failed(int error) noexcept;

    explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
    // The directory's descriptor, for *at() calls relative to it.
    int fd() const noexcept { return fd_.get(); }
    // The next entry's name, "." and ".." included; null once the listing
    // ends or fails part way. The text lasts until the next call.
    const char* nextName() noexcept;
    // The errno of the failed open or listing; 0 while neither failed.
    int error() const noexcept { return error_; }

private:
    UniqueFd fd_;
    std::unique_ptr<char[]> piece_;  // the entries of the last listing call
    std::size_t filled_ = 0;         // bytes of them
    std::size_t next_ = 0;           // where the next entry starts
    int error_ = 0;
};

// The directory `path` opened for listing, relative to `dirFd` (AT_FDCWD for
// the working directory). Symbolic links are followed; an empty stream when
// it has vanished, is no directory or may not be opened.
DirectoryStream openDirectory(int dirFd, const char* path) noexcept;

// A symbolic link's target as read, or why it could not be read.
template <class Text>
struct LinkTarget {
    Text text;      // empty when the read failed
    int error = 0;  // the errno of the failed read; 0 when it succeeded

    explicit operator bool() const noexcept { return error == 0; }
};

// The target of the link `name` in directory `dirFd`, read into `buffer`,
// when it takes fewer bytes than the buffer holds. A target that fills the
// buffer, and so may have been cut short, fails with ENAMETOOLONG.
LinkTarget<std::string_view> readShortLinkAt(int dirFd, const char* name, std::span<char> buffer) noexcept;

// The whole target of the link `name` in directory `dirFd`, however long a
// link can be; one longer than a page by far fails with ENAMETOOLONG.
LinkTarget<std::string> readWholeLinkAt(int dirFd, const char* name);

// Whether the threads `first` and `second`, decimal thread ids, use one
// descriptor table (kcmp KCMP_FILES); nothing when the kernel cannot tell: a
// thread that has gone, one this process may not look into, a kernel without
// kcmp or a text that is no thread id.
std::optional<bool> shareDescriptorTable(std::string_view first, std::string_view second) noexcept;

}  // namespace sockledger

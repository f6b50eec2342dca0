// Small owners of the kernel handles that the proc walks use - a file
// descriptor and a directory stream - and the two ways of reading a symbolic
// link relative to an open directory: into a fixed buffer, and whole.
//
// Nothing here throws or prints: a directory that cannot be opened is an
// empty stream that keeps the errno of the failure, a link that cannot be
// read is an empty optional.
#pragma once

#include <dirent.h>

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

// Sole owner of a DIR* listing; closes it (and its descriptor) when it goes.
// A stream that could not be made, or whose listing failed part way, keeps
// the errno of that failure.
class DirectoryStream {
public:
    DirectoryStream() noexcept = default;
    // Takes `fd` over; when no stream can be made of it, the descriptor is
    // closed and the stream is empty.
    explicit DirectoryStream(UniqueFd fd) noexcept;
    // An empty stream that failed with `error`.
    static DirectoryStream failed(int error) noexcept;
    DirectoryStream(DirectoryStream&& other) noexcept;
    DirectoryStream& operator=(DirectoryStream&& other) noexcept;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream();

    explicit operator bool() const noexcept { return dir_ != nullptr; }
    // The stream's own descriptor, for *at() calls relative to the directory.
    int fd() const noexcept;
    // The next entry's name, "." and ".." included; null once the listing
    // ends or fails part way. The text lasts until the next call.
    const char* nextName() noexcept;
    // The errno of the failed open or listing; 0 while neither failed.
    int error() const noexcept { return error_; }

private:
    DIR* dir_ = nullptr;
    int error_ = 0;
};

// The directory `path` opened for listing, relative to `dirFd` (AT_FDCWD for
// the working directory). Symbolic links are followed; an empty stream when
// it has vanished, is no directory or may not be opened.
DirectoryStream openDirectory(int dirFd, const char* path) noexcept;

// The target of the link `name` in directory `dirFd`, read into `buffer`,
// when it takes fewer bytes than the buffer holds; nothing when the read
// fails or the target fills the buffer and so may have been cut short.
std::optional<std::string_view> readShortLinkAt(int dirFd, const char* name, std::span<char> buffer) noexcept;

// The whole target of the link `name` in directory `dirFd`, however long;
// nothing when it cannot be read.
std::optional<std::string> readWholeLinkAt(int dirFd, const char* name);

}  // namespace sockledger

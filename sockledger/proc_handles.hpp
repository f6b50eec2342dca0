// Small owners of the kernel handles that the proc walks use - a file
// descriptor and a directory stream - and the two ways of reading a symbolic
// link: into a fixed buffer relative to a directory, and whole by path.
//
// Nothing here throws or prints: a handle that cannot be had is an empty
// handle, a link that cannot be read is an empty optional.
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
class DirectoryStream {
public:
    DirectoryStream() noexcept = default;
    // Takes `fd` over; when no stream can be made of it, the descriptor is
    // closed and the stream is empty.
    explicit DirectoryStream(UniqueFd fd) noexcept;
    DirectoryStream(DirectoryStream&& other) noexcept;
    DirectoryStream& operator=(DirectoryStream&& other) noexcept;
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream();

    explicit operator bool() const noexcept { return dir_ != nullptr; }
    // The stream's own descriptor, for *at() calls relative to the directory.
    int fd() const noexcept;
    // The next entry's name, "." and ".." included; nothing once the listing
    // ends or fails part way. The view lasts until the next call.
    std::optional<std::string_view> nextName() noexcept;

private:
    DIR* dir_ = nullptr;
};

// The directory `path` opened for listing, relative to `dirFd` (AT_FDCWD for
// the working directory). Symbolic links are followed; an empty stream when
// it has vanished, is no directory or may not be opened.
DirectoryStream openDirectory(int dirFd, const char* path) noexcept;

// The target of the link `name` in directory `dirFd`, read into `buffer`,
// when it takes fewer bytes than the buffer holds; nothing when the read
// fails or the target fills the buffer and so may have been cut short.
std::optional<std::string_view> readShortLinkAt(int dirFd, const char* name, std::span<char> buffer) noexcept;

// The whole target of the link at `path`, however long; nothing when it
// cannot be read.
std::optional<std::string> readWholeLink(const char* path);

}  // namespace sockledger

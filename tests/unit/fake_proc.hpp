// A scratch tree for tests of code that reads a proc-like layout: folders,
// files and symbolic links with any target (readlink gives back whatever
// target a link was made with, whether or not it exists), made below a fresh
// temporary root and removed with all it holds when the tree goes.
//
// Paths are relative to the root. Parents are made as needed. A failure to
// build the tree throws, which fails the test that asked for it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fake_proc {

class Tree {
public:
    Tree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fake-proc-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        }
        root_ = pattern;
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    ~Tree() {
        // A folder whose permissions a test took away cannot be emptied.
        std::error_code ignored;
        for (const std::filesystem::path& locked : locked_) {
            std::filesystem::permissions(locked, std::filesystem::perms::owner_all, ignored);
        }
        std::filesystem::remove_all(root_, ignored);
    }

    const std::string& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return std::filesystem::path(root_) / relative; }

    void directory(std::string_view relative) const { std::filesystem::create_directories(path(relative)); }

    void file(std::string_view relative, std::string_view content = {}) const {
        makeParent(relative);
        std::ofstream out(path(relative), std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out) throw std::runtime_error("cannot write " + path(relative).string());
    }

    void symlink(std::string_view relative, std::string_view target) const {
        makeParent(relative);
        std::filesystem::create_symlink(std::filesystem::path(target), path(relative));
    }

    // Sets the mode bits of `relative`; the owner gets full access back before
    // the tree is removed.
    void chmod(std::string_view relative, mode_t mode) {
        if (::chmod(path(relative).c_str(), mode) != 0) {
            throw std::system_error(errno, std::generic_category(), "chmod " + path(relative).string());
        }
        locked_.push_back(path(relative));
    }

private:
    void makeParent(std::string_view relative) const {
        std::filesystem::create_directories(path(relative).parent_path());
    }

    std::string root_;
    std::vector<std::filesystem::path> locked_;
};

}  // namespace fake_proc

// The executable that the kernel runs for this test process, for the tests
// that find this process on the host. Natively that is the test program,
// which /proc/self/exe names. Where the tests run under an emulator (qemu-i386
// for the 32-bit build on a kernel without 32-bit support) it is the
// emulator: qemu answers a read of /proc/self/exe with the emulated program,
// while /proc/<pid>/exe read through the process directory is the kernel's.
// The build passes the emulator's resolved path as PORTROSTER_TEST_EMULATOR.
#pragma once

#include <filesystem>
#include <string>

struct KernelExe {
    std::string path;
    bool emulated;
    // Which of the two the expectation is, for failure messages.
    std::string description;
};

inline KernelExe kernelExeOfThisProcess() {
#ifdef PORTROSTER_TEST_EMULATOR
    return {PORTROSTER_TEST_EMULATOR, true, "under the emulator, whose file is " PORTROSTER_TEST_EMULATOR};
#else
    return {std::filesystem::read_symlink("/proc/self/exe").string(), false, "native, as /proc/self/exe says"};
#endif
}

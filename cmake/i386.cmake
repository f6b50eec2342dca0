# Toolchain for the 32-bit x86 build: the host's GCC with -m32 (g++-multilib).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# Some x86-64 kernels are built or booted without 32-bit support. There the
# tests run the 32-bit programs under qemu-i386 (Debian's qemu-user); the
# program itself is the same file either way. An emulator given on the command
# line (-DCMAKE_CROSSCOMPILING_EMULATOR=...) is used as given, on either kind
# of kernel: a normal variable set here would hide it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND /lib/ld-linux.so.2 --help
                  RESULT_VARIABLE portroster_native_i386 OUTPUT_QUIET ERROR_QUIET)
  if(NOT portroster_native_i386 EQUAL 0)
    find_program(PORTROSTER_QEMU_I386 qemu-i386)
    if(PORTROSTER_QEMU_I386)
      set(CMAKE_CROSSCOMPILING_EMULATOR "${PORTROSTER_QEMU_I386}")
    endif()
  endif()
endif()

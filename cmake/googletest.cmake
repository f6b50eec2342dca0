# GoogleTest is built from Debian's sources (/usr/src/googletest, package
# googletest, pulled in by libgtest-dev) so that the same code serves the
# 64-bit and the 32-bit build: Debian ships prebuilt libraries for amd64 only.
set(PORTROSTER_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(NOT EXISTS "${PORTROSTER_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found in ${PORTROSTER_GOOGLETEST_SOURCE}: install the Debian package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${PORTROSTER_GOOGLETEST_SOURCE}" googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

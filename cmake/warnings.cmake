# Every target of the project compiles with the same warning set; a warning is
# treated as a fault to be mended, so CI builds with -Werror.
option(PORTROSTER_WERROR "Treat compiler warnings as errors" OFF)

function(portroster_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
  if(PORTROSTER_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

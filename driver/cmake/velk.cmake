# CMake toolchain file for velk++, installed as share/velk/cmake/velk.cmake:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=<prefix>/share/velk/cmake/velk.cmake ...
#
# velk++ compiles C++, and C when told so with -x c (it takes every source it
# is not told the language of for C++).  It is the C++ compiler here, and the
# C compiler with -x c, which CMake passes on every compile and the link
# rules below take back; velk-ar and velk-ranlib make the archives, so that
# archives of link-time-optimisation objects get their symbol index.
#
# CMake recognises a compiler by what it predefines, and may take velk++ for
# another compiler and pick that compiler's options.  Once it has looked at
# the compiler, it loads velk-flags.cmake (beside this file), which sets the
# options CMake writes into build rules to velk++'s own.
get_filename_component(_velk_bin "${CMAKE_CURRENT_LIST_DIR}/../../../bin"
                       ABSOLUTE)
set(CMAKE_CXX_COMPILER "${_velk_bin}/velk++")
set(CMAKE_C_COMPILER "${_velk_bin}/velk++" -x c)
set(CMAKE_AR "${_velk_bin}/velk-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${_velk_bin}/velk-ranlib" CACHE FILEPATH "Archive indexer")
foreach(_velk_lang C CXX)
  set(CMAKE_${_velk_lang}_COMPILER_AR "${_velk_bin}/velk-ar")
  set(CMAKE_${_velk_lang}_COMPILER_RANLIB "${_velk_bin}/velk-ranlib")
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_${_velk_lang}
      "${CMAKE_CURRENT_LIST_DIR}/velk-flags.cmake")
endforeach()

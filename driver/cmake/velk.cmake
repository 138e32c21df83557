# CMake toolchain file for velk++, installed as share/velk/cmake/velk.cmake:
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=<prefix>/share/velk/cmake/velk.cmake ...
#
# velk++ compiles C++, and C when told so with -x c (it takes every source it
# is not told the language of for C++).  It is the C++ compiler here, and the
# C compiler with -x c, which CMake passes on every compile and the link
# rules take back; velk-ar and velk-ranlib make the archives, so that
# archives of link-time-optimisation objects get their symbol index.
#
# CMake recognises a compiler by the macros it predefines, which would make
# velk++ behind a toolchain of another compiler collection pass for that
# collection's compiler, and projects would give it that compiler's options.
# So CMake is told who the compiler is: compiler identification "Velk",
# version 13.3.0, whose compiler module (Compiler/Velk-C.cmake and
# Compiler/Velk-CXX.cmake beside this file) supplies velk++'s options.
get_filename_component(_velk_bin "${CMAKE_CURRENT_LIST_DIR}/../../../bin"
                       ABSOLUTE)
set(CMAKE_CXX_COMPILER "${_velk_bin}/velk++")
set(CMAKE_C_COMPILER "${_velk_bin}/velk++" -x c)
set(CMAKE_AR "${_velk_bin}/velk-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${_velk_bin}/velk-ranlib" CACHE FILEPATH "Archive indexer")
foreach(_velk_lang C CXX)
  set(CMAKE_${_velk_lang}_COMPILER_ID_RUN TRUE)
  set(CMAKE_${_velk_lang}_COMPILER_ID Velk)
  set(CMAKE_${_velk_lang}_COMPILER_VERSION 13.3.0)
  # The dialect velk++ uses when none is named is its compiler proper's.
  # CMake is told the oldest, so that it always names the dialect a target
  # asks for; with extensions (-std=zeb...) unless the target turns them off.
  set(CMAKE_${_velk_lang}_EXTENSIONS_COMPUTED_DEFAULT ON)
  set(CMAKE_${_velk_lang}_COMPILER_AR "${_velk_bin}/velk-ar")
  set(CMAKE_${_velk_lang}_COMPILER_RANLIB "${_velk_bin}/velk-ranlib")
  # CMake looks for compiler modules among its own; this one it loads as the
  # language's rules override, once the compiler is known.
  set(CMAKE_USER_MAKE_RULES_OVERRIDE_${_velk_lang}
      "${CMAKE_CURRENT_LIST_DIR}/Compiler/Velk-${_velk_lang}.cmake")
endforeach()
# CMake learns the format of executables from its identification run: ELF,
# which lets it rewrite run paths at install time.
set(CMAKE_EXECUTABLE_FORMAT ELF CACHE INTERNAL "Executable file format")
set(CMAKE_C_STANDARD_COMPUTED_DEFAULT 90)
set(CMAKE_CXX_STANDARD_COMPUTED_DEFAULT 98)

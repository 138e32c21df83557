# The options velk++ takes, as CMake writes them into build rules: the part
# of velk++'s compiler module (compiler identification "Velk") that C and
# C++ share.  Compiler/Velk-C.cmake and Compiler/Velk-CXX.cmake call
# __compiler_velk for their language.
include_guard(GLOBAL)
include(Compiler/CMakeCommonCompilerMacros)

macro(__compiler_velk lang)
  if("${lang}" STREQUAL "C")
    set(_velk_x c)
  else()
    set(_velk_x c++)
  endif()

  # A verbose compile and link (-v) show the include directories and the
  # library directories the compiler uses without being told.
  set(CMAKE_${lang}_VERBOSE_FLAG "-v")

  # The options of the usual build types.
  string(APPEND CMAKE_${lang}_FLAGS_INIT " ")
  string(APPEND CMAKE_${lang}_FLAGS_DEBUG_INIT " -g")
  string(APPEND CMAKE_${lang}_FLAGS_MINSIZEREL_INIT " -Os -DNDEBUG")
  string(APPEND CMAKE_${lang}_FLAGS_RELEASE_INIT " -O3 -DNDEBUG")
  string(APPEND CMAKE_${lang}_FLAGS_RELWITHDEBINFO_INIT " -O2 -g -DNDEBUG")

  # Dependency files, written beside each object as it is compiled (the
  # Makefile generators read them too).
  set(CMAKE_DEPFILE_FLAGS_${lang} "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
  set(CMAKE_${lang}_DEPFILE_FORMAT gcc)
  set(CMAKE_${lang}_DEPENDS_USE_COMPILER TRUE)

  # Position-independent code, shared libraries and executables.
  set(CMAKE_${lang}_COMPILE_OPTIONS_PIC "-fPIC")
  set(CMAKE_${lang}_COMPILE_OPTIONS_PIE "-fPIE")
  set(CMAKE_${lang}_LINK_OPTIONS_PIE "-fPIE" "-pie")
  set(CMAKE_${lang}_LINK_OPTIONS_NO_PIE "-no-pie")
  set(_CMAKE_${lang}_PIE_MAY_BE_SUPPORTED_BY_LINKER YES)
  set(CMAKE_SHARED_LIBRARY_${lang}_FLAGS "-fPIC")
  set(CMAKE_SHARED_LIBRARY_CREATE_${lang}_FLAGS "-shared")
  set(CMAKE_SHARED_LIBRARY_SONAME_${lang}_FLAG "-Wl,-soname,")
  set(CMAKE_SHARED_LIBRARY_RUNTIME_${lang}_FLAG "-Wl,-rpath,")
  set(CMAKE_SHARED_LIBRARY_RUNTIME_${lang}_FLAG_SEP ":")
  set(CMAKE_SHARED_LIBRARY_RPATH_LINK_${lang}_FLAG "-Wl,-rpath-link,")
  set(CMAKE_EXE_EXPORTS_${lang}_FLAG "-Wl,--export-dynamic")
  set(CMAKE_${lang}_COMPILE_OPTIONS_VISIBILITY "-fvisibility=")
  set(CMAKE_${lang}_COMPILE_OPTIONS_VISIBILITY_INLINES_HIDDEN
      "-fvisibility-inlines-hidden")
  set(CMAKE_${lang}_LINKER_WRAPPER_FLAG "-Wl,")
  set(CMAKE_${lang}_LINKER_WRAPPER_FLAG_SEP ",")

  # Headers, languages, system roots, warnings and colour.
  set(CMAKE_INCLUDE_SYSTEM_FLAG_${lang} "-isystem ")
  set(CMAKE_${lang}_COMPILE_OPTIONS_EXPLICIT_LANGUAGE -x ${_velk_x})
  set(CMAKE_${lang}_COMPILE_OPTIONS_SYSROOT "--sysroot=")
  set(CMAKE_${lang}_COMPILE_OPTIONS_WARNING_AS_ERROR "-Werror")
  set(CMAKE_${lang}_COMPILE_OPTIONS_COLOR_DIAGNOSTICS
      "-fdiagnostics-color=always")
  set(CMAKE_${lang}_COMPILE_OPTIONS_COLOR_DIAGNOSTICS_OFF
      "-fdiagnostics-color=never")
  # velk++ builds for its one target with its own libraries.
  unset(CMAKE_${lang}_COMPILE_OPTIONS_TARGET)
  unset(CMAKE_${lang}_COMPILE_OPTIONS_EXTERNAL_TOOLCHAIN)

  # Preprocessed and assembly output of one source (make's foo.i, foo.s).
  set(CMAKE_${lang}_CREATE_PREPROCESSED_SOURCE
      "<CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -E <SOURCE> > <PREPROCESSED_SOURCE>")
  set(CMAKE_${lang}_CREATE_ASSEMBLY_SOURCE
      "<CMAKE_${lang}_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -S <SOURCE> -o <ASSEMBLY_SOURCE>")
  # The macros the compiler predefines (for tools that read them).
  set(CMAKE_${lang}_COMPILER_PREDEFINES_COMMAND
      ${CMAKE_${lang}_COMPILER} -x ${_velk_x} -E -dM /dev/null)

  # Link-time optimisation: intermediate code in the objects, archives made
  # by velk-ar and velk-ranlib (which load the link-time plug-in).
  set(_CMAKE_${lang}_IPO_SUPPORTED_BY_CMAKE YES)
  set(_CMAKE_${lang}_IPO_MAY_BE_SUPPORTED_BY_COMPILER YES)
  set(CMAKE_${lang}_COMPILE_OPTIONS_IPO "-flto")
  unset(CMAKE_${lang}_LINK_OPTIONS_IPO)
  set(CMAKE_${lang}_ARCHIVE_CREATE_IPO
      "<CMAKE_AR> qc <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND_IPO
      "<CMAKE_AR> q <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH_IPO "<CMAKE_RANLIB> <TARGET>")

  # Precompiled headers: <header>.gch beside the header, which the compiler
  # takes in place of the header it includes with -include.
  set(CMAKE_${lang}_COMPILE_OPTIONS_CREATE_PCH
      -x ${_velk_x}-header -include <PCH_HEADER>)
  set(CMAKE_${lang}_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
  unset(CMAKE_${lang}_COMPILE_OPTIONS_INVALID_PCH)
  unset(CMAKE_${lang}_COMPILE_OPTIONS_INSTANTIATE_TEMPLATES_PCH)
  set(CMAKE_PCH_EXTENSION .gch)
  set(CMAKE_PCH_PROLOGUE "")

  # The dialects: -std=c++NN (cNN) follows the standard, -std=zeb++NN
  # (zebNN) adds velk's extensions, which CMake asks for unless a target
  # sets CXX_EXTENSIONS (C_EXTENSIONS) off.  Every dialect velk++ has is
  # complete, so compile features are those of the dialect.
  set(CMAKE_${lang}_STANDARD_DEFAULT
      ${CMAKE_${lang}_STANDARD_COMPUTED_DEFAULT})
  set(CMAKE_${lang}_EXTENSIONS_DEFAULT
      ${CMAKE_${lang}_EXTENSIONS_COMPUTED_DEFAULT})
  if("${lang}" STREQUAL "CXX")
    foreach(_velk_std 98 11 14 17 20 23)
      set(CMAKE_CXX${_velk_std}_STANDARD_COMPILE_OPTION
          "-std=c++${_velk_std}")
      set(CMAKE_CXX${_velk_std}_EXTENSION_COMPILE_OPTION
          "-std=zeb++${_velk_std}")
      set(CMAKE_CXX${_velk_std}_STANDARD__HAS_FULL_SUPPORT ON)
    endforeach()
  else()
    foreach(_velk_std 90 99 11 17 23)
      set(_velk_name ${_velk_std})
      if(_velk_std STREQUAL "23")
        set(_velk_name 2x)
      endif()
      set(CMAKE_C${_velk_std}_STANDARD_COMPILE_OPTION "-std=c${_velk_name}")
      set(CMAKE_C${_velk_std}_EXTENSION_COMPILE_OPTION
          "-std=zeb${_velk_name}")
      set(CMAKE_C${_velk_std}_STANDARD__HAS_FULL_SUPPORT ON)
    endforeach()

    # velk++ links C with the C++ driver: the -x c that CMake passes with
    # every C compile must not reach the objects of a link.
    set(CMAKE_C_LINK_EXECUTABLE
        "<CMAKE_C_COMPILER> -x none <FLAGS> <CMAKE_C_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
    set(CMAKE_C_CREATE_SHARED_LIBRARY
        "<CMAKE_C_COMPILER> -x none <CMAKE_SHARED_LIBRARY_C_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_C_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES>")
    set(CMAKE_C_CREATE_SHARED_MODULE "${CMAKE_C_CREATE_SHARED_LIBRARY}")
  endif()
endmacro()

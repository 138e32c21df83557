#!/bin/sh
# The host adapter toolchain: one small script installed under the names of
# the programs velk++ and its archive tool wrappers run: the C and C++
# compiler propers (tarn1, tarn1xx), the assembler (as), the linker
# front-end (sheaf2), the linker (ld) and the archive tools (ar, nm,
# ranlib).  It takes exactly the command lines it is given and carries them
# out with the host's tools: the compiler propers compile to host assembly
# (or, for link-time optimisation, to the host compiler's intermediate code)
# with the host's clang, the assembler assembles with it, the linker
# front-end links with the host's clang++, and ld, ar, nm and ranlib are the
# host's own.  What only the aarch64 FreeBSD target understands (its ABI and
# endianness switches, start files, dynamic linker, run path, link-time
# plug-in, hash style and run-time libraries, and warnings and debugging
# forms of velk's own) is mapped to the host or dropped; what the host
# cannot do fails with a message that names the adapter.  Each program ends
# by exec'ing the host tool, and what it runs before that it stops on a
# signal, leaving no file behind.  A test and demonstration tool, never
# part of an installation.
#
#   host-adapter.sh --install PREFIX/bin/velk++
# installs the adapter into that velk++'s tree, in place of whatever is
# there, where velk++ and the wrappers look for those programs.
#
# VELK_HOST_CC and VELK_HOST_CXX name the host compilers (default clang and
# clang++); ld, ar, nm and ranlib are the first of those names on PATH that
# is not the adapter itself.
set -eu
cc=${VELK_HOST_CC:-clang}
cxx=${VELK_HOST_CXX:-clang++}
# The search paths velk++ exports are the target's; the host back end must
# not look for its own programs and libraries there.
unset COMPILER_PATH LIBRARY_PATH

self=${0##*/}
next='' # what the argument after an option is
# The target's installation prefix, whose directories mean nothing here.
target_prefix=/usr/local/brae13

note() { echo "$self (host adapter): $*" >&2; }

# A scratch file: open for writing on descriptor 3 and for reading on 4 (also
# readable again from the start as /dev/fd/4), and already unlinked, so that
# nothing is left behind however the adapter ends.
scratch_file() {
  for signal in HUP INT TERM PIPE; do
    trap 'rm -f "${scratch:-}"; trap - '$signal'; kill -s '$signal' $$' \
      "$signal"
  done
  scratch=$(mktemp "${TMPDIR:-/tmp}/host-adapter-XXXXXX")
  exec 3> "$scratch" 4< "$scratch"
  rm -f "$scratch"
  scratch=''
}

# Runs "$@" as a child, standard input included, and waits for it; status is
# its exit status.  A signal to the adapter stops the child too and then ends
# the adapter by the same signal, so no host tool goes on working for a run
# that was stopped.  The adapter's last step is always an exec.
run_child() {
  exec 5<&0
  "$@" <&5 5<&- &
  child=$!
  for signal in HUP INT TERM PIPE; do
    trap 'kill -s '$signal' "$child" 2> /dev/null; wait "$child"; '\
'trap - '$signal'; kill -s '$signal' $$' "$signal"
  done
  status=0
  wait "$child" || status=$?
  exec 5<&-
}

# The arguments "$@" with every @file replaced by the arguments it holds, read
# as velk++ reads and writes them (white space separates; a backslash makes
# the next character literal; single and double quotes make literal
# sections), as one text of single-quoted words for eval.  An @file that
# cannot be read stays as it is.
expanded=''
quote_word() {
  rest=$1
  expanded="$expanded '"
  while :; do
    case $rest in
    *\'*)
      expanded="$expanded${rest%%\'*}'\"'\"'"
      rest=${rest#*\'} ;;
    *) expanded="$expanded$rest'"; return ;;
    esac
  done
}
read_argument_file() {
  LC_ALL=C awk '
    function flush(  n, parts, k, word) {
      if (!have) return
      n = split(current, parts, "\047")
      word = parts[1]
      for (k = 2; k <= n; k++) word = word "\047\"\047\"\047" parts[k]
      printf " \047%s\047", word
      current = ""; have = 0
    }
    {
      line = $0 "\n"
      for (i = 1; i <= length(line); i++) {
        c = substr(line, i, 1)
        if (escaped) { current = current c; escaped = 0; continue }
        if (c == "\\") { escaped = 1; have = 1; continue }
        if (quote != "") {
          if (c == quote) quote = ""; else current = current c
          continue
        }
        if (c == "\047" || c == "\"") { quote = c; have = 1; continue }
        if (c == " " || c == "\t" || c == "\n" || c == "\v" || \
            c == "\f" || c == "\r") { flush(); continue }
        current = current c; have = 1
      }
    }
    END { flush() }' "$1"
}
expand_argument_files() {
  rounds=0
  while :; do
    expanded='' found=''
    for a do
      file=${a#@}
      if [ "$file" != "$a" ] && [ -f "$file" ] && [ -r "$file" ]; then
        expanded="$expanded $(read_argument_file "$file")"
        found=yes
      else
        quote_word "$a"
      fi
    done
    [ -n "$found" ] || return 0
    rounds=$((rounds + 1))
    if [ "$rounds" -gt 100 ]; then
      note "too many @-files encountered"
      exit 1
    fi
    eval "set -- $expanded"
  done
}

# The host's program $1: the first on PATH that is not this adapter.
host_program() {
  here=$(cd -P -- "$(dirname -- "$0")" && pwd)
  old_ifs=$IFS
  IFS=:
  for dir in $PATH; do
    [ -n "$dir" ] && [ -x "$dir/$1" ] || continue
    [ "$(cd -P -- "$dir" && pwd)" != "$here" ] || continue
    IFS=$old_ifs
    echo "$dir/$1"
    return
  done
  IFS=$old_ifs
  note "the host has no $1 on PATH"
  exit 1
}

# A help run (--help, --target-help, --help=..., --version): velk++ asks
# each program for its part of the answer.  The adapter's part says what
# carries its commands out; the outputs velk++ named are left empty.
help_run() {
  echo "$self: the host adapter toolchain; its commands are carried out by $1."
  echo "The options it takes are velk++'s; see velk++ --help."
  shift
  for out do
    [ -z "$out" ] || : > "$out"
  done
  exit 0
}

# The host's spelling of velk++'s dialect $1 for language $2 (c or c++):
# the ISO name, or the nearest older one the host knows when it does not
# know the newest names.  Empty when the dialect is for the other language
# or for none the host compiles.
host_dialect() {
  case $2:$1 in
  c++:c++98 | c++:zeb++98) echo c++98 ;;
  c++:c++11 | c++:zeb++11) echo c++11 ;;
  c++:c++14 | c++:zeb++14) echo c++14 ;;
  c++:c++17 | c++:zeb++17) echo c++17 ;;
  c++:c++20 | c++:zeb++20) first_known c++ c++20 c++2a ;;
  c++:c++23 | c++:zeb++23) first_known c++ c++23 c++2b ;;
  c:c90 | c:zeb90) echo c90 ;;
  c:iso9899:199409) echo iso9899:199409 ;;
  c:c99 | c:zeb99) echo c99 ;;
  c:c11 | c:zeb11) echo c11 ;;
  c:c17 | c:zeb17) echo c17 ;;
  c:c2x | c:zeb2x) first_known c c23 c2x ;;
  esac
}

# The first of the dialects $2... that the host compiler takes for
# language $1 (the last one when it takes none of them).
first_known() {
  language=$1
  shift
  for dialect do
    if "$cc" "-std=$dialect" -x "$language" -E - < /dev/null > /dev/null 2>&1
    then
      echo "$dialect"
      return
    fi
  done
  echo "$dialect"
}

# Whether file $1 begins with the text $2.
begins_with() {
  [ "$(head -c "${#2}" -- "$1" 2> /dev/null)" = "$2" ]
}

# Whether $1 is a linker option whose value is the next argument, as the
# linker reads it (long options with one dash or two).
linker_option_with_value() {
  case $1 in
  -[aAbcefFGhIlLmoOPRTuyYz]) return 0 ;;
  --*) name=${1#--} ;;
  -*) name=${1#-} ;;
  *) return 1 ;;
  esac
  case $name in
  architecture | audit | auxiliary | defsym | dependency-file | \
    dynamic-linker | dynamic-list | entry | error-handling-script | \
    exclude-libs | export-dynamic-symbol | export-dynamic-symbol-list | \
    filter | format | hash-size | image-base | just-symbols | library | \
    library-path | Map | mri-script | oformat | output | package-metadata | \
    plugin | plugin-opt | require-defined | retain-symbols-file | rpath | \
    rpath-link | script | section-start | soname | sort-section | \
    Tbss | Tdata | Ttext | Ttext-segment | Trodata-segment | \
    Tldata-segment | trace-symbol | undefined | version-script | wrap)
    return 0 ;;
  esac
  return 1
}

# velk++ hands its programs @files (response files) when its own command line
# had one; the host tools must see the arguments they hold.
case $self in
tarn1 | tarn1xx | as | sheaf2)
  for a do
    case $a in
    @?*)
      expand_argument_files "$@"
      eval "set -- $expanded"
      break ;;
    esac
  done ;;
esac
n=$#

case $self in
tarn1 | tarn1xx)
  lang=c
  [ "$self" = tarn1xx ] && lang=c++
  deps='' depfile='' explicit_depfile='' target='' dumpbase='' dumpext=''
  dumpdir='' input='' debug='' out='' pch='' help='' coverage=''
  preprocess='' verbose='' names=''
  for a do
    case $next in
    keep) set -- "$@" "$a"; next=; continue ;;
    drop) next=; continue ;;
    out) out=$a; next=; continue ;;
    depfile) depfile=$a; next=; continue ;;
    mf) explicit_depfile=$a; next=; continue ;;
    target) target=yes; set -- "$@" "$a"; next=; continue ;;
    dumpbase) dumpbase=$a; next=; continue ;;
    dumpext) dumpext=$a; next=; continue ;;
    dumpdir) dumpdir=$a; next=; continue ;;
    pch) pch=$a; next=; continue ;;
    include)
      # A header precompiled by the host compiler stands beside it.
      if begins_with "$a.gch" CPCH; then
        set -- "$@" -include-pch "$a.gch"
      else
        set -- "$@" -include "$a"
      fi
      next=; continue ;;
    esac
    case $a in
    -o) next=out ;;
    -include) next=include ;;
    -D | -U | -I | -A | -imacros | -isystem | -iquote | -idirafter)
      set -- "$@" "$a"; next=keep ;;
    -MT | -MQ) set -- "$@" "$a"; next=target ;;
    -MD | -MMD) deps=$a; next=depfile ;;
    -MF) next=mf ;;
    -dumpbase) next=dumpbase ;;
    -dumpbase-ext) next=dumpext ;;
    -dumpdir) next=dumpdir ;;
    --output-pch) next=pch ;;
    -iprefix | -iwithprefix | -iwithprefixbefore | -imultilib | \
      -imultiarch | -isysroot | -auxbase | -auxbase-strip | -aux-info | \
      --param)
      next=drop ;;
    --help | --help=* | --target-help | --version) help=yes ;;
    -v) verbose=yes ;;
    -version | -quiet | -fpreprocessed | -fno-directives-only | -m*) ;;
    -lang-asm) lang=assembler-with-cpp ;;
    -std=*)
      dialect=$(host_dialect "${a#-std=}" "${lang%-with-cpp}")
      if [ -n "$dialect" ]; then
        set -- "$@" "-std=$dialect"
      else
        note "$a is not a dialect of $(echo "$lang" | tr a-z A-Z); ignored"
      fi ;;
    # Debugging information: the host's levels; velk's debugger flavour and
    # DWARF versions become plain debugging information (the version is the
    # adapter's, below); the other formats, and the fine controls the host
    # compiler has no counterpart for, are dropped.
    -g0 | -gwren0) debug=''; set -- "$@" -g0 ;;
    -g | -g[123]) debug=yes; set -- "$@" "$a" ;;
    -gwren[123]) debug=yes; set -- "$@" "-g${a#-gwren}" ;;
    -gwren | -gdwarf | -gdwarf-* | -gdwarf[0-9]*)
      [ -n "$debug" ] || set -- "$@" -g
      debug=yes ;;
    -gcolumn-info | -gno-column-info) set -- "$@" "$a" ;;
    -g*) ;;
    # Warnings whose argument is a level (velk++ hands -Wformat on as
    # -Wformat=1, -Wno-format as -Wno-format=0): the host has the warning
    # without levels, on for any level but 0.  Warnings the host does not
    # know are dropped quietly (see the end of the command line below).
    -W*=*)
      name=${a%%=*}
      name=${name#-W}
      level=${a#*=}
      case $name in
      no-*) name=${name#no-}; level=0 ;;
      esac
      case $name in
      array-bounds | array-parameter | attribute-alias | catch-value | \
        dangling-pointer | format-overflow | format-truncation | format | \
        implicit-fallthrough | overloaded-virtual | placement-new | \
        shift-overflow | strict-aliasing | strict-overflow | \
        stringop-overflow | unused-const-variable | use-after-free)
        if [ "$level" = 0 ]; then
          set -- "$@" "-Wno-$name"
        else
          set -- "$@" "-W$name"
        fi ;;
      *) set -- "$@" "$a" ;;
      esac ;;
    # The target's linker, link-time plug-in, dumps and debugging checks
    # are none of the host compiler's business.
    -fuse-ld=* | -fuse-linker-plugin | -fno-use-linker-plugin | -fdump-* | \
      -fcompare-debug* | -flto-partition=* | -flto-compression-level=* | \
      -ffat-lto-objects | -fno-fat-lto-objects | -fworking-directory | \
      -fno-working-directory | --param=*) ;;
    -ftest-coverage) coverage=yes; set -- "$@" "$a" ;;
    -E | -M | -MM) preprocess=yes; set -- "$@" "$a" ;;
    -dM | -dD | -dI) set -- "$@" "$a" ;;
    # Macro names only: the definitions, cut to their names below.
    -dN) names=yes; set -- "$@" -dD ;;
    -dU)
      note "the host compiler does not list the macros a source uses (-dU)"
      exit 1 ;;
    -O* | -W* | -w | -f* | -pedantic* | -ansi | -D?* | -U?* | -I?* | -C | \
      -CC | -P | -H | -MP | -MG | -p | -pg | -pthread | -undef | \
      -nostdinc | -nostdinc++ | -traditional-cpp | -trigraphs | @*)
      set -- "$@" "$a" ;;
    -) input=- ;;
    -*) ;; # meaningful only to the target's compiler
    *) input=$a ;;
    esac
  done
  shift "$n"
  [ -z "$help" ] || help_run "$cc" "$out"
  if [ "$input" != - ] && [ ! -e "$input" ]; then
    echo "$self: error: $input: No such file or directory" >&2
    exit 1
  fi
  case $input in
  *.i) lang=cpp-output ;;
  *.ii) lang=c++-cpp-output ;;
  esac
  if [ -n "$deps" ]; then
    set -- "$@" "$deps" -MF "${explicit_depfile:-$depfile}"
    # Without -MT the rule is for the object file the user asked for.
    [ -n "$target" ] || set -- "$@" -MT "${dumpbase%"$dumpext"}.o"
  fi
  # velk's warnings the host compiler does not have are none of its
  # business: it drops them without a word.
  set -- "$@" -Wno-unknown-warning-option
  if [ -n "$verbose" ]; then
    # The compiler proper's -v lists its include directories, where build
    # tools read them; the host compiler's own banner and notes stay out,
    # and the compile itself runs quietly.
    scratch_file
    run_child "$cc" "$@" -E -Xclang -v -x "$lang" /dev/null -o /dev/null 2>&3
    awk '/^#include .* search starts here:$/ { show = 1 }
      show { print }
      /^End of search list\.$/ { show = 0 }' /dev/fd/4 >&2
    exec 3>&- 4<&-
  fi
  # Host assembly with DWARF 5 line tables draws warnings from the host
  # assembler; version 4 assembles quietly.
  [ -z "$debug" ] || set -- "$@" -gdwarf-4
  if [ -n "$coverage" ]; then
    # The notes and the run-time counts are named after the auxiliary
    # name velk++ gave (its dump directory and base), not after the
    # temporary assembly file.
    aux="$dumpdir${dumpbase%"$dumpext"}"
    case $aux in
    /*) ;;
    *) aux="$(pwd)/$aux" ;;
    esac
    set -- "$@" -Xclang "-coverage-notes-file=$aux.gcno" \
      -Xclang "-coverage-data-file=$aux.gcda"
  fi
  if [ -n "$pch" ]; then
    # The precompiled header goes where velk++ asked; the assembly output
    # it also names stays empty.
    [ -z "$out" ] || : > "$out"
    exec "$cc" "$@" -o "$pch" -x "${lang%-header}-header" "$input"
  fi
  [ -n "$preprocess" ] || set -- -S "$@"
  if [ -n "$names" ]; then
    scratch_file
    run_child "$cc" "$@" -x "$lang" "$input" >&3
    [ "$status" -eq 0 ] || exit "$status"
    exec 3>&-
    [ -z "$out" ] || exec > "$out"
    exec sed 's/^\(#define [A-Za-z_][A-Za-z0-9_]*\).*/\1/' /dev/fd/4
  fi
  [ -z "$out" ] || set -- "$@" -o "$out"
  exec "$cc" "$@" -x "$lang" "$input"
  ;;
as)
  input=- out='' help=''
  for a do
    case $next in
    drop) next=; continue ;;
    out) out=$a; next=; continue ;;
    esac
    case $a in
    -o) next=out ;;
    -I | -mabi | -march | -mcpu | --debug-prefix-map) next=drop ;;
    --help | --target-help | --version) help=yes ;;
    -*) ;; # the target's assembler switches
    *) input=$a ;;
    esac
  done
  shift "$n"
  [ -z "$help" ] || help_run "$cc" "$out"
  [ -z "$out" ] || set -- "$@" -o "$out"
  if [ "$input" = - ]; then
    # Assembler text from a pipe: kept in a scratch file, so that
    # intermediate code can be told from assembly.
    [ -n "$out" ] || set -- "$@" -o a.out
    scratch_file
    run_child cat >&3
    [ "$status" -eq 0 ] || exit "$status"
    exec 3>&-
    input=/dev/fd/4
  elif [ ! -e "$input" ]; then
    echo "$self: error: $input: No such file or directory" >&2
    exit 1
  fi
  # For link-time optimisation the compiler proper wrote the host
  # compiler's intermediate code, which becomes an object of intermediate
  # code for the link.
  if begins_with "$input" '; ModuleID'; then
    lto=-flto
    case ${SHEAF_VELK_OPTIONS:-} in
    *"'-flto=thin'"*) lto=-flto=thin ;;
    esac
    exec "$cc" -c "$lto" "$@" -x ir "$input"
  fi
  exec "$cc" -c "$@" -x assembler "$input"
  ;;
sheaf2)
  shared='' verbose='' help='' static_state='' plugin='' lto=''
  for a do
    case $next in
    keep) set -- "$@" "$a"; next=; continue ;;
    drop) next=; continue ;;
    pair)
      # The target's run path means nothing on the host.
      case $option:$a in
      -rpath:"$target_prefix" | -rpath:"$target_prefix"/* | \
        --rpath:"$target_prefix" | --rpath:"$target_prefix"/* | \
        -R:"$target_prefix" | -R:"$target_prefix"/*) ;;
      *) set -- "$@" -Xlinker "$option" -Xlinker "$a" ;;
      esac
      next=; continue ;;
    esac
    case $a in
    -o) set -- "$@" "$a"; next=keep ;;
    # The link-time plug-in velk++ hands its linker becomes the host's own:
    # objects of intermediate code, alone or in archives, link.
    -plugin) plugin=yes; next=drop ;;
    -dynamic-linker | -m) next=drop ;;
    -plugin-opt=* | --hash-style=* | --eh-frame-hdr | -X | -EL | -EB | -m*) ;;
    -V | -v) verbose=yes ;;
    --help | --target-help | --version) help=yes ;;
    # The host's C++ library and start-up code come with the host's
    # clang++; its run-time libraries for coverage and the sanitizers
    # come with the matching switches.
    -lvelkcxx | -lvelk | -lvelk_s | -lvelk_eh) ;;
    -lvelkcov) set -- "$@" --coverage ;;
    -lasan) set -- "$@" -fsanitize=address ;;
    -lhwasan) set -- "$@" -fsanitize=hwaddress ;;
    -ltsan) set -- "$@" -fsanitize=thread ;;
    -lubsan) set -- "$@" -fsanitize=undefined ;;
    -llsan) set -- "$@" -fsanitize=leak ;;
    */libasan_preinit.o | libasan_preinit.o) ;;
    -Bshareable | -shared) shared=yes; set -- "$@" -shared ;;
    # The library search mode in force when the host adds its own
    # libraries decides whether the link is static.
    -Bstatic | -static | -dn | -non_shared)
      static_state=yes; set -- "$@" -Xlinker -Bstatic ;;
    -Bdynamic | -dy | -call_shared)
      static_state=''; set -- "$@" -Xlinker -Bdynamic ;;
    -flto=thin) lto=$a ;;
    -flto | -flto=*) lto=-flto ;;
    -fno-lto) ;;
    -fuse-ld=*)
      if ! command -v "ld.${a#-fuse-ld=}" > /dev/null 2>&1; then
        note "the host has no linker ld.${a#-fuse-ld=} for $a"
        exit 1
      fi
      set -- "$@" "$a" ;;
    -pie | -no-pie | -L?* | -l?*) set -- "$@" "$a" ;;
    -rpath="$target_prefix" | -rpath="$target_prefix"/* | \
      --rpath="$target_prefix" | --rpath="$target_prefix"/* | \
      -R"$target_prefix" | -R"$target_prefix"/*) ;;
    -*)
      if linker_option_with_value "$a"; then
        option=$a
        next=pair
      else
        set -- "$@" -Xlinker "$a"
      fi ;;
    */crt1.o | */crti.o | */crtn.o | */crtbegin*.o | */crtend*.o | \
      */gcrt1.o | */Scrt1.o | */crtfastmath.o | crt1.o | crti.o | crtn.o | \
      crtbegin*.o | crtend*.o | gcrt1.o | Scrt1.o | crtfastmath.o) ;;
    *) set -- "$@" "$a" ;;
    esac
  done
  shift "$n"
  [ -z "$help" ] || help_run "$cxx"
  [ -z "$static_state" ] || [ -n "$shared" ] || set -- -static "$@"
  [ -z "$plugin" ] || set -- "${lto:--flto}" "$@"
  if [ -n "$verbose" ]; then
    # The directories the host linker searches, where build tools that
    # read -v look for the compiler's implicit link directories.
    echo "Library search paths:" >&2
    "$(host_program ld)" --verbose 2> /dev/null | awk '{
      while (match($0, /SEARCH_DIR\("[^"]*"\)/)) {
        dir = substr($0, RSTART + 12, RLENGTH - 14)
        sub(/^=/, "", dir)
        print "\t" dir
        $0 = substr($0, RSTART + RLENGTH)
      }
    }' >&2
    echo " $cxx $*" >&2
  fi
  exec "$cxx" "$@"
  ;;
ld | ar | nm | ranlib)
  # The host's own tool; the archive tools lose the target's link-time
  # plug-in that the wrappers hand them (the host's tools find the host's
  # plug-ins themselves).
  for a do
    case $next in
    drop) next=; continue ;;
    esac
    case $self:$a in
    ar:--plugin | nm:--plugin | ranlib:--plugin) next=drop ;;
    *) set -- "$@" "$a" ;;
    esac
  done
  shift "$n"
  exec "$(host_program "$self")" "$@"
  ;;
host-adapter.sh)
  if [ $# -ne 2 ] || [ "$1" != --install ]; then
    echo "usage: $0 --install PREFIX/bin/velk++" >&2
    exit 2
  fi
  # Where velk++ looks for programs: its own exec directory first, the
  # target's tool directory last.
  dirs=$("$2" -print-search-dirs | sed -n 's/^programs: =//p')
  exec_dir=${dirs%%:*}
  tool_dir=${dirs##*:}
  [ -n "$exec_dir" ] && [ -n "$tool_dir" ] || {
    echo "$0: $2 gives no program directories" >&2
    exit 1
  }
  mkdir -p "$exec_dir" "$tool_dir"
  for program in "$exec_dir/tarn1" "$exec_dir/tarn1xx" "$exec_dir/sheaf2" \
    "$tool_dir/as" "$tool_dir/ld" "$tool_dir/ar" "$tool_dir/nm" \
    "$tool_dir/ranlib"; do
    # An installed program may be a hard link into another tree: replace
    # it, never write through it.
    rm -f "$program"
    cp "$0" "$program"
    chmod 755 "$program"
  done
  ;;
*)
  echo "host-adapter: installed under an unknown name: $self" >&2
  exit 1
  ;;
esac

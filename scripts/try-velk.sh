#!/bin/sh
# Builds the installed programs (not the tests), lays them into a throwaway
# prefix and runs `velk++ -v -O2 examples/hello.cc -o hello` there.
#
#   scripts/try-velk.sh [DIR]
#
# With DIR (a new or empty directory, or the prefix of an earlier try), the
# prefix is laid there and kept, for builds of your own.
#
# With the host's clang present, the compiler propers, assembler and linker
# front-end in the prefix are the host adapter toolchain (tests/adapter/),
# which carries velk++'s commands out with clang, so the result runs: the
# script ends with the program's own output.  Without clang they are the
# stand-in toolchain, and the script lists the programs velk++ started and
# the arguments it gave them.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build/default"
log=$(mktemp "${TMPDIR:-/tmp}/velk-try-build-XXXXXX")
if [ $# -gt 0 ]; then
  if [ -n "$(ls -A "$1" 2> /dev/null)" ] && [ ! -x "$1/bin/velk++" ]; then
    echo "try-velk.sh: $1 is neither empty nor an earlier prefix" >&2
    rm -f "$log"
    exit 2
  fi
  mkdir -p "$1"
  prefix=$(cd "$1" && pwd)
  rm -rf "${prefix:?}"/*
  trap 'rm -f "$log"' EXIT
else
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/velk-try-XXXXXX")
  trap 'rm -rf "$prefix" "$log"' EXIT
fi

# The test stage is the installed tree plus the stand-in toolchain; building
# it builds exactly the programs that are installed.
echo "== building velk++ and the stand-in toolchain (log: quiet unless it fails)"
if ! { cmake --preset default -S "$src" &&
  cmake --build "$build" --target stage; } > "$log" 2>&1; then
  cat "$log"
  echo "== the build failed"
  exit 1
fi
cp -R "$build/stage/." "$prefix/"
mkdir "$prefix/work"
cp "$src/examples/hello.cc" "$prefix/work/"

# What to put in a build to use the prefix, when it is kept.
usage() {
  [ $# -gt 0 ] || return 0
  echo "== the prefix stays in $prefix; point a build at it with"
  echo "   CXX=$prefix/bin/velk++ (make, ./configure), or"
  echo "   cmake -DCMAKE_TOOLCHAIN_FILE=$prefix/share/velk/cmake/velk.cmake"
}

# The installed velk++ names its own target.
target=$("$prefix/bin/velk++" -dumpmachine)
if command -v clang > /dev/null 2>&1 && command -v clang++ > /dev/null 2>&1; then
  sh "$src/tests/adapter/host-adapter.sh" --install "$prefix/bin/velk++"
  echo "== installed into $prefix, with the host adapter toolchain"
  echo "   (tests/adapter/: tarn1, tarn1xx, as, sheaf2, ld, ar, nm and ranlib"
  echo "   carry velk++'s commands out with the host's clang and tools)"
  cd "$prefix/work"
  echo "== velk++ -v -O2 hello.cc -o hello"
  status=0
  "$prefix/bin/velk++" -v -O2 hello.cc -o hello || status=$?
  echo "== exit status: $status"
  [ "$status" -eq 0 ] || exit "$status"
  echo "== ./hello"
  ./hello
  usage "$@"
  exit
fi

cd "$prefix/work"
echo "== installed into $prefix (stand-in toolchain in libexec/ and" \
  "$target/bin/)"
echo "== no clang on this machine: the stand-in toolchain records the calls"
echo "   and makes no program that runs"
echo "== velk++ -v -O2 hello.cc -o hello"
status=0
VELK_STANDIN_LOG="$prefix/calls.log" "$prefix/bin/velk++" -v -O2 hello.cc \
  -o hello || status=$?
echo "== exit status: $status"
echo "== programs started (from the stand-in toolchain's log):"
awk '/^call /{printf "%s", $2} /^arg /{sub(/^arg /,""); printf " %s", $0}
     /^end$/{print ""}' "$prefix/calls.log"
usage "$@"
exit "$status"

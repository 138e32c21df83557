#!/bin/sh
# Runs two velk++ programs over the same random command lines with -### and
# reports every line whose output (standard output, standard error and exit
# status) differs.  For changes that must not change what velk++ does: build
# the program before and after, then
#
#   scripts/compare-echo.sh OLD_VELK++ NEW_VELK++ [COUNT [SEED]]
#
# Both run as bin/velk++ of a copy of the default build's test stage (the
# paths velk++ prints depend on where it lies), in the same directory, so
# only the names of temporary files and the random seeds of -fcompare-debug
# differ; those are masked.  COUNT
# command lines (default 2000) come from a pool of options, misspelt ones
# included, and a few inputs; SEED (default 1) chooses them.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD NEW [COUNT [SEED]]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
count=${3:-2000}
seed=${4:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/build/default/stage" "$work/stage"
mkdir "$work/run" "$work/tmp"
cd "$work/run"
printf 'int main() {}\n' >hello.cc
printf 'int x;\n' >a.c
printf -- '-DFROM_FILE=1 -O1\n-Wall\n' >args

# One command line per line, words separated by blanks.
awk -v count="$count" -v seed="$seed" 'BEGIN {
  srand(seed)
  n = split("-O2 -O0 -O3 -Os -g -g0 -ggdb -c -S -E -o|out -Wall -Wextra " \
    "-Werror -Wno-unused -Wnoall -DX=1 -UY -I|inc -Iinc -Ldir -lm -pthread " \
    "-shared -static -static-libvelk -fPIC -fpic -fno-pic -std=c++17 " \
    "-std=zeb++20 -std=c++2a -x|c -x|c++ -x|none -v -save-temps " \
    "-save-temps=obj -pipe -M -MD -MMD -MF|dep.d -MT|t -fcompare-debug " \
    "-flto -fno-lto -fsanitize=address -fsanitize=adress -fsanitize=all " \
    "-nostdlib -nostartfiles -Wl,-z,now -Xlinker|-q -fomit-frame-pointer " \
    "-fomit-frame-ponter -frobnicate -fno-exceptions -fno-rtti " \
    "-march=armv8-a -mcpu=native -mabi=lp64 -mbig-endian -dumpbase|d " \
    "-dumpdir|dd/ -B|bdir -isystem|sys -include|hello.cc --param=x=1 " \
    "-fdiagnostics-color=always -Wformat -Woverloaded-virtual " \
    "-fplugin=p.so -Q -quiet -time -print-search-dirs -dumpversion " \
    "-coverage -p -pg -rdynamic -s -symbolic -T|script.ld -u|sym -Wa,-a " \
    "-Wp,-DP -Xassembler|-a -Xpreprocessor|-DQ --help -fhelp @args " \
    "-specs=none.specs -wrapper|w -fuse-ld=bfd -gsplit-dwarf -r", pool, " ")
  m = split("hello.cc a.c x.o -lfoo missing.cc hello.cc", inputs, " ")
  for (line = 0; line < count; ++line) {
    words = ""
    k = int(rand() * 8)
    for (i = 0; i < k; ++i) {
      w = pool[1 + int(rand() * n)]
      gsub(/\|/, " ", w)
      words = words " " w
    }
    k = 1 + int(rand() * 2)
    for (i = 0; i < k; ++i)
      words = words " " inputs[1 + int(rand() * m)]
    print substr(words, 2)
  }
}' >lines

run() {
  cp "$1" "$work/stage/bin/velk++"
  while IFS= read -r line; do
    # The words are split at blanks on purpose.
    # shellcheck disable=SC2086
    # The output is kept outside the run's directory: "-o out" there is
    # a file velk++ may remove.
    TMPDIR=$work/tmp "$work/stage/bin/velk++" -### $line >"$work/out" 2>&1 \
      </dev/null && status=0 || status=$?
    printf '%s\n' "== $line (status $status)"
    sed -E -e 's#-frandom-seed=0x[0-9a-f]+#-frandom-seed=0xSEED#g' \
      -e 's#cc[A-Za-z0-9]{6}#ccXXXXXX#g' "$work/out"
  done <lines
}
run "$old" >"$work/old.txt"
run "$new" >"$work/new.txt"
if cmp -s "$work/old.txt" "$work/new.txt"; then
  echo "compare-echo: $count command lines, the same output"
else
  diff "$work/old.txt" "$work/new.txt" | head -n 60
  echo "compare-echo: the outputs differ" >&2
  exit 1
fi

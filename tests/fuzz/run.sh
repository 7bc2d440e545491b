#!/bin/sh
# Builds the parser fuzz target with clang++ (libFuzzer, ASan, UBSan) and runs it for SECONDS.
# Usage: tests/fuzz/run.sh SECONDS [BUILD_DIR]   (BUILD_DIR defaults to build/fuzz)
set -eu
seconds=${1:?usage: run.sh SECONDS [BUILD_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${2:-$root/build/fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=all -I"$root" \
    "$here/fuzz_parsers.cpp" \
    "$root"/ftpc/list_parse*.cpp "$root/ftpc/filetime.cpp" \
    "$root/ftpc/ftp_reply.cpp" "$root/ftpc/name_match.cpp" "$root/ftpc/trace_text.cpp" \
    "$root/ftpc/listing_reader.cpp" \
    -o "$out/fuzz_parsers"
# New inputs go to the build's corpus; the committed seeds are only read.
cd "$out"
exec ./fuzz_parsers -max_total_time="$seconds" -print_final_stats=1 corpus "$here/corpus"

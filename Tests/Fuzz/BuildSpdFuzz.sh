#!/usr/bin/env bash
# Builds and runs the libFuzzer program of SPD processing: Tests/Fuzz/BuildSpdFuzz.sh [seconds]
# Needs clang with libFuzzer, and the generated declarations of a host-test build (make test-host).
# The corpus starts with the board SPD images; the program and its corpus are under Build/Fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
edk2=${EDK2_DIR:-$("$root/Tools/Setup/FetchEdk2.sh")}
out="$root/Build/Fuzz"
mkdir -p "$out/corpus"
generated="$root/Build/HostTests/Generated"
[ -d "$generated" ] || { echo "run make test-host first (it generates $generated)" >&2; exit 1; }
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fshort-wchar \
  -fno-strict-aliasing "-DEFIAPI=__attribute__((ms_abi))" -include "$root/Tests/Host/Support/HostAutoGen.h" \
  -I"$generated" -I"$root/Tests/Host/Support" -I"$root/Include" -I"$root/MemoryInit/Include" \
  -I"$edk2/MdePkg/Include" -I"$edk2/MdePkg/Include/X64" -fno-pie -no-pie \
  "$root/Tests/Fuzz/SpdFuzz.cpp" "$root/Tests/Fuzz/FuzzStandIns.cpp" \
  "$root/MemoryInit/Spd/FrequencyTable.cpp" "$root/MemoryInit/Spd/SpdDecode.cpp" \
  "$root/MemoryInit/Spd/SpdTiming.cpp" "$root/MemoryInit/Common/Clock.cpp" -o "$out/SpdFuzz"
for image in "$root"/Emulation/Boards/Spd/*.spd; do
  { printf '\000\000'; cat "$image"; } > "$out/corpus/$(basename "$image")"
done
"$out/SpdFuzz" -max_total_time="${1:-60}" -max_len=2050 "$out/corpus"

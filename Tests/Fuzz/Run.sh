#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while, several at once:
#   Tests/Fuzz/Run.sh --edk2 DIR [--seconds N] [--jobs N] [--build-jobs N] [TARGET...]
# Everything goes under Build/Fuzz: the programs, the seeds (Seeds.py), the corpus each run grows (kept between
# runs), the log of each target and the inputs that found a fault (Findings/<target>/). The exit status is 1 when
# any target found one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/Build/Fuzz"
edk2="" seconds=600 jobs=4 build_jobs=4 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --edk2) edk2=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build-jobs) build_jobs=$2; shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ -n "$edk2" ] || { echo "error: --edk2 names the EDK II tree" >&2; exit 2; }
mkdir -p "$out/Logs"

echo "Building the fuzz targets"
CC=clang CXX=clang++ cmake -S "$root/Tests/Fuzz" -B "$out/Programs" -G Ninja -DEDK2_DIR="$edk2" \
  -DCMAKE_BUILD_TYPE=Debug >"$out/Logs/configure.log" 2>&1 ||
  { cat "$out/Logs/configure.log"; echo "error: configuring the fuzz targets failed"; exit 1; }
cmake --build "$out/Programs" -j "$build_jobs" >"$out/Logs/build.log" 2>&1 ||
  { grep -E -A3 'error|undefined' "$out/Logs/build.log" | head -n 60
    echo "error: building the fuzz targets failed (log: $out/Logs/build.log)"; exit 1; }
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(cd "$out/Programs" && ls -1 *Fuzz)

rm -rf "$out/Seeds"
"$root/Tests/Fuzz/Seeds.py" "$out/Seeds"

echo "Fuzzing ${targets[*]}: ${seconds} s each, ${jobs} at a time"
run_one() {
  local target=$1 out=$2 seconds=$3
  rm -rf "$out/Findings/$target"
  mkdir -p "$out/Corpus/$target" "$out/Findings/$target"
  # One worker that goes on after a fault, so that a run finds every fault it can in its time. -timeout: an
  # input that runs this long is a hang; the firmware's own waits are bounded well below it.
  UBSAN_OPTIONS=print_stacktrace=1 "$out/Programs/$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$out/Findings/$target/" "$out/Corpus/$target" \
    "$out/Seeds/$target" >"$out/Logs/$target.log" 2>&1 || true
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$out" "$seconds"

# A fault is told by the innermost frame of the product or of the target's entry in its report.
fault_of() {
  UBSAN_OPTIONS=print_stacktrace=1 timeout 60 "$1" "$2" 2>&1 | grep -E "^ +#[0-9]+ .* in .*$root/" | grep -v -e /Tests/Host/Support/ -e /Tests/Fuzz/FuzzSupport |
    head -1 | sed -e "s| *#[0-9]* 0x[0-9a-f]* in ||" -e "s|$root/||"
}

status=0
printf '%-18s %12s %8s %8s %8s %8s\n' target executions edges features corpus findings
for target in "${targets[@]}"; do
  line=$(grep -E '^#[0-9]+: cov:' "$out/Logs/$target.log" | tail -1 || true)
  read -r runs edges features corpus < <(sed -E 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+).*/\1 \2 \3 \4/' <<<"$line")
  findings=$(find "$out/Findings/$target" -type f | wc -l)
  printf '%-18s %12s %8s %8s %8s %8s\n' "$target" "${runs:-?}" "${edges:-?}" "${features:-?}" "${corpus:-?}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    for input in "$out/Findings/$target"/*; do fault_of "$out/Programs/$target" "$input"; done | sort | uniq -c |
      sed 's/^/    /'
  fi
done
[ $status -eq 0 ] || echo "Faults were found: the inputs are in $out/Findings/, the reports in $out/Logs/"
exit $status

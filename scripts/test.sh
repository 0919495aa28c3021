#!/usr/bin/env bash
# Sets up, builds and runs every test:
#  1. g++: the current and the older build, all tests of both (benchmarks are
#     built but not run);
#  2. clang with AddressSanitizer + UndefinedBehaviorSanitizer: the tests of
#     both builds again, and every fuzz target for a bounded time;
#  3. clang with ThreadSanitizer: the threading stress tests of both builds.
# Each tree builds only what it runs: the sanitizer trees leave out the tools,
# the demo and the benchmarks, which build (but do not run) in the first.
# It fits a two-core machine: JOBS=2 taskset -c 0,1 bash scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-30}
# A fixed seed makes a CI run repeat the same mutations as a local run, so a
# red fuzz stage points at a change, not at luck; set FUZZ_SEED=0 to explore.
FUZZ_SEED=${FUZZ_SEED:-1}
# Programs run outside ctest get a limit too, so a hang fails the stage
# (status 124) instead of stalling it; ctest entries carry their own.
RUN_LIMIT=${RUN_LIMIT:-900}
# Sanitizer builds: light optimisation and line tables keep them quick to build
# while their reports still name source lines.
SAN_FLAGS=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only"
  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only")
# Each stage line carries the seconds since the start, so a slow stage shows
# in the CI log.
stage() { echo "== [${SECONDS}s] $*"; }
bash scripts/setup.sh

stage "Build and test: current and older builds"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON >/dev/null
cmake --build build -j "$JOBS"
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
ctest --test-dir build --output-on-failure -j "$JOBS" | tee "$LOGS/current-and-older.log"

stage "Sanitizers: AddressSanitizer + UndefinedBehaviorSanitizer (current and older builds)"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja "${SAN_FLAGS[@]}" -DMORVANE_SANITIZE=ON -DMORVANE_FUZZ=ON \
  -DMORVANE_OLDER=ON -DMORVANE_BENCH=OFF -DMORVANE_PROGRAMS=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$JOBS" | tee "$LOGS/sanitizers.log"

# The malloc limit is what a small input can justify. Codecs that size a
# picture from its header alone (JPEG, PNG, BLP1 over a JPEG body) are only
# asked for its size by the targets when it exceeds their budget
# (fuzz/DecodeBudget.h), and each target replays its seeds under these limits
# in ctest (fuzz_<name>_seeds); a memory bomb trips it.
fuzzers=$(find build-asan/bin build-asan/bin/older -maxdepth 1 -name 'fuzz_*' -type f -executable | sort)
# Fuzzes one target for FUZZ_SECONDS; its output goes to the caller.
fuzz_one() {
  local f=$1 name base corpus work
  local dict=()
  name=$(basename "$f")
  # An older-build twin shares its target's corpus and dictionary.
  base=$(echo "${name#fuzz_}" | sed 's/_older$//')
  corpus="$ROOT/fuzz/corpus/$base"
  [ -f "$ROOT/fuzz/$base.dict" ] && dict=("-dict=$ROOT/fuzz/$base.dict")
  # Under $LOGS, so the exit trap removes it even when the target fails.
  work=$(mktemp -d "$LOGS/fuzz.XXXXXX")
  if [ -d "$corpus" ]; then cp -r "$corpus/." "$work/"; fi
  local status=0
  timeout -k 30 "$((FUZZ_SECONDS + RUN_LIMIT))" "$f" -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=10 \
    -rss_limit_mb=4096 -malloc_limit_mb=256 -print_final_stats=0 "${dict[@]}" "$work" || status=$?
  rm -rf "$work"
  return "$status"
}
# A libFuzzer target runs on one thread, so FUZZ_JOBS targets fuzz side by
# side, each on a core of its own for its whole FUZZ_SECONDS: each does what
# it would do alone, and the stage takes a fraction of the time. At most four,
# so that their memory limits together stay within the machine's.
FUZZ_JOBS=${FUZZ_JOBS:-$((JOBS < 4 ? JOBS : 4))}
set -- $fuzzers
while [ $# -gt 0 ]; do
  batch=()
  while [ $# -gt 0 ] && [ ${#batch[@]} -lt "$FUZZ_JOBS" ]; do batch+=("$1"); shift; done
  pids=()
  for f in "${batch[@]}"; do
    fuzz_one "$f" >"$LOGS/$(basename "$f").fuzz" 2>&1 &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    name=$(basename "${batch[$i]}")
    echo "== Fuzzing $name for ${FUZZ_SECONDS}s"
    if wait "${pids[$i]}"; then
      tail -n 3 "$LOGS/$name.fuzz"
    else
      # The whole report: the crash, its input and its stack.
      cat "$LOGS/$name.fuzz"
      echo "$name failed"
      exit 1
    fi
  done
done

stage "ThreadSanitizer stress tests (current and older builds)"
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja "${SAN_FLAGS[@]}" -DMORVANE_TSAN=ON -DMORVANE_OLDER=ON \
  -DMORVANE_BENCH=OFF -DMORVANE_PROGRAMS=OFF >/dev/null
stress=$(ninja -C build-tsan -t targets all | sed -n 's/^\(test_[a-z_]*stress\(_older\)\{0,1\}\): .*/\1/p' | sort -u)
# The older engine carries its own C++ runtime, whose guards of static
# initialisation ThreadSanitizer cannot see; what of it TSan reports is
# listed in tests/tsan-older.supp, for the older programs only.
OLDER_SUPP="$ROOT/tests/tsan-older.supp"
if [ -n "$stress" ]; then
  cmake --build build-tsan -j "$JOBS" --target $stress
  for t in $stress; do
    echo "-- $t"
    dir=build-tsan/bin
    options=halt_on_error=1
    case $t in
      *_older)
        dir=build-tsan/bin/older
        if [ -f "$OLDER_SUPP" ]; then options="$options:suppressions=$OLDER_SUPP"; fi
        ;;
    esac
    (cd "$dir" && TSAN_OPTIONS=$options timeout -k 30 "$RUN_LIMIT" "./$t")
  done
fi
# Every stage stops the script on a failure, so reaching here means all passed.
total=$(cat "$LOGS"/*.log | sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' | awk '{s += $1} END {print s + 0}')
stage "All test stages passed."
echo "$total passed, 0 failed"

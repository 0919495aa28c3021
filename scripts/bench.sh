#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), runs every bench_* program
# and prints one table of every case: our time, the reference's time measured
# in the same process, and ratio = ours / reference (lower is better).
#
#   BENCH_FILTER=regex   only the cases whose name matches (Google Benchmark's
#                        --benchmark_filter);
#   BENCH_CPU=n          pin every program to CPU n (taskset), for steadier figures;
#   BENCH_BUILD=dir      another build folder;
#   BENCH_SKIP_BUILD=1   run what that folder already holds, as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
BUILD=${BENCH_BUILD:-build-bench}
if [ -z "${BENCH_SKIP_BUILD:-}" ]; then bash scripts/setup.sh; fi
if ! command -v python3 >/dev/null; then
  SUDO=""
  if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq python3-minimal
fi

if [ -z "${BENCH_SKIP_BUILD:-}" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON -DMORVANE_OLDER=OFF >/dev/null
  # Only the benchmark programs (and what they link), not the test suites.
  mapfile -t TARGETS < <(cmake --build "$BUILD" --target help | grep -o '^bench_[A-Za-z0-9_]*' | sort -u)
  cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}" >/dev/null
fi

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
PIN=()
if [ -n "${BENCH_CPU:-}" ]; then PIN=(taskset -c "$BENCH_CPU"); fi
ARGS=(--benchmark_format=json)
if [ -n "${BENCH_FILTER:-}" ]; then ARGS+=("--benchmark_filter=$BENCH_FILTER"); fi

status=0
for program in "$BUILD"/bin/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  echo "running $name" >&2
  # The programs run beside their render modules, as the tests do.
  # The JSON goes to a file of its own: some programs print a note after it.
  if ! (cd "$BUILD/bin" && "${PIN[@]}" "./$name" "${ARGS[@]}" "--benchmark_out=$OUT/$name.json" \
      --benchmark_out_format=json) >"$OUT/$name.log" 2>&1; then
    echo "$name failed; its output:" >&2
    cat "$OUT/$name.log" >&2
    touch "$OUT/$name.failed"
    status=1
  fi
done

python3 - "$OUT" <<'EOF'
import glob, json, os, sys

def number(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:,.0f}"
    return f"{value:.3g}"

rows = []
names = {p[:p.rindex(".")] for p in glob.glob(os.path.join(sys.argv[1], "*.json")) + glob.glob(os.path.join(sys.argv[1], "*.failed"))}
for path in sorted(n + ".json" for n in names):
    program = os.path.basename(path)[:-len(".json")]
    failed = os.path.exists(path[:-len(".json")] + ".failed")
    try:
        with open(path) as f:
            runs = json.load(f).get("benchmarks", [])
    except (OSError, ValueError):
        runs = []
    if failed:
        rows.append((program, "(failed: its output is above)", None, None, None, ""))
    if not runs:
        continue
    # With repetitions, the median aggregate stands for the case.
    medians = {r.get("run_name") for r in runs if r.get("aggregate_name") == "median"}
    for r in runs:
        if r.get("run_type") == "aggregate":
            if r.get("aggregate_name") != "median":
                continue
            case = r.get("run_name", r["name"])
        else:
            if r.get("run_name") in medians:
                continue
            case = r["name"]
        if r.get("error_occurred"):
            rows.append((program, case, None, None, None, "error: " + r.get("error_message", "")))
            continue
        ours, reference, ratio = r.get("ours_ns"), r.get("reference_ns"), r.get("ratio")
        label = r.get("label", "")
        if ours is None or reference is None:
            label = label or "(no ours_ns/reference_ns counters)"
        rows.append((program, case, ours, reference, ratio, label))

header = ("program/case", "ours (ns)", "reference (ns)", "ratio", "reference")
table = [header] + [(f"{p}/{c}", number(o), number(r), "-" if q is None else f"{q:.3f}", l)
                    for p, c, o, r, q, l in rows]
widths = [max(len(row[i]) for row in table) for i in range(4)]
print("ratio = ours / reference: lower is better, 1.000 = as fast as the reference.")
for i, row in enumerate(table):
    cells = [row[0].ljust(widths[0])] + [row[k].rjust(widths[k]) for k in (1, 2, 3)] + [row[4]]
    print("  ".join(cells).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths) + "  " + "-" * 9)
EOF
exit $status

#!/bin/sh
# The soak: the autopilot plays RUNS whole runs back to back in one headless
# process, each started from the title menu, and the game reports at the end of
# every run how far it got and how much memory it holds. Fails when the resident
# size grows after the first run by more than SOAK_GROWTH_KB (default 2048), when
# any error line reaches the console or stderr, or when a run does not end.
#
# usage: tools/soak.sh [RUNS [BUILD_DIR]]
#   RUNS       runs to play (default: 50); a whole run is about 12 500 passes
#   BUILD_DIR  where the game is built (default: build)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-50}
build=${2:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
game=$build/mojidan
seed=${SOAK_SEED:-1}
growth_bound=${SOAK_GROWTH_KB:-2048}

case $runs in '' | *[!0-9]* | 0)
  echo "soak: RUNS must be a count from 1" >&2
  exit 2
  ;;
esac
if [ ! -x "$game" ]; then
  echo "soak: no game at $game; build it first (make build)" >&2
  exit 1
fi
if ! "$game" --no-such-option 2>&1 | grep -q -- --autopilot-runs; then
  echo "soak: $game has no --autopilot-runs" >&2
  exit 1
fi
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mojidan-soak-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/play"
cp -r "$root/mydat" "$scratch/play/"

echo "soak: $runs runs, seed $seed, $game"
printf '%5s %8s %10s %12s %8s %6s %6s %9s %9s\n' run passes "all passes" "stage frame" cleared ships bombs "rss MB" "growth MB"
start=$(date +%s.%N)
# Only a run that never ends meets the frame limit.
limit=$((runs * 30000))
# The game's stderr goes to a file and, one line per run, to the table as it comes.
{
  (cd "$scratch/play" && exec "$game" --headless --seed "$seed" --autopilot \
    --autopilot-runs "$runs" --frames "$limit" 2>&1 >/dev/null) || echo $? >"$scratch/status"
} | tee "$scratch/stderr.txt" | {
  # A shell loop, not awk: mawk reads a pipe in blocks and the rows would come
  # all at once at the end.
  first=0 last=0
  while IFS= read -r line; do
    # mojidan: run R ended at pass P: stage frame F, cleared C, ships S, bombs B,
    # console lines L, rss K kB, peak H kB
    set -f
    # shellcheck disable=SC2086
    set -- $line
    set +f
    if [ "$#" -ne 25 ] || [ "$2" != run ] || [ "$4" != ended ]; then continue; fi
    run=$3 pass=${7%:} frame=${10%,} cleared=${12%,} ships=${14%,} bombs=${16%,} rss=${21}
    [ "$run" = 1 ] && first=$rss
    awk -v r="$run" -v p="$pass" -v l="$last" -v f="$frame" -v c="$cleared" -v s="$ships" \
      -v b="$bombs" -v k="$rss" -v k1="$first" 'BEGIN {
        printf "%5d %8d %10d %12d %8d %6d %6d %9.1f %+9.2f\n", r, p - l, p, f, c, s, b, k / 1024,
          (k - k1) / 1024 }'
    last=$pass
  done
}
end=$(date +%s.%N)
status=$(cat "$scratch/status" 2>/dev/null || echo 0)

awk -v runs="$runs" -v bound="$growth_bound" -v status="$status" -v start="$start" -v end="$end" '
  $1 == "mojidan:" && $2 == "run" && $4 == "ended" {
    ended++
    rss = $21
    peak = $24
    console += $19
    if ($3 == 1) first = rss
    else if (rss - first > growth) growth = rss - first
    cleared += $12
    next
  }
  # The start-up lines that say where the data and settings are.
  $1 == "mojidan:" && ($2 == "data" || $2 == "settings") { next }
  { other++; print "stderr: " $0 }
  END {
    wall = end - start
    printf "runs ended: %d of %d (%d cleared the stage)\n", ended, runs, cleared
    if (ended > 0) {
      printf "rss after run 1: %.1f MB; after run %d: %.1f MB; largest growth after run 1: %+.2f MB (bound %.2f)\n",
        first / 1024, ended, rss / 1024, growth / 1024, bound / 1024
      printf "peak resident size: %.1f MB\n", peak / 1024
    }
    printf "console lines: %d; other stderr lines: %d\n", console, other
    printf "wall time: %.0f s (%.1f s a run)\n", wall, (ended > 0) ? wall / ended : 0
    bad = 0
    if (status != 0) { print "soak: the game exited with status " status; bad = 1 }
    if (ended < runs) { print "soak: not every run ended"; bad = 1 }
    if (growth > bound) { print "soak: memory grew after the first run"; bad = 1 }
    if (console > 0 || other > 0) { print "soak: error lines were printed"; bad = 1 }
    print bad ? "soak: FAILED" : "soak: passed"
    exit bad
  }' "$scratch/stderr.txt"

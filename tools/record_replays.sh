#!/bin/sh
# Re-records the regression replays in tests/replays/: three whole-stage runs
# played by the autopilot, each with its own seed, one in double-speed mode.
# Run it after a change that alters gameplay on purpose, check that the runs
# still reach the end of the stage, and commit the new files.
#
# usage: tools/record_replays.sh [BUILD_DIR [OUT_DIR]]
#   BUILD_DIR  where the game is built (default: build)
#   OUT_DIR    where the replays go (default: tests/replays)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
out=${2:-tests/replays}
case $build in /*) ;; *) build=$root/$build ;; esac
case $out in /*) ;; *) out=$root/$out ;; esac
game=$build/mojidan

if [ ! -x "$game" ]; then
  echo "record_replays: no game at $game; build it first (make build)" >&2
  exit 1
fi
mkdir -p "$out"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mojidan-record-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# A copy of the data files in which the 17th data row (double speed) holds $2.
fresh_data() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -r "$root/mydat" "$1/"
  config=$1/mydat/load/config.csv
  LC_ALL=C awk -F, -v OFS=, -v speed="$2" '
    NR > 2 && $0 !~ /^\/\// && $0 !~ /^\r?$/ { row++; if (row == 17) $2 = speed }
    { printf "%s%s", sep, $0; sep = "\n" }
  ' "$config" > "$config.new"
  if [ -z "$(tail -c1 "$config")" ]; then printf '\n' >> "$config.new"; fi
  mv "$config.new" "$config"
}

# name, seed, double speed
for run in "stage-a 1001 0" "stage-b 2002 0" "stage-double 3003 1"; do
  set -- $run
  name=$1 seed=$2 speed=$3
  file=$out/$name.replay
  rm -f "$file"
  fresh_data "$scratch/play" "$speed"
  echo "recording $name (seed $seed, double speed $speed)"
  # The autopilot plays one run from the title and then closes the program;
  # the frame limit only guards against a run that never ends.
  (cd "$scratch/play" && "$game" --headless --seed "$seed" --autopilot --frames 100000 \
    --record "$file" 2>"$scratch/$name.log") || {
    cat "$scratch/$name.log" >&2
    exit 1
  }
  if [ ! -f "$file" ]; then
    echo "record_replays: $name: no run was recorded" >&2
    exit 1
  fi
  if grep -q '^end .* interrupted$' "$file"; then
    echo "record_replays: $name: the run did not end within the frame limit" >&2
    exit 1
  fi
  # Watched with the shipped configuration, whatever speed it was recorded at.
  # Its last game frame is dumped to tell how the run ended.
  start=$(sed -n 's/^start_frame //p' "$file")
  end=$(sed -n 's/^end \([0-9]*\).*/\1/p' "$file")
  fresh_data "$scratch/watch" 0
  if ! (cd "$scratch/watch" && "$game" --headless --replay "$file" \
    --dump "$scratch/$name.json" --dump-at $((start + end - 1)) 2>"$scratch/$name.watch"); then
    grep -E 'mojidan: (played the )?replay' "$scratch/$name.watch" >&2 || true
    echo "record_replays: $name does not play back cleanly" >&2
    exit 1
  fi
  grep -E 'mojidan: (played the )?replay' "$scratch/$name.watch"
  clear=$(grep -o '"stage_clear":[0-9]*' "$scratch/$name.json" | cut -d: -f2)
  lives=$(grep -o '"lives":[0-9]*' "$scratch/$name.json" | cut -d: -f2)
  echo "  $name: $((end + 1)) frames; stage cleared: $clear; ships left: $lives"
done
echo "recorded into $out; commit the .replay files"

#!/bin/bash
# Regenerates the twenty sound effects in mydat/load/se/ with sox.
# 44.1 kHz, 16-bit, mono. -R fixes sox's random numbers (noise), -D turns off
# dither, so every run writes the same bytes. Each sound ends in "gain -n",
# which sets its peak exactly: events and menus at -3 to -6 dBFS, sounds that
# repeat many times a second lower.
#
# Usage: tools/make_sounds.sh   (from any folder)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/mydat/load/se"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# A falling exponential sweep ("synth square 500/180") comes out wrong from sox
# for square, triangle and sawtooth: the wave sticks to one side, a large DC
# offset with little or no tone left. Those sounds sweep up instead and are
# played backwards ("reverse"), which falls along the same curve. Brown noise
# drifts, so its layers are high-passed to keep them centred.
SOX=(sox -R -D -V1)
FMT=(-r 44100 -c 1 -b 16)

# tone FILE LENGTH SYNTH-ARGS... -- EFFECTS...: one synthesised part.
tone() {
  local file="$1" length="$2"
  shift 2
  local synth=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
    synth+=("$1")
    shift
  done
  [ "$#" -gt 0 ] && shift
  "${SOX[@]}" -n "${FMT[@]}" "$file" synth "$length" "${synth[@]}" "$@"
}

# mix OUT PEAK_DB IN...: the parts played together, normalised to the peak.
mix() {
  local file="$1" peak="$2"
  shift 2
  if [ "$#" -eq 1 ]; then
    "${SOX[@]}" "$1" "${FMT[@]}" "$file" gain -n "$peak"
  else
    "${SOX[@]}" -m "$@" "${FMT[@]}" "$file" gain -n "$peak"
  fi
}

# join OUT PEAK_DB IN...: the parts one after the other, normalised.
join() {
  local file="$1" peak="$2"
  shift 2
  "${SOX[@]}" "$@" "${FMT[@]}" "$file" gain -n "$peak"
}

# Menus. Confirm: two bright rising notes (E6 then A6).
tone "$tmp/a.wav" 0.06 sine 1318.5 -- fade q 0.004 0.06 0.015
tone "$tmp/b.wav" 0.12 sine 1760 -- fade q 0.006 0.12 0.08
join "$out/se_enter3.wav" -5 "$tmp/a.wav" "$tmp/b.wav"

# Cursor: a short soft tick.
tone "$tmp/a.wav" 0.04 sine 1100 -- fade q 0.002 0.04 0.035
mix "$out/se_select.wav" -8 "$tmp/a.wav"

# Save: a C major arpeggio that rings as a chord.
tone "$tmp/a.wav" 0.5 sine 523.25 -- fade q 0.005 0.5 0.4
tone "$tmp/b.wav" 0.46 sine 659.25 -- fade q 0.005 0.46 0.36 pad 0.04 0
tone "$tmp/c.wav" 0.42 sine 783.99 -- fade q 0.005 0.42 0.32 pad 0.08 0
tone "$tmp/d.wav" 0.38 sine 1046.5 -- fade q 0.005 0.38 0.28 pad 0.12 0
mix "$out/se_decision.wav" -4 "$tmp/a.wav" "$tmp/b.wav" "$tmp/c.wav" "$tmp/d.wav"

# Player volleys, up to 20 a second: very short, quiet, rounded off at the top.
tone "$tmp/a.wav" 0.035 sine 1400-700 -- lowpass 2500 fade q 0.002 0.035 0.03
mix "$out/se_pshot_nomal.wav" -15 "$tmp/a.wav"
tone "$tmp/a.wav" 0.04 triangle 900-500 -- lowpass 2000 fade q 0.002 0.04 0.035
mix "$out/se_pshot_slow.wav" -16 "$tmp/a.wav"

# Enemy destroyed: a noise burst whose bright part dies first (a falling
# lowpass built from three layers) over a low thump.
tone "$tmp/a.wav" 0.12 whitenoise -- lowpass 5000 fade q 0.002 0.12 0.11
tone "$tmp/b.wav" 0.35 whitenoise -- lowpass 1500 fade q 0.005 0.35 0.3
tone "$tmp/c.wav" 0.6 brownnoise -- highpass 30 lowpass 500 fade q 0.01 0.6 0.5
tone "$tmp/d.wav" 0.3 sine 140/40 -- fade q 0.002 0.3 0.25
mix "$out/se_out_enemy.wav" -4 "$tmp/a.wav" "$tmp/b.wav" "$tmp/c.wav" "$tmp/d.wav"

# Bomb beam: a rising sawtooth sweep with a fast flutter.
tone "$tmp/a.wav" 1.3 sawtooth 150/900 -- lowpass 3500 tremolo 24 60 fade q 0.02 1.3 0.6
tone "$tmp/b.wav" 1.3 sine 300/1800 -- vol 0.5 fade q 0.02 1.3 0.6
mix "$out/se_laser.wav" -5 "$tmp/a.wav" "$tmp/b.wav"

# Ship hit: a falling square over a short crunch.
tone "$tmp/a.wav" 0.5 square 90/900 -- reverse lowpass 2500 fade q 0.002 0.5 0.35
tone "$tmp/b.wav" 0.2 whitenoise -- lowpass 3000 fade q 0.002 0.2 0.18
mix "$out/se_out_player.wav" -4 "$tmp/a.wav" "$tmp/b.wav"

# Enemy shots: short zaps and pops, each its own colour. The square and
# triangle ones sit lower, so that all are about as loud.
tone "$tmp/a.wav" 0.12 sine 1300/300 -- fade q 0.002 0.12 0.1
mix "$out/se_eshot1.wav" -6 "$tmp/a.wav"
tone "$tmp/a.wav" 0.1 square 180/500 -- reverse lowpass 1800 fade q 0.002 0.1 0.08
mix "$out/se_eshot2.wav" -9 "$tmp/a.wav"
tone "$tmp/a.wav" 0.15 triangle 700/2000 -- reverse lowpass 4000 fade q 0.002 0.15 0.12
mix "$out/se_eshot3.wav" -9 "$tmp/a.wav"
tone "$tmp/a.wav" 0.16 sine 400/1300 -- fade q 0.005 0.16 0.1
mix "$out/se_eshot4.wav" -6 "$tmp/a.wav"
tone "$tmp/a.wav" 0.08 whitenoise -- lowpass 2500 fade q 0.001 0.08 0.07
tone "$tmp/b.wav" 0.1 sine 320/160 -- fade q 0.001 0.1 0.08
mix "$out/se_eshot5.wav" -6 "$tmp/a.wav" "$tmp/b.wav"
tone "$tmp/a.wav" 0.2 sine 1000 -- tremolo 40 80 fade q 0.005 0.2 0.15
mix "$out/se_eshot6.wav" -6 "$tmp/a.wav"
tone "$tmp/a.wav" 0.18 square 150/320 -- reverse lowpass 2000 fade q 0.002 0.18 0.14
mix "$out/se_eshot7.wav" -9 "$tmp/a.wav"
# Curving shot: the pitch bends up, then falls away. bend delays its output
# and starts it hard, so the lead-in is cut off and the start faded again.
tone "$tmp/a.wav" 0.34 sine 700 -- gain -8 fade q 0.01 0.34 0.01 \
  bend -f 50 -o 32 0,700,0.1 0,-1400,0.15 silence 1 0.001 0.5% trim 0 0.26 \
  fade q 0.004 0.26 0.1
mix "$out/se_eshot8curve.wav" -6 "$tmp/a.wav"
# Turning shot: a blip up and straight back down, like a change of course.
tone "$tmp/a.wav" 0.24 triangle 600 -- gain -8 lowpass 5000 fade q 0.01 0.24 0.01 \
  bend -f 50 -o 32 0,900,0.05 0,-1300,0.07 silence 1 0.001 0.5% trim 0 0.16 \
  fade q 0.004 0.16 0.06
mix "$out/se_eshot9turn.wav" -6 "$tmp/a.wav"

# Boss destroyed: a long low blast with a rumbling tail.
tone "$tmp/a.wav" 0.4 whitenoise -- lowpass 4000 fade q 0.002 0.4 0.38
tone "$tmp/b.wav" 2.4 brownnoise -- highpass 25 lowpass 700 fade q 0.01 2.4 2.2
tone "$tmp/c.wav" 1.6 sine 90/25 -- fade q 0.005 1.6 1.4
tone "$tmp/d.wav" 1.0 whitenoise -- lowpass 1200 fade q 0.01 1.0 0.9 pad 0.15 0
mix "$out/se_out_boss.wav" -3 "$tmp/a.wav" "$tmp/b.wav" "$tmp/c.wav" "$tmp/d.wav"

# Boss beams: low, heavy sweeps; the second falls where the first rises.
tone "$tmp/a.wav" 1.4 sawtooth 70/350 -- lowpass 2500 tremolo 18 50 fade q 0.05 1.4 0.6
tone "$tmp/b.wav" 1.4 square 140/700 -- vol 0.3 lowpass 1500 fade q 0.05 1.4 0.6
mix "$out/se_laser_boss.wav" -5 "$tmp/a.wav" "$tmp/b.wav"
tone "$tmp/a.wav" 1.2 sawtooth 120/1100 -- reverse lowpass 3000 tremolo 30 60 fade q 0.02 1.2 0.5
tone "$tmp/b.wav" 1.2 sine 550/60 -- vol 0.5 fade q 0.02 1.2 0.5
mix "$out/se_laser_boss2.wav" -5 "$tmp/a.wav" "$tmp/b.wav"

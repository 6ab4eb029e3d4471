#!/usr/bin/env bash
# Start-up of the offline renderer as a whole process: wall time and peak resident memory of a
# 10 ms render, which is almost all start-up and set-up, as medians of RUNS runs.
#
# usage: startup_bench.sh [-n RUNS] [--vs NAME 'COMMAND' ...] RENDERER
#
# Each --vs command (NAME for the table; COMMAND one string, split as a shell splits words) is
# measured the same way, in turn with the renderer (run 1 of each, then run 2, ...) so that drift
# of the machine's speed spreads over all of them: another synthesizer's offline render of the
# same length, for a yardstick.
# Needs bash 5 and GNU time (/usr/bin/time), which gives the peak; wall time includes its start.
set -euo pipefail

runs=9
renderer=
names=()
vs=()
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    --vs) names+=("$2"); vs+=("$3"); shift 3 ;;
    *) [ -z "$renderer" ] || { echo "unexpected argument: $1" >&2; exit 2; }; renderer=$1; shift ;;
  esac
done
[ -n "$renderer" ] || { sed -n 4p "$0" | sed 's/^# //' >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

labels=("orvosynth-render" "${names[@]}")
commands=("$renderer --seconds 0.01 --tail 0 -o $out/render.wav" "${vs[@]}")

for ((r = 0; r <= runs; ++r)); do  # run 0 warms the file cache and is not counted
  for i in "${!commands[@]}"; do
    start=$EPOCHREALTIME
    # shellcheck disable=SC2086
    /usr/bin/time -f "%M" -o "$out/time" ${commands[$i]} > /dev/null 2>&1 ||
      { echo "failed: ${commands[$i]}" >&2; exit 1; }
    end=$EPOCHREALTIME
    [ "$r" -eq 0 ] || echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(cat "$out/time")" >> "$out/runs.$i"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-24s %6s %12s %14s\n' command runs "wall s" "peak RSS MiB"
for i in "${!commands[@]}"; do
  wall=$(cut -d' ' -f1 "$out/runs.$i" | median)
  peak=$(cut -d' ' -f2 "$out/runs.$i" | median)
  printf '%-24s %6d %12.3f %14.1f\n' "${labels[$i]}" "$runs" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
done

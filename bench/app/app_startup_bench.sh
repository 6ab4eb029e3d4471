#!/usr/bin/env bash
# Start-up of the application as a whole process, on the null audio device in a private Xvfb:
# the wall time from spawn until the keyboard is on screen (the log line of the end of the main
# screen's preparation) and until it plays (the line "start-up done": MIDI runs and the keyboard
# takes keys), with the start-up hold of one second and without, and the peak resident memory,
# as medians of RUNS runs. Each run has a fresh ORVO_HOME and is ended by SIGTERM.
#
# usage: app_startup_bench.sh [-n RUNS] ORVOSYNTH
#
# The log's lines carry whole seconds only, so the log file is polled every 5 ms and a line's
# time is the wall time at which it is first seen. Needs bash 5, GNU time (/usr/bin/time), which
# gives the peak, and Xvfb; without Xvfb it says so and exits 0.
set -euo pipefail

runs=9
app=
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    *) [ -z "$app" ] || { echo "unexpected argument: $1" >&2; exit 2; }; app=$1; shift ;;
  esac
done
[ -n "$app" ] || { sed -n 8p "$0" | sed 's/^# //' >&2; exit 2; }
if ! command -v Xvfb > /dev/null; then
  echo "app_startup_bench: skipped: Xvfb is not installed"
  exit 0
fi
[ -x /usr/bin/time ] || { echo "app_startup_bench: needs GNU time (/usr/bin/time)" >&2; exit 1; }

out=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2> /dev/null || true; wait "$xvfb" 2> /dev/null || true; fi
  rm -rf "$out"
}
trap cleanup EXIT

# The server writes the display number it chose to descriptor 3 once it listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$out/display" 2> "$out/xvfb.log" &
xvfb=$!
for ((i = 0; i < 1000; ++i)); do
  [ -s "$out/display" ] && break
  kill -0 "$xvfb" 2> /dev/null || { echo "Xvfb did not start:" >&2; cat "$out/xvfb.log" >&2; exit 1; }
  sleep 0.01
done
display=$(tr -d '[:space:]' < "$out/display")
[ -n "$display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }

timeout_s=30
shown_line="MainViewController::prepare END"
done_line="OrvoSynthAppDelegate: start-up done"

# Ends the application started under GNU time (pid of time given), which does not pass SIGTERM
# on: the application is its only child.
stop() {
  local pid
  pid=$(pgrep -P "$1" || true)
  [ -z "$pid" ] || kill -TERM "$pid"
  wait "$1" || true
}

# One start: prints "SHOWN_S PLAYABLE_S PEAK_KIB". The log is read by bash itself (no process per
# poll) from where the last poll stopped; a line not yet written whole waits for its end.
measure() {
  local hold=$1 home log start shown='' playable='' line carry='' fd='' tpid
  home=$(mktemp -d -p "$out")
  log=$home/library/SoundLoomPrivate/log.txt
  start=$EPOCHREALTIME
  ORVO_HOME=$home DISPLAY=:$display /usr/bin/time -f "%M" -o "$out/time" \
    "$app" --audio null --hold "$hold" > "$out/app.log" 2>&1 &
  tpid=$!
  while [ -z "$playable" ]; do
    if [ -z "$fd" ] && [ -e "$log" ]; then exec {fd}< "$log"; fi
    while [ -n "$fd" ]; do
      IFS= read -r -u "$fd" line || { carry+=$line; break; }
      line=$carry$line
      carry=
      [ -z "$shown" ] && [[ $line == *"$shown_line"* ]] && shown=$EPOCHREALTIME
      [[ $line == *"$done_line"* ]] && { playable=$EPOCHREALTIME; break; }
    done
    [ -n "$playable" ] && break
    kill -0 "$tpid" 2> /dev/null || { echo "orvosynth ended before start-up was done:" >&2; cat "$out/app.log" >&2; exit 1; }
    if awk -v a="$start" -v b="$EPOCHREALTIME" -v t="$timeout_s" 'BEGIN { exit !(b - a > t) }'; then
      echo "orvosynth did not finish start-up in ${timeout_s} s" >&2
      stop "$tpid"
      exit 1
    fi
    sleep 0.005
  done
  exec {fd}<&-
  stop "$tpid"
  awk -v a="$start" -v s="${shown:-$playable}" -v p="$playable" -v k="$(tail -n 1 "$out/time")" \
    'BEGIN { print s - a, p - a, k }'
  rm -rf "$home"
}

holds=(1 0)
for ((r = 0; r <= runs; ++r)); do  # run 0 warms the file cache and is not counted
  for h in "${holds[@]}"; do
    m=$(measure "$h")
    [ "$r" -eq 0 ] || echo "$m" >> "$out/runs.$h"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-22s %6s %18s %16s %14s\n' "orvosynth start-up" runs "keyboard shown s" "keyboard plays s" "peak RSS MiB"
for h in "${holds[@]}"; do
  shown=$(cut -d' ' -f1 "$out/runs.$h" | median)
  playable=$(cut -d' ' -f2 "$out/runs.$h" | median)
  peak=$(cut -d' ' -f3 "$out/runs.$h" | median)
  printf '%-22s %6d %18.3f %16.3f %14.1f\n' "--hold $h" "$runs" "$shown" "$playable" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')"
done

#!/usr/bin/env bash
# Soak: vorel-render renders a long sequence offline while its resident
# memory is sampled every second, and the prefetch and waveform queues run
# 1,000,000 requests. Prints the figures; fails when memory grew after the
# first minute of audio by more than SOAK_RSS_SLACK_KIB (default 2048).
#   Bench/Soak/soak.sh BUILD [HOURS]     (BUILD: a Release tree with
#                                         VOREL_BUILD_SOAK=ON, as make soak makes)
set -euo pipefail
build=$1
hours=${2:-2}
slack=${SOAK_RSS_SLACK_KIB:-2048}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sequence: a mono master of two clip tracks of minute-long clips joined
# by crossfades with clip gain keyframes, a nested sequence used every
# minute, effects with latency, automation on the faders and a send to a bus.
python3 - "$work/soak.json" "$hours" <<'PY'
import json, sys
path, hours = sys.argv[1], float(sys.argv[2])
minutes = int(hours * 60)
clips_a = [{"source": "tone" if m % 2 else "sweep", "position": m * 60, "duration": 60,
            "gain": [{"time": 0, "value": 0.8}, {"time": 60, "value": 0.5}]} for m in range(minutes)]
clips_b = [{"sequence": "sting", "position": m * 60 + 30} for m in range(minutes)]
project = {
    "rate": 48000, "layout": "mono",
    "sources": {
        "tone": {"signal": "sine", "frequency": 220, "amplitude": 0.3, "duration": 60, "channels": 2},
        "sweep": {"signal": "sweep", "frequency": 50, "end_frequency": 5000, "amplitude": 0.3, "duration": 60},
        "air": {"signal": "noise", "amplitude": 0.05, "duration": 2},
    },
    "sequences": [
        {"name": "main", "duration": minutes * 60,
         "tracks": [
             {"name": "Bed", "clips": clips_a,
              "transitions": [{"after": m, "duration": 1} for m in range(minutes - 1)],
              "effects": [{"type": "highpass", "frequency": 80}, {"type": "limiter", "lookahead_ms": 5}],
              "gain": [{"time": t * 600, "value": 0.9 if t % 2 else 0.6} for t in range(minutes // 10 + 1)],
              "sends": [{"to": "Room", "level": 0.3}]},
             {"name": "Stings", "layout": "mono", "clips": clips_b, "pan": 0.2}],
         "buses": [{"name": "Room", "effects": [{"type": "lowpass", "frequency": 3000}]}],
         "master": {"gain": 0.8, "effects": [{"type": "limiter", "ceiling_db": -1, "lookahead_ms": 3}]}},
        {"name": "sting", "tracks": [{"layout": "mono", "clips": [{"source": "air", "duration": 2}]}]},
    ],
}
json.dump(project, open(path, "w"))
PY

"$build/Tools/vorel-render" "$work/soak.json" -o "$work/soak.wav" --format 16 -q &
pid=$!
started=$(date +%s)
samples="$work/rss"
while kill -0 "$pid" 2> /dev/null; do
  rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2> /dev/null || true)
  # How far the render is: the output being written holds 2 bytes a frame.
  bytes=$(find "$work" -maxdepth 1 -name 'soak*.wav*' -printf '%s\n' 2> /dev/null | sort -n | tail -1)
  [ -n "$rss" ] && echo "$(( ${bytes:-0} / 96000 )) $rss" >> "$samples"
  sleep 0.5
done
wait "$pid"
elapsed=$(( $(date +%s) - started ))
frames=$(python3 -c "import wave; print(wave.open('$work/soak.wav').getnframes())")
python3 - "$samples" "$elapsed" "$frames" "$hours" "$slack" <<'PY'
import sys
path, elapsed, frames, hours, slack = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
rows = [tuple(map(int, line.split())) for line in open(path)]
# Samples are (seconds of audio written, KiB resident).
first = [r for t, r in rows if t <= 60] or [rows[0][1]]
after = [r for t, r in rows if t >= 60] or [rows[-1][1]]
at_minute = first[-1]
growth = max(after) - at_minute
print(f"vorel-render, {hours} h sequence offline: {frames} frames ({frames / 48000 / 3600:.2f} h) in {elapsed} s")
print(f"resident memory ({len(rows)} samples): {at_minute} KiB at the first minute of audio, at most "
      f"{max(after)} KiB after it, {rows[-1][1]} KiB at the end (growth after the first minute {growth} KiB)")
sys.exit(1 if growth > slack else 0)
PY
"$build/Bench/Soak/vorel_queue_soak" 1000000

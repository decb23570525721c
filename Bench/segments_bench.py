#!/usr/bin/env python3
"""Wall time of vorel-render over --jobs on a generated 128-track, 60 s project.

    python3 Bench/segments_bench.py build/release/Tools/vorel-render [--jobs 1,2,4,8] [--repeat 5]
        [--against OTHER-vorel-render]

Every track plays two signal clips with pan and gain automation, half of
them with a transition (--highpass: through a high-pass filter too); a bus takes sends; the master has a
limiter (its latency is compensated on every track). The render is to float
WAV; every --jobs must give the same bytes as the first. The runs are
interleaved (each round runs every --jobs of every tool once, so that a load
that comes and goes falls on all of them), and the script prints for each
tool and --jobs the median and the best wall time, the speed-up of each over
--jobs 1, the peak resident memory of a run, and the load average before and
after (the machine is shared). --against runs a second build in turn with
the first (before and after a change).
"""

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def project(tracks=128, seconds=60.0, highpass=False, ramps_end=0.0):
    sources = {
        "tone%d" % k: {"signal": "sine", "frequency": 110 * (k + 1), "amplitude": 0.1,
                       "duration": seconds, "channels": 2}
        for k in range(4)
    }
    sources["noise"] = {"signal": "noise", "amplitude": 0.05, "duration": seconds, "channels": 2, "seed": 5}
    rows = []
    for t in range(tracks):
        half = seconds / 2
        clips = [{"source": "tone%d" % (t % 4), "position": 0, "duration": half},
                 {"source": "noise" if t % 3 == 0 else "tone%d" % ((t + 1) % 4), "position": half,
                  "in": 1, "duration": half}]
        track = {"name": "T%d" % t, "clips": clips,
                 "effects": [{"type": "highpass", "frequency": 80 + t}] if highpass else [],
                 # Ramps up to the last frame (--ramps-end: that long before it).
                 "gain": [{"time": 0, "value": 0.5}, {"time": seconds - ramps_end, "value": 0.2}],
                 "pan": [{"time": 0, "value": -0.5}, {"time": seconds - ramps_end, "value": 0.5}]}
        if t % 2 == 0:
            track["transitions"] = [{"after": 0, "duration": 1.0}]
        if t % 8 == 0:
            track["sends"] = [{"to": "Room", "level": 0.3}]
        rows.append(track)
    return {"version": 1, "rate": 48000, "layout": "stereo", "sources": sources,
            "sequences": [{"name": "main", "duration": seconds, "tracks": rows,
                           "buses": [{"name": "Room", "effects": [{"type": "lowpass", "frequency": 2000}]}],
                           "master": {"effects": [{"type": "limiter", "ceiling_db": -1, "lookahead_ms": 2}]}}]}


def run(tool, path, out, jobs):
    """Wall seconds and peak resident memory (MiB) of one render, the latter
    from GNU time (a child of this script would count the script's own
    memory from before its exec)."""
    memory = out + ".rss"
    began = time.monotonic()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory, tool, path, "-o", out, "--format", "float", "-q",
                    "--jobs", str(jobs)], check=True)
    took = time.monotonic() - began
    with open(memory) as file:
        return took, int(file.read().split()[-1]) / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--against", help="a second vorel-render, run in turn with the first")
    parser.add_argument("--jobs", default="1,2,4,8")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--tracks", type=int, default=128)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--highpass", action="store_true",
                        help="a high-pass at 80 Hz and up on every track (see "
                             "docs/PERFORMANCE.md)")
    parser.add_argument("--ramps-end", type=float, default=0.0,
                        help="seconds before the end that the ramps end (1: as builds before the end-of-render "
                             "fix need to give one file for every --jobs)")
    arguments = parser.parse_args()
    tools = [arguments.tool] + ([arguments.against] if arguments.against else [])
    counts = [int(j) for j in arguments.jobs.split(",")]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "p.json")
        with open(path, "w") as file:
            json.dump(project(arguments.tracks, arguments.seconds, arguments.highpass, arguments.ramps_end), file)
        print("load before %.1f %.1f %.1f" % os.getloadavg())
        walls = {(tool, jobs): [] for tool in tools for jobs in counts}
        memory = {(tool, jobs): 0.0 for tool in tools for jobs in counts}
        digests = {}
        for _ in range(arguments.repeat):
            for jobs in counts:
                for tool in tools:
                    out = os.path.join(folder, "out.wav")
                    took, peak = run(tool, path, out, jobs)
                    walls[(tool, jobs)].append(took)
                    memory[(tool, jobs)] = max(memory[(tool, jobs)], peak)
                    with open(out, "rb") as file:
                        this = hashlib.sha256(file.read()).hexdigest()
                    if digests.setdefault(tool, this) != this:
                        sys.exit("%s --jobs %d gave another file" % (tool, jobs))
        print("load after  %.1f %.1f %.1f" % os.getloadavg())
        for tool in tools:
            print(tool)
            base = walls[(tool, counts[0])]
            for jobs in counts:
                these = walls[(tool, jobs)]
                print("  --jobs %-3d median %6.2f s %5.2f x   min %6.2f s %5.2f x   peak %6.1f MiB" %
                      (jobs, statistics.median(these), statistics.median(base) / statistics.median(these),
                       min(these), min(base) / min(these), memory[(tool, jobs)]))
        if len(set(digests.values())) > 1:
            print("the tools' files differ")


if __name__ == "__main__":
    main()

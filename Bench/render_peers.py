#!/usr/bin/env python3
"""vorel-render beside the command-line mixers sox, ffmpeg and ecasound.

    render_peers.py VOREL_RENDER WORK_FOLDER OUT.md [--sizes 8,32,128] [--runs 3] [--cpu N]
                    [--hours 2] [--jobs mix,fades,resample,long] [--outputs FOLDER]

Four jobs, every tool pinned to one core (taskset), the same inputs (made
with sox into WORK_FOLDER on the first run: stereo 24-bit pink noise):
  mix       N 60 s files at 48 kHz, each with its own gain, summed;
  fades     the same with a 2 s fade in and out on every clip and each
            track's gain moving linearly from half its value to its value;
  resample  16 60 s files at 44.1 kHz, gains, summed into 48 kHz;
  long      one file of --hours hours, copied through.
All write 24-bit WAV without dither, into --outputs (default: a folder in
/dev/shm when that is a tmpfs, else WORK_FOLDER/out): on a tmpfs a file
costs no disk, so the figures compare the tools and not the disk.
vorel-render waits for its output to reach the disk before it replaces a
file (the peers do not): the long job also runs vorel-render and sox
writing into WORK_FOLDER/out, which gives that cost as a figure of its
own. Each figure is the median of --runs
runs (one for a run slower than 20 s): wall seconds and peak resident memory (getrusage of the finished
process, children included). Each peer's output is compared with
vorel-render's: the largest difference in 24-bit steps (LSB). Writes a
Markdown section to OUT.md.
"""

import argparse
import json
import re
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

RATE = 48000
SECONDS = 60
LSB = 1.0 / 8388608.0
JOBS_OPTION = False  # set once vorel-render's --help is read


def gain(index, count):
    # Gains between 0.6 and 1 over the square root of the count: the sum of
    # uncorrelated noise stays clear of full scale at any count.
    return (0.6 + 0.4 * ((index * 37) % 11) / 10.0) / math.sqrt(count)


def make_inputs(work, count, rate, seconds, prefix):
    os.makedirs(work, exist_ok=True)
    paths = []
    for i in range(count):
        path = os.path.join(work, f"{prefix}{i:03d}.wav")
        if not os.path.exists(path):
            # Plain PCM headers (not WAVE_FORMAT_EXTENSIBLE): every peer reads them.
            subprocess.run(["sox", "-n", "-r", str(rate), "-b", "24", "-c", "2", "-t", "wavpcm", path + ".part",
                            "synth",
                            str(seconds), "pinknoise", "gain", "-24"], check=True)
            os.rename(path + ".part", path)
        paths.append(path)
    return paths


def project(paths, fades, rate=RATE, unity=False):
    tracks = []
    for i, path in enumerate(paths):
        g = 1.0 if unity else gain(i, len(paths))
        clip = {"source": f"s{i}", "position": 0}
        track = {"name": f"t{i}", "clips": [clip], "gain": g}
        if fades:
            clip["gain"] = [{"time": 0, "value": 0}, {"time": 2, "value": 1}, {"time": SECONDS - 2, "value": 1},
                            {"time": SECONDS, "value": 0}]
            track["gain"] = [{"time": 0, "value": g * 0.5}, {"time": SECONDS, "value": g}]
        tracks.append(track)
    return {"version": 1, "rate": rate, "layout": "stereo",
            "sources": {f"s{i}": {"file": os.path.abspath(p)} for i, p in enumerate(paths)},
            "sequences": [{"name": "main", "tracks": tracks}]}


def envelope_expression(g):
    # The fades' and the automation's product, per sample, as ffmpeg's aeval
    # evaluates it.
    return (f"{g}*(0.5+0.5*t/{SECONDS})*min(1,t/2)*min(1,({SECONDS}-t)/2)")


def tmpfs_folder():
    """A folder on /dev/shm when it is a tmpfs, else None."""
    try:
        with open("/proc/mounts") as f:
            mounts = [line.split() for line in f]
    except OSError:
        return None
    if any(m[1] == "/dev/shm" and m[2] == "tmpfs" for m in mounts if len(m) > 2):
        return os.path.join("/dev/shm", f"vorel-peers-{os.getpid()}")
    return None


def commands(job, paths, out, vorel, quiet=True, disk=None):
    """(tool, argv) for each tool that does the job."""
    n = len(paths)
    folder = os.path.dirname(out)
    result = []
    pj = os.path.join(folder, f"{job}-{n}.json")
    with open(pj, "w") as f:
        json.dump(project(paths, job == "fades", unity=job == "long"), f)
    def vorel_render(target):
        argv = [vorel, pj, "-o", target, "--format", "24", "--dither", "none"]
        if JOBS_OPTION:
            # One core, one job: the thread count would follow the machine's
            # cores, not the pinning.
            argv += ["--jobs", "1"]
        return argv

    v = vorel_render(out + ".vorel.wav")
    result.append(("vorel-render", v + (["-q"] if quiet else [])))
    if job == "long":
        result.append(("vorel-render, summary", v))
        if disk:
            on_disk = os.path.join(disk, os.path.basename(out))
            result.append(("vorel-render, output on disk", vorel_render(on_disk + ".vorel.wav") + ["-q"]))
            result.append(("sox, output on disk", ["sox", "-D", paths[0], "-b", "24", on_disk + ".sox.wav"]))
    # sox
    if job == "mix":
        sox = ["sox", "-D", "-m"]
        for i, p in enumerate(paths):
            sox += ["-v", repr(gain(i, n)), p]
        result.append(("sox", sox + ["-b", "24", out + ".sox.wav"]))
    elif job == "fades":
        # sox applies effects per input only through a pipe: fades, no automation.
        sox = ["sox", "-D", "-m"]
        for i, p in enumerate(paths):
            sox += ["-v", repr(gain(i, n)), f"|sox -D {p} -p fade t 2 {SECONDS} 2"]
        result.append(("sox (fades only)", sox + ["-b", "24", out + ".sox.wav"]))
    elif job == "resample":
        sox = ["sox", "-D", "-m"]
        for i, p in enumerate(paths):
            sox += ["-v", repr(gain(i, n)), p]
        # Mixed at 44.1 kHz, converted once (what sox does with one rate effect).
        result.append(("sox (mix, then rate)", sox + ["-b", "24", out + ".sox.wav", "rate", "-v", "-L", "-b",
                                                       "95", str(RATE)]))
    else:
        result.append(("sox", ["sox", "-D", paths[0], "-b", "24", out + ".sox.wav"]))
    # ffmpeg
    ff = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
    for p in paths:
        ff += ["-i", p]
    if job == "long":
        ff += ["-c:a", "pcm_s24le", out + ".ffmpeg.wav"]
    else:
        chains = []
        for i in range(n):
            g = gain(i, n)
            if job == "mix":
                chain = f"volume={g}:precision=float"
            elif job == "fades":
                e = envelope_expression(g)
                chain = f"aeval=exprs='val(0)*{e}|val(1)*{e}'"
            else:
                chain = (f"aresample={RATE}:resampler=soxr:precision=28:cutoff=0.95,"
                         f"volume={g}:precision=float")
            chains.append(f"[{i}:a]{chain}[a{i}]")
        mix = "".join(f"[a{i}]" for i in range(n)) + f"amix=inputs={n}:normalize=0:duration=longest[out]"
        ff += ["-filter_complex", ";".join(chains + [mix]), "-map", "[out]", "-c:a", "pcm_s24le",
               out + ".ffmpeg.wav"]
    result.append(("ffmpeg", ff))
    # ecasound
    eca = ["ecasound", "-q", "-z:mixmode,sum", "-f:s24_le,2,48000"]
    if job == "long":
        eca += ["-i", paths[0], "-o", out + ".ecasound.wav"]
    else:
        for i, p in enumerate(paths):
            g = gain(i, n) * 100.0
            source = p if job != "resample" else f"resample-hq,auto,{p}"
            eca += [f"-a:{i + 1}", "-i:" + source, f"-ea:{g}"]
            if job == "fades":
                # Envelopes on the amplifier (updated once a buffer).
                eca += [f"-klg:1,0,{g},4,0,0,2,1,{SECONDS - 2},1,{SECONDS},0",
                        "-ea:100", f"-klg:1,50,100,2,0,0,{SECONDS},1"]
        eca += ["-a:all", "-o:" + out + ".ecasound.wav"]
    result.append(("ecasound", eca))
    return result


def run_once(argv, cpu, report):
    """Wall seconds and peak resident KiB (GNU time: the largest process of
    the run; a pipe's other processes are measured on their own)."""
    start = time.monotonic()
    process = subprocess.run(["taskset", "-c", str(cpu), "/usr/bin/time", "-o", report, "-f", "%M"] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return wall, peak, process.returncode, process.stderr.decode(errors="replace")


def difference_lsb(reference, other):
    """The largest difference between two files in 24-bit steps (sox)."""
    out = subprocess.run(["sox", "-m", "-v", "1", reference, "-v", "-1", other, "-n", "stats"],
                         capture_output=True, text=True)
    for line in out.stderr.splitlines():
        if line.startswith("Pk lev dB"):
            level = float(line.split()[-1]) if line.split()[-1] not in ("-inf",) else -math.inf
            return 0.0 if level == -math.inf else 10 ** (level / 20.0) / LSB
    return math.nan


def loudness_check(summary, output):
    """vorel-render's summary loudness and true peak against ffmpeg's ebur128
    filter on the same file: (LU, dB) differences, or None."""
    mine = re.search(r"loudness +(-?[0-9.]+) LUFS integrated, true peak (-?[0-9.]+) dBTP", summary)
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", output, "-af",
                          "ebur128=peak=true", "-f", "null", "-"], capture_output=True, text=True)
    log = run.stderr[run.stderr.rfind("Summary:"):]
    theirs = (re.search(r"I: +(-?[0-9.]+) LUFS", log), re.search(r"Peak: +(-?[0-9.]+) dBFS", log))
    if not mine or not all(theirs):
        return None
    return (float(mine.group(1)) - float(theirs[0].group(1)), float(mine.group(2)) - float(theirs[1].group(1)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("vorel")
    parser.add_argument("work")
    parser.add_argument("out")
    parser.add_argument("--sizes", default="8,32,128")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu", type=int, default=(os.cpu_count() or 1) - 1)
    parser.add_argument("--hours", type=float, default=2.0)
    parser.add_argument("--jobs", default="mix,fades,resample,long")
    parser.add_argument("--outputs", default=None)
    args = parser.parse_args()
    for tool in ("sox", "ffmpeg", "ecasound", "taskset"):
        if shutil.which(tool) is None:
            sys.exit(f"render_peers.py: {tool} is not installed (make deps-bench)")
    vorel = os.path.abspath(args.vorel)
    global JOBS_OPTION
    JOBS_OPTION = "--jobs" in subprocess.run([vorel, "--help"], capture_output=True, text=True).stdout
    sizes = [int(s) for s in args.sizes.split(",")]
    jobs = args.jobs.split(",")
    inputs = os.path.join(args.work, "inputs")
    disk = os.path.join(args.work, "out")
    os.makedirs(disk, exist_ok=True)
    scratch = args.outputs or tmpfs_folder() or disk
    os.makedirs(scratch, exist_ok=True)
    print(f"outputs in {scratch}", file=sys.stderr)
    rows = []
    cases = []
    loudness = {}
    for job in jobs:
        if job in ("mix", "fades"):
            cases += [(job, n, make_inputs(inputs, n, RATE, SECONDS, "f")[:n]) for n in sizes]
        elif job == "resample":
            cases.append((job, 16, make_inputs(inputs, 16, 44100, SECONDS, "r")))
        elif job == "long":
            cases.append((job, 1, make_inputs(inputs, 1, RATE, int(args.hours * 3600), "long")))
    for job, n, paths in cases:
        out = os.path.join(scratch, f"{job}-{n}")
        figures = {}
        lsbs = {}
        for tool, argv in commands(job, paths, out, vorel, disk=disk if scratch != disk else None):
            walls, peaks = [], []
            for _ in range(args.runs):
                wall, peak, code, error = run_once(argv, args.cpu, out + ".time")
                if code != 0:
                    print(f"{tool} failed on {job} {n}: {error.strip()[:300]}", file=sys.stderr)
                    walls = []
                    break
                walls.append(wall)
                peaks.append(peak)
                if tool.endswith("summary"):
                    loudness[(job, n)] = loudness_check(error, argv[argv.index("-o") + 1])
                if wall > 20.0:
                    break  # a slow run says what it needs to once
            target = argv[argv.index("-o") + 1] if "-o" in argv else next(
                (a for a in reversed(argv) if a.endswith(".wav") and (a.startswith(out) or "on disk" in tool)),
                next((a[3:] for a in argv if a.startswith("-o:")), ""))
            figures[tool] = (statistics.median(walls) if walls else None,
                             statistics.median(peaks) / 1024.0 if walls else None, target)
            print(f"{job} {n} {tool}: {figures[tool][0]} s, {figures[tool][1]} MiB", file=sys.stderr, flush=True)
            # Each output is compared with vorel-render's and removed at once:
            # two long outputs at a time at most in the tmpfs.
            reference = figures["vorel-render"][2]
            if tool.startswith("vorel-render") and tool != "vorel-render":
                lsbs[tool] = difference_lsb(reference, target) if walls and target != reference else 0.0
            elif tool != "vorel-render":
                lsbs[tool] = difference_lsb(reference, target) if walls else math.nan
            if tool != "vorel-render" and target != reference and os.path.exists(target):
                os.remove(target)
        fastest_peer = min((f[0] for t, f in figures.items() if not t.startswith("vorel") and f[0]
                            and "on disk" not in t), default=None)
        for tool, (wall, peak, target) in figures.items():
            lsb = lsbs.get(tool, 0.0)
            ratio = (fastest_peer / wall) if (tool.startswith("vorel") and "on disk" not in tool and wall
                                              and fastest_peer) else None
            rows.append((job, n, tool, wall, peak, lsb, ratio))
        for _, _, target in figures.values():
            if target and os.path.exists(target):
                os.remove(target)
    with open(args.out, "w") as f:
        f.write("| job | N | tool | wall s | peak RSS MiB | max diff to vorel-render (24-bit LSB) | "
                "fastest peer / vorel-render |\n| --- | ---: | --- | ---: | ---: | ---: | ---: |\n")
        for job, n, tool, wall, peak, lsb, ratio in rows:
            f.write(f"| {job} | {n} | {tool} | {'failed' if wall is None else f'{wall:.2f}'} | "
                    f"{'' if peak is None else f'{peak:.0f}'} | "
                    f"{'' if math.isnan(lsb) else f'{lsb:.1f}'} | {'' if ratio is None else f'{ratio:.2f}x'} |\n")
        for (job, n), check in loudness.items():
            if check:
                f.write(f"\nvorel-render's summary against ffmpeg's ebur128 on the {job} job's output: "
                        f"integrated loudness {check[0]:+.1f} LU, true peak {check[1]:+.1f} dB.\n")
    if scratch != disk and scratch.startswith("/dev/shm/vorel-peers-"):
        shutil.rmtree(scratch, ignore_errors=True)
    print(open(args.out).read())


if __name__ == "__main__":
    main()

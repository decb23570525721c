#!/usr/bin/env python3
"""Turns the JSON of a vorel_bench run into docs/PERFORMANCE.md.

    performance_report.py results.json PERFORMANCE.md

Each case's figure is its best repetition: the least CPU time (and so the
highest rate). The machine the tables come from may be shared, and other
work only ever makes a repetition slower.
"""

import datetime
import json
import os
import platform
import re
import subprocess
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    best = {}
    for run in data["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        run = dict(run)
        run["ns"] = run["cpu_time"] * scale
        kept = best.get(name)
        if kept is None or run["ns"] < kept["ns"]:
            # Rates are per CPU second: the fastest repetition has the highest.
            best[name] = run
    return data.get("context", {}), best


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def compiler(results_path):
    cache = os.path.join(os.path.dirname(os.path.abspath(results_path)), "CMakeCache.txt")
    command = "c++"
    try:
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    command = line.split("=", 1)[1].strip()
    except OSError:
        pass
    try:
        out = subprocess.run([command, "--version"], capture_output=True, text=True, check=True).stdout
        return out.splitlines()[0].strip()
    except (OSError, subprocess.CalledProcessError, IndexError):
        return command


def package_version(name):
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def fmt(value, digits=2):
    if value is None:
        return "–"
    if abs(value) >= 100:
        return f"{value:.0f}"
    if abs(value) >= 10:
        return f"{value:.1f}"
    return f"{value:.{digits}f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    for row in rows:
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


class Report:
    def __init__(self, best):
        self.best = best
        self.targets = []  # (what, measured, goal, met)

    def get(self, name, field="ns"):
        run = self.best.get(name)
        return None if run is None else run.get(field)

    def target(self, what, measured, goal, met):
        state = "not measured" if met is None else ("met" if met else "missed")
        self.targets.append((what, measured, goal, state))

    # -- FFT ---------------------------------------------------------------
    def fft(self):
        out = []
        for direction, complex_name, half_name in (("forward", "fftw_r2c", "fftw_r2hc"),
                                                   ("inverse", "fftw_c2r", "fftw_hc2r")):
            rows = []
            worst = None
            for n in (256, 512, 1024, 2048, 4096, 8192):
                ours = self.get(f"FFT/{direction}/vorel/{n}")
                fast = self.get(f"FFT/{direction}/{complex_name}/{n}")
                half = self.get(f"FFT/{direction}/{half_name}/{n}")
                if ours is None:
                    continue
                ratio = fast / ours if fast else None
                if ratio is not None:
                    worst = ratio if worst is None else min(worst, ratio)
                rows.append([str(n), fmt(ours / 1e3, 3), fmt(fast / 1e3 if fast else None, 3), fmt(ratio),
                             fmt(half / 1e3 if half else None, 3), fmt(half / ours if half else None)])
            if not rows:
                continue
            out.append(f"### {direction.capitalize()}\n\n" + table(
                ["N", "Vorel µs", f"FFTW {complex_name[5:]} µs", f"{complex_name[5:]} time / Vorel time",
                 f"FFTW {half_name[5:]} µs", f"{half_name[5:]} time / Vorel time"], rows))
            if worst is not None:
                self.target(f"FFT {direction}, N = 256 … 8192, no slower than FFTW {complex_name[5:]}",
                            f"worst FFTW/Vorel time ratio {worst:.2f}", "≥ 1.00", worst >= 1.0)
        return "\n\n".join(out)

    # -- Resamplers ----------------------------------------------------------
    def resamplers(self):
        pairs = []
        for name in self.best:
            m = re.match(r"Resample/([^/]+)/", name)
            if m and m.group(1) not in pairs:
                pairs.append(m.group(1))
        out = []
        for pair in pairs:
            rows = []
            baseline = self.get(f"Resample/{pair}/libsamplerate/linear", "xrt")
            for name, run in self.best.items():
                if not name.startswith(f"Resample/{pair}/"):
                    continue
                _, _, engine, method = name.split("/")
                xrt = run.get("xrt")
                rows.append([f"{engine} {method}", fmt(xrt), fmt(run.get("snr_db"), 1), fmt(run.get("band"), 3),
                             fmt(xrt / baseline if baseline and xrt else None)])
            source, target = pair.split("-")
            out.append(f"### {float(source) / 1000:g} → {float(target) / 1000:g} kHz\n\n" + table(
                ["converter", "xrt", "SNR dB", "−3 dB band", "xrt / libsamplerate linear"], rows))

        for pair in ("44100-48000", "48000-44100"):
            lsr = self.get(f"Resample/{pair}/libsamplerate/linear", "xrt")
            speex3 = self.get(f"Resample/{pair}/speexdsp/q3", "xrt")
            label = pair.replace("-", " → ").replace("000", ".0").replace("100", ".1").replace(".1.0", "1.")
            label = " → ".join(f"{int(p) / 1000:g}" for p in pair.split("-")) + " kHz"
            for method, goal, base, base_name in (("linear", 1.5, lsr, "libsamplerate linear"),
                                                  ("cubic", 1.5, lsr, "libsamplerate linear"),
                                                  ("sinc", 1.0, lsr, "libsamplerate linear"),
                                                  ("sinc_hq", 2.0, speex3, "speexdsp q3")):
                ours = self.get(f"Resample/{pair}/vorel/{method}", "xrt")
                if ours is None or base is None:
                    continue
                ratio = ours / base
                self.target(f"{method} {label} vs {base_name}", f"{ratio:.2f}× ({ours:.0f} / {base:.0f} xrt)",
                            f"≥ {goal:g}×", ratio >= goal)
        return "\n\n".join(out)

    # -- Time scaler ---------------------------------------------------------
    def time_scaler(self):
        rows = []
        for ratio in ("0.80", "1.25", "2.00"):
            ours = self.get(f"TimeScale/r{ratio}/vorel", "xrt")
            if ours is None:
                continue
            offline = self.get(f"TimeScale/r{ratio}/rubberband_r2_offline", "xrt")
            realtime = self.get(f"TimeScale/r{ratio}/rubberband_r2_realtime", "xrt")
            touch = self.get(f"TimeScale/r{ratio}/soundtouch", "xrt")
            lead = ours / offline if offline else None
            rows.append([ratio, fmt(ours), fmt(offline), fmt(realtime), fmt(touch), fmt(lead)])
            if lead is not None:
                self.target(f"time scaler r = {ratio} vs Rubber Band R2 offline", f"{lead:.2f}×", "≥ 5×",
                            lead >= 5.0)
        if not rows:
            return ""
        return table(["r", "Vorel xrt", "Rubber Band R2 offline", "Rubber Band R2 realtime", "SoundTouch",
                      "Vorel / R2 offline"], rows)

    # -- Kernels -------------------------------------------------------------
    def kernels(self):
        out = []
        goals = {"Mix": 0.75, "Gain": 0.9, "CopyFromScale": 0.9}
        for frames, label in (("1024", "in cache, 1024 frames"), ("1048576", "out of cache, 1 M frames")):
            rows = []
            for name, run in self.best.items():
                m = re.match(rf"Kernel/{frames}/(\w+)_(\d+)ch$", name)
                if not m or m.group(1) == "memcpy":
                    continue
                kernel, channels = m.group(1), m.group(2)
                copy = self.get(f"Kernel/{frames}/memcpy_{channels}ch")
                ours = run["ns"]
                rate = copy / ours if copy else None
                rows.append([kernel, channels, fmt(ours if frames == "1024" else ours / 1e3, 3),
                             fmt(copy if frames == "1024" else (copy / 1e3 if copy else None), 3), fmt(rate),
                             fmt(ours / copy if copy else None)])
                if rate is None:
                    continue
                if frames == "1024" and kernel in goals:
                    self.target(f"{kernel} in cache (2 × 1024) vs memcpy", f"{rate:.2f}× memcpy's frame rate",
                                f"≥ {goals[kernel]}×", rate >= goals[kernel])
                if frames != "1024" and kernel in goals:
                    self.target(f"{kernel} out of cache (2 × 1 M) vs memcpy", f"{ours / copy:.2f}× memcpy's time",
                                "≤ 1.2×", ours / copy <= 1.2)
            if rows:
                unit = "ns" if frames == "1024" else "µs"
                out.append(f"### {label[0].upper() + label[1:]}\n\n" + table(
                    ["kernel", "memcpy channels", f"kernel {unit}", f"memcpy {unit}", "frame rate / memcpy's",
                     "time / memcpy's"], rows))
        return "\n\n".join(out)

    # -- Summary meters ------------------------------------------------------
    def meters(self):
        rows = []
        for channels in (2, 6):
            ours = self.get(f"BM_IntegratedLoudness/{channels}")
            theirs = self.get(f"BM_Libebur128Loudness/{channels}")
            if ours is None:
                continue
            rows.append([f"integrated loudness, {channels} channels", fmt(ours / 1024, 3),
                         fmt(theirs / 1024 if theirs else None, 3), fmt(theirs / ours if theirs else None)])
        for case, label in (("0", "every stretch oversampled"), ("1", "after the peak")):
            ours = self.get(f"BM_TruePeak/2/{case}")
            if ours is not None:
                rows.append([f"true peak 4x, 2 channels, {label}", fmt(ours / 1024, 3), "–", "–"])
        if not rows:
            return ""
        return table(["meter", "ns / frame", "libebur128 ns / frame", "libebur128 time / ours"], rows)

    # -- Whole graph ---------------------------------------------------------
    def graph(self):
        rows = []
        worst = None
        for n in (8, 32, 64, 128):
            base = self.get(f"Graph/sum/{n}")
            if base is None and self.get(f"Graph/offline/{n}") is None:
                continue
            row = [str(n)]
            for context in ("offline", "realtime"):
                ours = self.get(f"Graph/{context}/{n}")
                ratio = ours / base if ours and base else None
                if ratio is not None and n >= 64:
                    worst = ratio if worst is None else max(worst, ratio)
                row += [fmt(self.get(f"Graph/{context}/{n}", "xrt")),
                        fmt(self.get(f"Graph/{context}/{n}", "ns_per_track_sample"), 3), fmt(ratio)]
            row += [fmt(self.get(f"Graph/sum/{n}", "xrt")),
                    fmt(self.get(f"Graph/sum/{n}", "ns_per_track_sample"), 3)]
            rows.append(row)
        self.target("whole graph, 64 and 128 tracks, within 2× of the summing baseline",
                    "–" if worst is None else f"{worst:.2f}× the baseline's time", "≤ 2×",
                    None if worst is None else worst <= 2.0)
        # 128-frame blocks: offline only, against the loop on the same blocks.
        worst_short = None
        for n in (64, 128):
            ours = self.get(f"Graph/offline/{n}/128")
            base = self.get(f"Graph/sum/{n}/128")
            if ours is None and base is None:
                continue
            ratio = ours / base if ours and base else None
            if ratio is not None:
                worst_short = ratio if worst_short is None else max(worst_short, ratio)
            rows.append([f"{n} (128-frame blocks)", fmt(self.get(f"Graph/offline/{n}/128", "xrt")),
                         fmt(self.get(f"Graph/offline/{n}/128", "ns_per_track_sample"), 3), fmt(ratio),
                         "–", "–", "–", fmt(self.get(f"Graph/sum/{n}/128", "xrt")),
                         fmt(self.get(f"Graph/sum/{n}/128", "ns_per_track_sample"), 3)])
        self.target("whole graph, 64 and 128 tracks on 128-frame blocks, within 2.5× of the summing baseline",
                    "–" if worst_short is None else f"{worst_short:.2f}× the baseline's time", "≤ 2.5×",
                    None if worst_short is None else worst_short <= 2.5)
        if not rows:
            return ""
        return table(["tracks", "offline xrt", "offline ns / track-sample", "offline time / sum's",
                      "realtime xrt", "realtime ns / track-sample", "realtime time / sum's", "sum xrt",
                      "sum ns / track-sample"], rows)

    # -- Every track automated: stepped against smooth -------------------------
    def automation(self):
        rows = []
        worst = None
        for n in (8, 32, 64, 128):
            stepped = self.get(f"Graph/automated/stepped/{n}")
            smooth = self.get(f"Graph/automated/smooth/{n}")
            if stepped is None and smooth is None:
                continue
            ratio = smooth / stepped if smooth and stepped else None
            if ratio is not None:
                worst = ratio if worst is None else max(worst, ratio)
            rows.append([str(n), fmt(self.get(f"Graph/automated/stepped/{n}", "xrt")),
                         fmt(self.get(f"Graph/automated/smooth/{n}", "xrt")),
                         fmt(self.get(f"Graph/automated/smooth/{n}", "ns_per_track_sample"), 3), fmt(ratio)])
        self.target("smooth automation, every track automated, within 10 % of the stepped render",
                    "–" if worst is None else f"{worst:.2f}× the stepped render's time", "≤ 1.1×",
                    None if worst is None else worst <= 1.1)
        if not rows:
            return ""
        return table(["tracks", "stepped xrt", "smooth xrt", "smooth ns / track-sample",
                      "smooth time / stepped's"], rows)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, best = load(sys.argv[1])
    report = Report(best)
    fft = report.fft()
    resamplers = report.resamplers()
    scaler = report.time_scaler()
    kernels = report.kernels()
    graph = report.graph()
    automation = report.automation()
    meters = report.meters()

    date = context.get("date") or datetime.datetime.utcnow().isoformat()
    repetitions = max((run.get("repetitions", 1) for run in best.values()), default=1)
    header = (f"Measured {date[:10]} on {cpu_model()} ({context.get('num_cpus', '?')} CPUs visible, run "
              f"pinned to one), {compiler(sys.argv[1])}, Release, Google Benchmark "
              f"{context.get('library_version') or package_version('libbenchmark-dev')}".rstrip())
    parts = [
        "# Performance",
        header + ".",
        "Written by `make bench` (`Bench/performance_report.py` from Google Benchmark's JSON). Every figure "
        f"is the best of {repetitions} repetitions (least CPU time), the repetitions of all cases "
        "interleaved at random: the machine is shared, and other work only makes a repetition slower, so "
        "the minimum is the figure least disturbed by it. Ratios compare cases of the same run. "
        "xrt = seconds of output made per second of one core.",
        "## Targets",
        table(["target", "measured", "goal", "state"], report.targets),
    ]
    if fft:
        parts += ["## FFT (real, in place, half-complex order)",
                  "Times per transform; each includes a memcpy restoring the input (the same for every "
                  "engine). A ratio above 1 means Vorel is faster.", fft]
    if resamplers:
        parts += ["## Resamplers (stereo, 1024-frame output blocks)",
                  "SNR: a 1 kHz sine at 0.5 against the best-fitting 1 kHz sine of the output. Band: the −3 dB "
                  "point as a fraction of the output's Nyquist frequency. Vorel and soxr read planar input in "
                  "place, libsamplerate and speexdsp interleaved.", resamplers]
    if scaler:
        parts += ["## Time scaler (stereo, 48 kHz)",
                  "xrt of output. Vorel and the realtime peers in their steady state, 1024-frame blocks; "
                  "Rubber Band offline (R2 engine, one thread) over whole 2-second jobs, study pass included.",
                  scaler]
    if kernels:
        parts += ["## Buffer kernels and fold-downs against memcpy",
                  "Aligned buffers. The memcpy copies as many channels as the kernel's wider side.", kernels]
    if graph:
        parts += ["## Whole graph (stereo clip tracks into a bus and a master, 48 kHz)",
                  "Each track: a clip over a source renderer over a synthetic source reading the track's own "
                  "memory, a fader keyframed once per second, a balance panner and one post-fader send at 0.5 "
                  "into the bus. 512-frame blocks unless the row says 128. The sum is the plain loop doing the "
                  "same mixing work: per track the source's block read from its own memory, the fader's gain of "
                  "each 256-frame update interval, the balance into the master and the send into the bus in one "
                  "pass, then the bus into the master. ns / track-sample: CPU time per frame of one track.",
                  graph]
    if automation:
        parts += ["## Every track automated: stepped and smooth automation",
                  "The whole graph above, offline, with every track's fader, send level and balance ramping "
                  "between keyframes each second, in a stepped and in a smoothing render context "
                  "(AutomationSmoothing::kLinear: gains moving sample by sample).", automation]
    if meters:
        parts += ["## The summary's meters (1024-frame blocks, 48 kHz)",
                  "`Bench/LoudnessMeterBench.cpp`: the host's integrated-loudness meter (K-weighting and "
                  "gating) and libebur128's integrated mode on the same blocks (interleaved beforehand, its "
                  "input form); the host's true-peak oversampler on a level that rises all along (every "
                  "stretch oversampled) and on one whose peak came first.", meters]
    peers = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "peers.md")
    if os.path.exists(peers):
        with open(peers) as f:
            parts += ["## vorel-render beside sox, ffmpeg and ecasound",
                      "Whole programs, each pinned to one core, written by `Bench/render_peers.py` (its "
                      "docstring gives the jobs). Peak RSS: the largest resident memory of the process. The "
                      "difference: the largest sample difference from vorel-render's output, in steps of "
                      "24 bits.", f.read().strip()]
    notes = os.path.join(os.path.dirname(os.path.abspath(__file__)), "performance_notes.md")
    if os.path.exists(notes):
        with open(notes) as f:
            parts.append(f.read().strip())
    with open(sys.argv[2], "w") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""RetroArch's cost running a core for 10 s, against a bare core.

Debian's RetroArch under Xvfb (gl on llvmpipe, no sound card, vrr for real-time
pace without vblank) runs each core for 10 s of frames (701 at 70.086 Hz, 600
at 60) with --max-frames, in turn: ours, the bare core (bench/bare_libretro.cpp:
one still 320x200 frame and the same silence each retro_run), ours... Each
run's CPU time (user + sys of RetroArch and its session bus, from wait4) is
paired with the bare core's next to it; the ratio's median is the figure. At
60, the cores' Frame rate options say 60 Hz; a last pair of runs of half the
frames gives the pace, calls a second, from the difference of the walls (so
RetroArch's start drops out).

usage: retroarch_bench.py CORE.so BARE_CORE.so [PAIRS] [70|60]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "window", "tests"))
from window_e2e import Xvfb  # noqa: E402

SETTINGS = {
    "video_driver": "gl", "input_driver": "x", "audio_driver": "null", "video_fullscreen": "false",
    "video_scale": "1", "aspect_ratio_index": "21", "video_smooth": "false", "video_font_enable": "false",
    "vrr_runloop_enable": "true", "pause_nonactive": "false", "config_save_on_exit": "false",
}


def run_once(core, config, environment, frames):
    start = time.monotonic()
    process = subprocess.Popen(["dbus-run-session", "--", "retroarch", "--config", config, "-L", core,
                                f"--max-frames={frames}"], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"retroarch_bench: RetroArch exited {process.returncode} on {core}")
    return usage.ru_utime + usage.ru_stime, time.monotonic() - start


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    core, bare = sys.argv[1:3]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rate = sys.argv[4] if len(sys.argv) > 4 else "70"
    if rate not in ("70", "60"):
        print(__doc__, file=sys.stderr)
        return 2
    frames = 600 if rate == "60" else 701
    xvfb = Xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="retroarch_bench_") as directory:
            options = os.path.join(directory, "core-options.cfg")
            with open(options, "w") as f:
                if rate == "60":
                    for prefix in ("efhc", "efhc2"):
                        f.write(f'{prefix}_frame_rate = "60 Hz (smooth on 60 Hz screens)"\n')
                    f.write('bare_frame_rate = "60"\n')
            config = os.path.join(directory, "retroarch.cfg")
            with open(config, "w") as f:
                for key, value in {**SETTINGS, "core_options_path": options}.items():
                    f.write(f'{key} = "{value}"\n')
            environment = dict(os.environ, DISPLAY=xvfb.display, HOME=directory)
            run_once(core, config, environment, frames)  # warm-up: caches, shader compilation
            ours, theirs, ratios, walls = [], [], [], []
            for _ in range(pairs):
                a, wall = run_once(core, config, environment, frames)
                b, _ = run_once(bare, config, environment, frames)
                ours.append(a)
                theirs.append(b)
                ratios.append(a / b)
                walls.append(wall)
            _, half_wall = run_once(core, config, environment, frames // 2)
            _, bare_half_wall = run_once(bare, config, environment, frames // 2)
            _, bare_wall = run_once(bare, config, environment, frames)
    finally:
        xvfb.stop()
    name = os.path.basename(core)
    calls = (frames - frames // 2) / (walls[-1] - half_wall)
    bare_calls = (frames - frames // 2) / (bare_wall - bare_half_wall)
    print(f"{name} at {rate}: {calls:.1f} calls a second (the bare core {bare_calls:.1f}); "
          f"{frames} frames in {statistics.median(walls):.2f} s wall (median), CPU "
          f"{statistics.median(ours):.2f} s against the bare core's {statistics.median(theirs):.2f} s: "
          f"ratio median {statistics.median(ratios):.3f} (min {min(ratios):.3f}, max {max(ratios):.3f}, {pairs} pairs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

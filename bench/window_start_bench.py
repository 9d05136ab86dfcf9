#!/usr/bin/env python3
"""From exec to the first frame on the screen, for EFHC and EFHC2 under Xvfb.

Each run starts the program with a preloaded shim (first_present_shim) that
writes the time of the first present, measured from just before the exec;
then the program is ended with SIGTERM. Median and spread of N runs each.
Given several build folders (the code before and after a change), their runs
take turns, so the machine's load falls on all alike.

Usage: bench/window_start_bench.py BUILD_DIR [BUILD_DIR...] [RUNS]   (default 20)
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb(work):
    display_file = os.path.join(work, "display")
    read_end, write_end = os.pipe()
    with open(os.path.join(work, "xvfb.log"), "wb") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp", "-noreset"], pass_fds=(write_end,), stdout=log, stderr=log)
    os.close(write_end)
    number = os.read(read_end, 32).decode().strip()
    os.close(read_end)
    if not number:
        sys.exit("window_start_bench: Xvfb did not start")
    return xvfb, ":" + number


def first_present_ms(program, shim, display, work):
    mark = os.path.join(work, "first-present")
    if os.path.exists(mark):
        os.remove(mark)
    env = dict(os.environ, DISPLAY=display, LD_PRELOAD=shim, LOADER_BENCH_FIRST_PRESENT_FILE=mark)
    env["LOADER_BENCH_STARTED_NS"] = str(time.monotonic_ns())
    with open(os.path.join(work, "program.log"), "wb") as log:
        child = subprocess.Popen([program, "--seed", "1"], env=env, stdout=log, stderr=log)
    deadline = time.monotonic() + 10
    while not os.path.exists(mark) and time.monotonic() < deadline and child.poll() is None:
        time.sleep(0.005)
    time.sleep(0.01)
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=10)
    with open(mark) as f:
        return int(f.read()) / 1e6


def main():
    args = sys.argv[1:]
    runs = int(args.pop()) if len(args) > 1 and args[-1].isdigit() else 20
    if not args:
        sys.exit(__doc__)
    builds = args
    times = {(build, name): [] for build in builds for name in ("EFHC", "EFHC2")}
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_xvfb(work)
        try:
            for _ in range(runs):
                for (build, name), taken in times.items():
                    shim = os.path.abspath(os.path.join(build, "bench", "libfirst_present_shim.so"))
                    taken.append(first_present_ms(os.path.join(build, name), shim, display, work))
        finally:
            xvfb.terminate()
            xvfb.wait()
    for (build, name), taken in times.items():
        taken.sort()
        where = f" ({build})" if len(builds) > 1 else ""
        print(f"{name}{where}: exec to first present, median {statistics.median(taken):.1f} ms "
              f"(min {taken[0]:.1f}, max {taken[-1]:.1f}, {runs} runs)")


if __name__ == "__main__":
    main()

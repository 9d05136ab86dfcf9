#!/usr/bin/env python3
"""From exec to the first frame on the screen, for EFHC and EFHC2 under Xvfb.

Each run starts the program with a preloaded shim (first_present_shim) that
writes the time of the first present, measured from just before the exec;
then the program is ended with SIGTERM. Median and spread of N runs each.

Usage: bench/window_start_bench.py BUILD_DIR [RUNS]   (default 20)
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
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
    child = subprocess.Popen([program, "--seed", "1"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while not os.path.exists(mark) and time.monotonic() < deadline and child.poll() is None:
        time.sleep(0.005)
    time.sleep(0.01)
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=10)
    with open(mark) as f:
        return int(f.read()) / 1e6


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    shim = os.path.abspath(os.path.join(build, "bench", "libfirst_present_shim.so"))
    with tempfile.TemporaryDirectory() as work:
        xvfb, display = start_xvfb(work)
        try:
            for name in ("EFHC", "EFHC2"):
                program = os.path.join(build, name)
                times = sorted(first_present_ms(program, shim, display, work) for _ in range(runs))
                print(f"{name}: exec to first present, median {statistics.median(times):.1f} ms "
                      f"(min {times[0]:.1f}, max {times[-1]:.1f}, {runs} runs)")
        finally:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()

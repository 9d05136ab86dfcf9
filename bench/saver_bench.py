#!/usr/bin/env python3
"""CPU of the screensaver at 1920x1080, side by side with the window program.

Under one Xvfb of 1920x1080, all at once for the same time: EFHC and EFHC2 as
hacks in a 1920x1080 host window each (--window-id, as the daemon's window),
EFHC in its own 1920x1080 window as the window program plays today, and EFHC
as a hack in a host window that is unmapped (a still screen: the loop's own
cost). Each figure is user + system CPU over the measured seconds, read from
/proc after a few seconds of settling; Xvfb's own work counts for none.
Goals: a saver at most 0.03 cores at 1920x1080, a still screen nothing.

Usage: bench/saver_bench.py [BUILD_DIR] [SECONDS]   (default build-release, 12)
Needs: xvfb.
"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "frontends", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "frontends", "saver", "tests"))
from saver_e2e import HostWindow  # noqa: E402
from window_e2e import Xvfb  # noqa: E402

SETTLE_S = 3
WIDTH, HEIGHT = 1920, 1080


class XvfbAt(Xvfb):
    """Xvfb at the benchmark's size."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = os.read(read_end, 64).decode().strip()
        os.close(read_end)
        self.display = ":" + number


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 12
    efhc, efhc2 = os.path.join(build, "EFHC"), os.path.join(build, "EFHC2")
    xvfb = XvfbAt()
    environment = dict(os.environ, DISPLAY=xvfb.display)
    environment.pop("XSCREENSAVER_WINDOW", None)
    hosts = [HostWindow(xvfb.display, WIDTH, HEIGHT) for _ in range(3)]
    # The still one: made, never shown (unmapped again at once).
    hosts[2].set_mapped(False)
    runs = [
        ("EFHC as a hack, 1920x1080", [efhc, "--window-id", hex(hosts[0].window)]),
        ("EFHC2 as a hack, 1920x1080", [efhc2, "--window-id", hex(hosts[1].window)]),
        ("EFHC in its window, 1920x1080", [efhc, "--window", f"{WIDTH}x{HEIGHT}"]),
        ("EFHC as a hack, window unmapped", [efhc, "--window-id", hex(hosts[2].window)]),
    ]
    processes = [subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                 for _, command in runs]
    try:
        time.sleep(SETTLE_S)
        for process, (name, _) in zip(processes, runs):
            if process.poll() is not None:
                raise SystemExit(f"saver_bench: {name} ended: {process.stderr.read().decode()}")
        before = [cpu_seconds(p.pid) for p in processes]
        time.sleep(seconds)
        after = [cpu_seconds(p.pid) for p in processes]
    finally:
        for process in processes:
            process.terminate()
            process.wait()
        for host in hosts:
            host.close()
        xvfb.stop()
    print(f"saver benchmark: {seconds:g} s side by side under Xvfb {WIDTH}x{HEIGHT} "
          "(goals: a hack <= 0.03 cores, a still screen nothing)")
    window_cores = (after[2] - before[2]) / seconds
    for (name, _), start, end in zip(runs, before, after):
        cores = (end - start) / seconds
        ratio = f"{cores / window_cores:.2f}x the window" if window_cores > 0 else ""
        print(f"  {name:34} {cores:.4f} cores   {ratio}")


if __name__ == "__main__":
    main()

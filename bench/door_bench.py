#!/usr/bin/env python3
"""CPU and output of the door (--door) against the terminal's 24-bit blocks,
all side by side on pseudo-terminals of 80x25 for the same wall time: CPU
cores (user + system seconds over wall seconds, read from /proc after the
first second), bytes a second the caller is sent, and its writes a second.
The door runs with no line speed (a pty, as Synchronet's standard I/O gives
it), at 38,400 and at 2,400 bps.

Usage: door_bench.py BUILD_DIR [SECONDS]
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

COLUMNS, ROWS = 80, 25
# label, arguments, COLORTERM
RUNS = (("terminal 24-bit blocks", ["--terminal=blocks"], "truecolor"),
        ("door, no line speed", ["--door"], ""),
        ("door, 38400 bps", ["--door", "--door-bps", "38400"], ""),
        ("door, 2400 bps", ["--door", "--door-bps", "2400"], ""))


def start(binary, args, colorterm):
    environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "COLORTERM")}
    environment["TERM"] = "xterm-256color"
    if colorterm:
        environment["COLORTERM"] = colorterm
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary, "--seed", "1"] + args, environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    return pid, fd


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    runs = []
    for program in ("EFHC", "EFHC2"):
        for label, args, colorterm in RUNS:
            pid, fd = start(os.path.join(build, program), args, colorterm)
            runs.append({"program": program, "label": label, "pid": pid, "fd": fd, "bytes": 0, "writes": 0})
    started = time.monotonic()
    measuring = False
    while time.monotonic() - started < seconds + 1:
        if not measuring and time.monotonic() - started >= 1:
            measuring = True
            measure_from = time.monotonic()
            for run in runs:
                run["cpu_from"] = cpu_seconds(run["pid"])
                run["bytes"] = run["writes"] = 0
        ready, _, _ = select.select([run["fd"] for run in runs], [], [], 0.05)
        for run in runs:
            if run["fd"] in ready:
                try:
                    chunk = os.read(run["fd"], 1 << 16)
                except OSError:
                    continue
                run["bytes"] += len(chunk)
                run["writes"] += 1
    wall = time.monotonic() - measure_from
    for run in runs:
        run["cpu"] = cpu_seconds(run["pid"]) - run["cpu_from"]
        os.kill(run["pid"], signal.SIGTERM)
    for run in runs:
        os.waitpid(run["pid"], 0)
        os.close(run["fd"])
    print(f"{COLUMNS}x{ROWS}, {wall:.0f} s each, side by side")
    print(f"{'program':7} {'run':24} {'cores':>7} {'bytes/s':>9} {'reads/s':>8}")
    for run in runs:
        print(f"{run['program']:7} {run['label']:24} {run['cpu'] / wall:7.4f} {run['bytes'] / wall:9.0f} "
              f"{run['writes'] / wall:8.1f}")


if __name__ == "__main__":
    main()

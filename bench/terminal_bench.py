#!/usr/bin/env python3
"""CPU and output of the terminal front end, one program per mode, all side
by side on pseudo-terminals of one size for the same wall time: CPU cores
(user + system seconds over wall seconds) and bytes a second written to the
terminal. The goals for blocks at 160x60: at most 0.05 cores and 300 KB/s.

Usage: terminal_bench.py BUILD_DIR [SECONDS] [COLUMNSxROWS]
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

CELL_W_PX, CELL_H_PX = 8, 16  # what the terminal says its cells are, for sixel's scale


def start(binary, args, environment, columns, rows):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary] + args, environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * CELL_W_PX, rows * CELL_H_PX))
    os.kill(pid, signal.SIGWINCH)
    return pid, fd


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    columns, rows = (int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "160x60").split("x"))
    runs = []
    for program in ("EFHC", "EFHC2"):
        for label, mode, colorterm in (("blocks (24-bit)", "blocks", "truecolor"), ("blocks (256)", "blocks", ""),
                                       ("sixel", "sixel", "truecolor"), ("kitty", "kitty", "truecolor")):
            environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX")}
            environment.update(TERM="xterm-256color", COLORTERM=colorterm)
            pid, fd = start(os.path.join(build, program), ["--terminal=" + mode, "--seed", "1"], environment,
                            columns, rows)
            runs.append({"name": f"{program} {label}", "pid": pid, "fd": fd, "bytes": 0})
    began = time.monotonic()
    by_fd = {r["fd"]: r for r in runs}
    while time.monotonic() - began < seconds:
        ready, _, _ = select.select(list(by_fd), [], [], 0.1)
        for fd in ready:
            try:
                by_fd[fd]["bytes"] += len(os.read(fd, 1 << 16))
            except OSError:
                del by_fd[fd]
    wall = time.monotonic() - began
    for r in runs:
        os.kill(r["pid"], signal.SIGTERM)
    for r in runs:
        # Drain what the restore writes so the exit is not held up.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            done, status, usage = os.wait4(r["pid"], os.WNOHANG)
            if done:
                r["cpu"] = usage.ru_utime + usage.ru_stime
                break
            if select.select([r["fd"]], [], [], 0.05)[0]:
                try:
                    os.read(r["fd"], 1 << 16)
                except OSError:
                    pass
        os.close(r["fd"])
    print(f"{columns}x{rows} cells, {wall:.1f} s each, side by side")
    print(f"{'run':26} {'CPU cores':>10} {'KB/s':>10}")
    for r in runs:
        print(f"{r['name']:26} {r.get('cpu', float('nan')) / wall:10.3f} {r['bytes'] / wall / 1000:10.1f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""CPU and output of the terminal front end, one program per mode, all side
by side on pseudo-terminals of one size for the same wall time: CPU cores
(user + system seconds over wall seconds), bytes a second written to the
terminal, frames a second (synchronized updates), and the seconds from a
key to the exit (the closing flash included). Some runs have a slow link:
their terminal is read only at a set rate, as a slow SSH connection would.
The goals for blocks at 160x60: at most 0.05 cores and 300 KB/s; in 256
colours at most 100 KB/s for EFHC. Blocks without COLORTERM ask the
terminal first; these pseudo-terminals do not answer, so they start 1.5 s
later.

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
FRAME_END = b"\x1b[?2026l"
# label, mode, COLORTERM, TERM
MODES = (("blocks (24-bit)", "blocks", "truecolor", "xterm-256color"), ("blocks (256)", "blocks", "", "xterm-256color"),
         ("blocks (16)", "blocks", "", "linux"),
         ("sixel", "sixel", "truecolor", "xterm-256color"), ("kitty", "kitty", "truecolor", "xterm-256color"))
SLOW_LINKS = (("EFHC", "blocks (24-bit)", 5_000), ("EFHC", "kitty", 50_000), ("EFHC", "sixel", 100_000))


def start(binary, args, environment, columns, rows):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary] + args, environment)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * CELL_W_PX, rows * CELL_H_PX))
    os.kill(pid, signal.SIGWINCH)
    return pid, fd


def read_some(run, limit=1 << 16):
    try:
        chunk = os.read(run["fd"], limit)
    except OSError:
        return False
    run["frames"] += (run["tail"] + chunk).count(FRAME_END)
    run["tail"] = chunk[-len(FRAME_END) + 1:]
    run["bytes"] += len(chunk)
    return True


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    columns, rows = (int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "160x60").split("x"))
    runs = []
    wanted = [(program, label, None) for program in ("EFHC", "EFHC2") for label, _, _, _ in MODES] + list(SLOW_LINKS)
    for program, label, rate in wanted:
        _, mode, colorterm, term = next(m for m in MODES if m[0] == label)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "STY")}
        environment.update(TERM=term, COLORTERM=colorterm)
        pid, fd = start(os.path.join(build, program), ["--terminal=" + mode, "--seed", "1"], environment,
                        columns, rows)
        name = f"{program} {label}" + (f" at {rate // 1000} KB/s" if rate else "")
        runs.append({"name": name, "pid": pid, "fd": fd, "rate": rate, "bytes": 0, "frames": 0, "tail": b""})
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        elapsed = time.monotonic() - began
        # A slow link takes at most its rate; the others all there is.
        open_runs = [r for r in runs if not r["rate"] or r["bytes"] + 1024 <= r["rate"] * elapsed]
        ready, _, _ = select.select([r["fd"] for r in open_runs], [], [], 0.01)
        for r in open_runs:
            if r["fd"] in ready:
                read_some(r, 4096 if r["rate"] else 1 << 16)
    wall = time.monotonic() - began
    counted = {r["name"]: (r["bytes"], r["frames"]) for r in runs}
    pressed = time.monotonic()
    for r in runs:
        os.write(r["fd"], b"x")
    waiting = list(runs)
    while waiting and time.monotonic() - pressed < 30:
        ready, _, _ = select.select([r["fd"] for r in waiting], [], [], 0.01)
        for r in list(waiting):
            if r["fd"] in ready:
                read_some(r)
            done, _, usage = os.wait4(r["pid"], os.WNOHANG)
            if done:
                r["key_to_exit"] = time.monotonic() - pressed
                r["cpu"] = usage.ru_utime + usage.ru_stime
                waiting.remove(r)
    for r in waiting:
        os.kill(r["pid"], signal.SIGKILL)
        os.waitpid(r["pid"], 0)
    for r in runs:
        os.close(r["fd"])
    print(f"{columns}x{rows} cells, {wall:.1f} s each, side by side (CPU includes the closing flash)")
    print(f"{'run':34} {'CPU cores':>9} {'KB/s':>8} {'frames/s':>8} {'key to exit s':>13}")
    for r in runs:
        sent, frames = counted[r["name"]]
        cpu = r.get("cpu", float("nan")) / (wall + r.get("key_to_exit", 0))
        print(f"{r['name']:34} {cpu:9.3f} {sent / wall / 1000:8.1f} {frames / wall:8.1f} "
              f"{r.get('key_to_exit', float('nan')):13.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Start-up of loader-capture as a whole process, beside EFHC --version and /bin/true.

usage: bench/startup_bench.py BUILD_DIR [BEFORE_BUILD_DIR] [RUNS]

Each command runs RUNS times (default 20), the commands taking turns, each run
timed from spawn to reaping, and as often under GNU time for its peak RSS (a
spawned child's own figure from wait4 would count this script's memory); the
medians are printed. Then the shared libraries a
capture without --video maps, counted in /proc/PID/maps while the run waits
to open a FIFO, and the same with --video. Goals: loader-capture --version in
at most 5 ms and 8 MB, at most 20 libraries without --video.
"""
import os
import re
import statistics
import sys
import tempfile
import threading
import time


def spawn(argv, out_path):
    actions = [(os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, out_path, os.O_WRONLY | os.O_APPEND, 0o644)]
    return os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)


def run_once(argv, out_path):
    start = time.perf_counter_ns()
    pid = spawn(argv, out_path)
    _, status = os.waitpid(pid, 0)
    took_ms = (time.perf_counter_ns() - start) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"startup_bench: {' '.join(argv)} exited with {os.waitstatus_to_exitcode(status)}")
    # GNU time forks from its own small process: the peak it reports is the command's.
    rss_path = out_path + ".rss"
    pid = spawn(["/usr/bin/time", "-f", "%M", "-o", rss_path] + argv, out_path)
    os.waitpid(pid, 0)
    with open(rss_path) as rss:
        peak_kib = int(rss.read().split()[-1])
    return took_ms, peak_kib / 1024


def libraries_mapped(argv, fifo, scratch):
    """The .so files a run maps by the time it opens its FIFO output (the last output it opens)."""
    pid = spawn(argv, os.path.join(scratch, "maps-run.txt"))
    names = set()
    # The run blocks opening the FIFO until a reader comes; its libraries are all in by then.
    time.sleep(0.5)
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if re.search(r"\.so(\.|$)", path):
                names.add(path)
    drain = threading.Thread(target=lambda: open(fifo, "rb").read())
    drain.start()
    os.waitpid(pid, 0)
    drain.join()
    return len(names)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    before = sys.argv[2] if len(sys.argv) > 2 and not sys.argv[2].isdigit() else None
    runs = int(sys.argv[-1]) if sys.argv[-1].isdigit() else 20
    commands = [("/bin/true", ["/bin/true"])]
    if os.path.exists(os.path.join(build, "EFHC")):
        commands.append(("EFHC --version", [os.path.join(build, "EFHC"), "--version"]))
    commands.append(("loader-capture --version", [os.path.join(build, "loader-capture"), "--version"]))
    if before:
        commands.append(("loader-capture --version, before", [os.path.join(before, "loader-capture"), "--version"]))
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.txt")
        figures = {name: [] for name, _ in commands}
        for _ in range(runs + 1):  # the first round warms the page cache and is dropped
            for name, argv in commands:
                figures[name].append(run_once(argv, out))
        print(f"whole process, median of {runs} (the commands taking turns):")
        for name, _ in commands:
            counted = figures[name][1:]
            wall = statistics.median(t for t, _ in counted)
            rss = statistics.median(m for _, m in counted)
            print(f"  {name:34} {wall:6.2f} ms  {rss:5.1f} MiB peak RSS")

        fifo = os.path.join(scratch, "fifo")
        for name, tool in [("", build)] + ([(", before", before)] if before else []):
            capture = os.path.join(tool, "loader-capture")
            for video in (False, True):
                if os.path.exists(fifo):
                    os.unlink(fifo)
                os.mkfifo(fifo)
                argv = [capture, "EFHC", "--quiet", "--keys=", "--until", "1", "--gif", os.path.join(scratch, "g.gif"),
                        "--png", os.path.join(scratch, "p.png")]
                if video:
                    argv += ["--video", os.path.join(scratch, "v.mkv")]
                argv += ["--hash-log", fifo]
                count = libraries_mapped(argv, fifo, scratch)
                print(f"  libraries mapped, GIF + PNG + hash log{' + video' if video else ''}{name}: {count}")


if __name__ == "__main__":
    main()

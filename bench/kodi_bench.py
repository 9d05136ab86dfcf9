#!/usr/bin/env python3
"""Kodi's CPU with our screensaver against Debian's ping-pong saver, side by side in one run.

One Kodi 20 under one Xvfb (software GL, llvmpipe), the profile as kodi_e2e.py
makes it; the two savers take turns, ROUNDS times each, each turn started
through the EventServer (ActivateScreensaver), settled for a few seconds,
then measured for SECONDS: kodi.bin's user + system CPU from /proc (all its
threads, llvmpipe's included). Xvfb's own work counts for none. Goal: ours
at most 1.1 times ping-pong's. The screen size is a parameter: 1920x1080
draws the CRT look when asked for (--crt).

Usage: bench/kodi_bench.py BUILD_DIR [SECONDS] [--size WxH] [--crt]   (default 30 s, 1280x720)
Needs: kodi, kodi-screensaver-pingpong, kodi-eventclients-kodi-send, xvfb.
"""
import os
import socket
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "frontends", "kodi", "tests"))
import kodi_e2e as k  # noqa: E402

SETTLE_S = 4
ROUNDS = 3
PINGPONG = "screensaver.pingpong"


def kodi_bin_pid(kodi):
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)
            if fields[0].endswith("(kodi.bin") and int(fields[1].split()[3]) == kodi.process.pid:
                return int(entry)
        except (OSError, ValueError, IndexError):
            continue
    raise SystemExit("kodi_bench: no kodi.bin")


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def measure(kodi, pid, saver, seconds):
    kodi.call("Settings.SetSettingValue", {"setting": "screensaver.mode", "value": saver})
    k.start_saver(kodi)
    time.sleep(SETTLE_S)
    start = cpu_s(pid)
    time.sleep(seconds)
    used = cpu_s(pid) - start
    k.end_with_key(kodi)
    return used


def main():
    arguments = sys.argv[1:]
    crt = "--crt" in arguments
    arguments = [a for a in arguments if a != "--crt"]
    size = "1280x720"
    if "--size" in arguments:
        at = arguments.index("--size")
        size = arguments[at + 1]
        del arguments[at:at + 2]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    build = arguments[0]
    seconds = float(arguments[1]) if len(arguments) > 1 else 30
    with tempfile.TemporaryDirectory(prefix="kodi_bench_") as directory:
        home = os.path.join(directory, "home")
        rpc_port, event_port = k.free_port(socket.SOCK_STREAM), k.free_port(socket.SOCK_DGRAM)
        k.make_profile(home, os.path.join(build, "kodi"), rpc_port, event_port)
        if crt:
            settings = os.path.join(home, ".kodi", "userdata", "addon_data", k.SAVER, "settings.xml")
            with open(settings) as f:
                text = f.read().replace('<setting id="crt">false</setting>', '<setting id="crt">true</setting>')
            with open(settings, "w") as f:
                f.write(text)
        xvfb = k.Xvfb(size)
        kodi = k.Kodi(home, xvfb.display, rpc_port, event_port)
        try:
            k.check(k.wait_until(kodi.answers, k.START_S), "Kodi's JSON-RPC did not answer")
            for addon in (k.SAVER, PINGPONG):
                kodi.call("Addons.SetAddonEnabled", {"addonid": addon, "enabled": True})
            k.close_start_dialogs(kodi)
            pid = kodi_bin_pid(kodi)
            figures = {k.SAVER: [], PINGPONG: []}
            for _ in range(ROUNDS):
                for saver in (PINGPONG, k.SAVER):
                    figures[saver].append(measure(kodi, pid, saver, seconds))
        finally:
            kodi.quit()
            xvfb.stop()
    ours, theirs = min(figures[k.SAVER]), min(figures[PINGPONG])
    look = "CRT" if crt else "plain"
    print(f"kodi_bench {size} ({look}): Kodi's CPU over {seconds:g} s, best of {ROUNDS}: "
          f"screensaver.efhc {ours:.2f} s, screensaver.pingpong {theirs:.2f} s: {ours / theirs:.2f}x (goal at most 1.1x)")
    print("  every turn:", {name: [round(v, 2) for v in values] for name, values in figures.items()})
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""EFHC or EFHC2 run by Debian's real XScreenSaver daemon, under Xvfb.

The daemon refuses to run as root, so it runs as nobody with a home of its
own whose ~/.xscreensaver names the hack by its installed name (efhc or efhc2,
a copy of the program on the daemon's PATH) with --root, as a user adds it to
programs:. xscreensaver-command -activate blanks the screen and starts it; a
screenshot of the screen must show the loader; -deactivate must end the hack
(the daemon sends SIGTERM).

Usage: saver_daemon_e2e.py PATH_TO_BINARY EFHC|EFHC2
Needs the Debian packages xscreensaver xvfb imagemagick util-linux (setpriv).
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

# The window test's Xvfb, screenshot and check helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from window_e2e import (CheckFailed, Screenshot, Xvfb, check, check_field, program_environment, soon,  # noqa: E402
                        stop_process, WAIT_S)


DAEMON_START_S = 90  # the daemon's start took over 30 s once on a loaded machine


def as_nobody(command, environment):
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", *command]


def hack_processes(binary, home):
    """The pids running the program, whatever name started them, that this
    test's daemon started (their HOME is its home): other tests run the
    same program at the same time."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != os.path.realpath(binary):
                continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if f"HOME={home}".encode() in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def wait_for(condition, within_s):
    deadline = time.monotonic() + within_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def run_under_daemon(binary, title, display, home):
    hack_name = title.lower()
    hacks = os.path.join(home, "hacks")
    os.mkdir(hacks)
    # A copy, not a link: nobody may not reach the checkout (root's home is mode 700).
    hack = os.path.join(hacks, hack_name)
    shutil.copy(binary, hack)
    os.chmod(hack, 0o755)
    with open(os.path.join(home, ".xscreensaver"), "w") as settings:
        settings.write("mode: one\nselected: 0\n"
                       f'programs: "{title}" {hack_name} --root \\n\n'
                       "lock: False\nsplash: False\nfade: False\nunfade: False\n"
                       "timeout: 1:00:00\ncycle: 0:00:00\ndpmsEnabled: False\n")
    nobody = pwd.getpwnam("nobody")
    for path in (home, hacks, hack, os.path.join(home, ".xscreensaver")):
        os.chown(path, nobody.pw_uid, nobody.pw_gid, follow_symlinks=False)

    environment = program_environment()
    environment.update({"HOME": home, "DISPLAY": display, "PATH": hacks + ":" + environment.get("PATH", "/usr/bin:/bin")})
    environment.pop("XSCREENSAVER_WINDOW", None)
    daemon_log = os.path.join(home, "daemon.log")

    def start_daemon():
        with open(daemon_log, "ab") as log:
            return subprocess.Popen(as_nobody(["xscreensaver", "-no-splash"], environment), env=environment,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log)

    def daemon_said():
        with open(daemon_log, "rb") as log:
            lines = log.read().decode(errors="replace").strip().splitlines()
        return " / ".join(lines[-3:]) or "nothing"

    daemon = start_daemon()

    def command(*arguments):
        return subprocess.run(as_nobody(["xscreensaver-command", *arguments], environment), env=environment,
                              capture_output=True, timeout=WAIT_S).returncode == 0

    try:
        answered = wait_for(lambda: command("-time") or daemon.poll() is not None, DAEMON_START_S)
        if answered and daemon.poll() is not None:
            # A daemon that ended before it answered is started once more, and what it said is kept.
            print(f"saver_daemon_e2e: the daemon ended ({daemon.returncode}) before it answered, saying: "
                  f"{daemon_said()}; starting it again", file=sys.stderr)
            daemon = start_daemon()
            answered = wait_for(lambda: command("-time") or daemon.poll() is not None, DAEMON_START_S)
        check(answered and daemon.poll() is None,
              f"the xscreensaver daemon did not answer within {DAEMON_START_S} s "
              f"({'it ended with ' + str(daemon.returncode) if daemon.poll() is not None else 'still running'}), "
              f"saying: {daemon_said()}")
        check(command("-activate"), "xscreensaver-command -activate failed")
        check(wait_for(lambda: hack_processes(hack, home), WAIT_S), f"the daemon started no {hack_name}")
        with tempfile.TemporaryDirectory() as directory:
            soon(lambda: check_field(Screenshot(environment, "root", directory, "daemon"), title))
        check(command("-deactivate"), "xscreensaver-command -deactivate failed")
        check(wait_for(lambda: not hack_processes(hack, home), WAIT_S),
              f"{hack_name} still runs {WAIT_S} s after the daemon was told to deactivate")
    finally:
        command("-exit")
        try:
            daemon.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            stop_process(daemon)
        for pid in hack_processes(hack, home):
            os.kill(pid, 9)


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("EFHC", "EFHC2"):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    binary, title = os.path.abspath(sys.argv[1]), sys.argv[2]
    missing = [tool for tool in ("xscreensaver", "xscreensaver-command", "setpriv", "Xvfb", "import") if not shutil.which(tool)]
    if missing:
        print(f"saver_daemon_e2e: FAILED: missing {', '.join(missing)} (tools/setup.sh --test installs them)", file=sys.stderr)
        return 1
    if os.geteuid() != 0:
        print("saver_daemon_e2e: FAILED: needs root to run the daemon as nobody", file=sys.stderr)
        return 1
    xvfb = Xvfb()
    home = tempfile.mkdtemp(prefix="saver-daemon-")
    try:
        run_under_daemon(binary, title, xvfb.display, home)
    except CheckFailed as failure:
        print(f"saver_daemon_e2e {title}: FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        xvfb.stop()
        shutil.rmtree(home, ignore_errors=True)
    print(f"saver_daemon_e2e {title}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

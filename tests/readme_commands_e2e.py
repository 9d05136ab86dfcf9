#!/usr/bin/env python3
"""Every command README.md shows runs as printed, from a checkout whose
build/ is BUILD_DIR, so the README cannot drift from the programs.

usage: readme_commands_e2e.py SOURCE_DIR BUILD_DIR

The commands are the lines of the README's indented code blocks. Each runs
in a fresh folder holding `build` (a link to BUILD_DIR), or is named below
with the reason it is not run here. A block that starts with "$ COMMAND"
shows what COMMAND prints: it must print exactly that. A command no rule
knows fails the test, so a new one gets a rule.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "window", "tests"))
from window_e2e import (CheckFailed, ProgramOnTerminal, Xvfb, find_window, picture_soon,  # noqa: E402
                        program_environment, wait_until, x_environment, xdotool)

WAIT_S = 60
FIRST_FRAME_BYTES = 4096  # more than the terminal's set-up: a frame is on its way
# Commands this test does not run, and why: each is run elsewhere, or acts on the machine itself.
NOT_RUN = [
    (r"^tools/setup\.sh( --test)? && ", "set-up and the whole test run: CI runs the second, and this test comes from it"),
    (r"^tools/setup\.sh --web && tools/build_web\.sh --serve$", "serves until stopped: the web tests build and serve the site"),
    (r"^dpkg-buildpackage -us -uc -b$", "tools/check_deb.sh builds the packages, in a copy of the checkout"),
    (r"^sudo apt install \.\./[a-z0-9-]+_[^ ]+\.deb$", "tools/check_deb.sh installs the packages, uses and purges them"),
    (r"^sudo apt purge ", "acts on the system's packages"),
    (r"^retroarch -L build/libretro/", "the RetroArch end-to-end tests run the cores"),
]


def code_blocks(readme_text):
    """Indented blocks after a blank line: lists of lines without their indent."""
    blocks, block = [], None
    previous_blank = True
    for line in readme_text.splitlines():
        if line.startswith("    ") and (block is not None or previous_blank):
            if block is None:
                block = []
                blocks.append(block)
            block.append(line[4:])
        elif line.strip() == "" and block is not None:
            block.append("")
        else:
            block = None
        previous_blank = line.strip() == ""
    return [[line for line in b if line] if not b[0].startswith("$ ") else b for b in blocks]


def without_comment(line):
    return re.sub(r"\s+#\s.*$", "", line).strip()


def run_capture(command, folder):
    if "--video" in command and "--until" not in command:
        command += " --until 10"  # a minute of video takes minutes under the sanitizers; ten seconds shows it works
    result = subprocess.run(command, shell=True, cwd=folder, env=program_environment(), capture_output=True,
                            text=True, timeout=300)
    if result.returncode not in (0, 3):
        raise CheckFailed(f"`{command}` exited {result.returncode}: {result.stderr.strip()}")
    for option, name in re.findall(r"--(gif|png|video|raw|hash-log|ans) (\S+)", command):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or os.path.getsize(path) == 0:
            raise CheckFailed(f"`{command}` wrote no {name}")


def run_in_terminal(command, folder):
    environment = program_environment()
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    environment.update({"TERM": "xterm-256color", "COLORTERM": "truecolor", "COLUMNS": "160", "LINES": "60"})
    arguments = command.split()
    program = ProgramOnTerminal(os.path.join(folder, arguments[0]), environment, arguments[1:])
    try:
        deadline = time.monotonic() + WAIT_S
        while b"\x1b[?1049h" not in program.output and time.monotonic() < deadline and program.process.poll() is None:
            time.sleep(0.1)
        if b"\x1b[?1049h" not in program.output:
            raise CheckFailed(f"`{command}` did not take the terminal's screen: {program.stderr_text().strip()}")
        # Frames under way: past the wait for the terminal's answers, which this pseudo-terminal never gives.
        screen_at = program.output.index(b"\x1b[?1049h")
        if not wait_until(lambda: len(program.output) - screen_at > FIRST_FRAME_BYTES, WAIT_S):
            raise CheckFailed(f"`{command}` drew no frame within {WAIT_S} s")
        os.write(program.master, b" ")
        status = program.wait(WAIT_S)
        if status != 0:
            raise CheckFailed(f"`{command}` ended with {status} after a key: {program.stderr_text().strip()}")
    finally:
        program.stop()


def run_in_window(command, folder, display):
    environment = x_environment(display)
    arguments = command.split()
    program = ProgramOnTerminal(os.path.join(folder, arguments[0]), environment, arguments[1:])
    try:
        window = find_window(environment, os.path.basename(arguments[0]))
        with tempfile.TemporaryDirectory() as directory:
            picture_soon(environment, window, directory, "window")
        xdotool(environment, "windowfocus", "--sync", window)
        xdotool(environment, "key", "--window", window, "space")
        status = program.wait(WAIT_S)
        if status != 0:
            raise CheckFailed(f"`{command}` ended with {status} after a key: {program.stderr_text().strip()}")
        if b"\x1b[" not in program.output:
            raise CheckFailed(f"`{command}` left no coloured credits in its terminal")
    finally:
        program.stop()


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    source, build = (os.path.abspath(a) for a in sys.argv[1:])
    readme = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    failures, ran, skipped = [], 0, 0
    display = None
    folder = tempfile.mkdtemp(prefix="readme-commands-")
    try:
        os.symlink(build, os.path.join(folder, "build"))
        for block in code_blocks(readme):
            if block[0].startswith("$ "):
                command = block[0][2:]
                shown = "\n".join(block[1:]).rstrip("\n") + "\n"
                result = subprocess.run(command, shell=True, cwd=folder, capture_output=True, text=True, timeout=60)
                if result.returncode != 0 or result.stdout != shown:
                    failures.append(f"`{command}` does not print what the README shows")
                ran += 1
                continue
            for line in block:
                command = without_comment(line)
                try:
                    if any(re.search(pattern, command) for pattern, _ in NOT_RUN):
                        skipped += 1
                        continue
                    if re.match(r"^build/loader-capture ", command):
                        run_capture(command, folder)
                    elif re.match(r"^build/EFHC2? .*--terminal", command):
                        run_in_terminal(command, folder)
                    elif re.match(r"^build/EFHC2?( |$)", command):
                        if display is None:
                            display = Xvfb()
                        run_in_window(command, folder, display.display)
                    else:
                        failures.append(f"`{command}`: no rule here runs it or says why not")
                        continue
                    ran += 1
                except (CheckFailed, subprocess.TimeoutExpired) as failure:
                    failures.append(str(failure))
    finally:
        if display:
            display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{ran} README commands ran, {skipped} are run elsewhere")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

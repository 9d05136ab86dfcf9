#!/usr/bin/env python3
"""A core in Debian's real RetroArch under Xvfb, as a user starts it.

1. `--max-frames=N --max-frames-ss` saves the last frame: with 1:1 pixels at
   scale 1 and no smoothing it must be loader-capture's frame N-1 for the same
   seed (the core option), pixel for pixel.
2. Started with no frame limit: a lone Shift leaves it playing, a letter
   (xdotool) brings the flash and the text screen, a second letter makes the
   core ask to shut down, and RetroArch exits 0 by itself.
3. Started from RetroArch's menu: the "Standalone Cores" tab (shown by default
   for cores whose .info says single_purpose and supports_no_game) lists the
   core, alone in a cores folder of its own; Right, then Enter starts it, which
   RetroArch's log and window title confirm. The keys are paced by answers to
   RetroArch's GET_STATUS command (UDP), not by the clock.

Usage: retroarch_e2e.py CORE.so EFHC|EFHC2 LOADER_CAPTURE
Needs the Debian packages retroarch, dbus (dbus-run-session), xvfb, xdotool, imagemagick.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from window_e2e import (MAGICK_ONE_THREAD, CheckFailed, Screenshot, Xvfb, check, picture_soon,  # noqa: E402
                        program_environment)

WAIT_S = 30
SEEDS = {"EFHC": 1, "EFHC2": 7}
FRAMES = 141  # two seconds at 70.086 Hz

# Checked facts for RetroArch 1.14 under Xvfb: gl on llvmpipe, X input, no sound
# card; SHUTDOWN must end RetroArch, not drop to the menu; vrr keeps 70 Hz without
# vblank; game focus lets letters reach the core, not the hotkeys.
SETTINGS = {
    "video_driver": "gl",
    "input_driver": "x",
    "audio_driver": "null",
    "video_fullscreen": "false",
    "video_scale": "1",
    "aspect_ratio_index": "21",  # 1:1 pixels
    "video_smooth": "false",
    "video_font_enable": "false",
    "load_dummy_on_core_shutdown": "false",
    "vrr_runloop_enable": "true",
    "input_auto_game_focus": "1",
    "pause_nonactive": "false",
    "config_save_on_exit": "false",
    "savestate_auto_load": "false",
}


def require_tools():
    needed = {"retroarch": "retroarch", "dbus-run-session": "dbus", "Xvfb": "xvfb", "xdotool": "xdotool",
              "import": "imagemagick", "convert": "imagemagick"}
    missing = [tool for tool in needed if shutil.which(tool) is None]
    check(not missing, f"missing {', '.join(missing)}: install the Debian packages "
                       f"{' '.join(sorted({needed[t] for t in missing}))}")


def write_config(directory, program, extra=None):
    options = os.path.join(directory, "core-options.cfg")
    with open(options, "w") as f:
        f.write(f'{program.lower()}_seed = "{SEEDS[program]}"\n')
    config = os.path.join(directory, "retroarch.cfg")
    with open(config, "w") as f:
        for key, value in {**SETTINGS, "core_options_path": options, **(extra or {})}.items():
            f.write(f'{key} = "{value}"\n')
    return config


def sanitizer_runtimes(core):
    """The sanitizer libraries a sanitizer build's core needs loaded first in an uninstrumented RetroArch."""
    listed = subprocess.run(["ldd", core], capture_output=True, text=True, timeout=WAIT_S).stdout
    return [line.split("=>")[1].split()[0] for line in listed.splitlines()
            if "=>" in line and ("libasan" in line or "libubsan" in line)]


def environment_for(display, directory, core):
    environment = program_environment()
    environment.update(DISPLAY=display, HOME=directory, XDG_CONFIG_HOME=os.path.join(directory, "config"))
    environment.pop("WAYLAND_DISPLAY", None)
    runtimes = sanitizer_runtimes(core)
    if runtimes:
        environment["LD_PRELOAD"] = ":".join(runtimes)
    return environment


def start_retroarch(core, config, environment, log, arguments=()):
    # Its GameMode library aborts without a session bus.
    load = ["-L", core] if core else []
    return subprocess.Popen(["dbus-run-session", "--", "retroarch", "--config", config, *load, *arguments],
                            env=environment, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


def stop_group(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait(timeout=WAIT_S)


def rgb_bytes(path):
    return subprocess.run(["convert", path, "-depth", "8", "rgb:-"], env={**os.environ, **MAGICK_ONE_THREAD},
                          check=True, capture_output=True, timeout=WAIT_S).stdout


def check_last_frame(core, program, capture, display, directory):
    config = write_config(directory, program)
    shot = os.path.join(directory, "last-frame.png")
    with open(os.path.join(directory, "max-frames.log"), "w") as log:
        process = start_retroarch(core, config, environment_for(display, directory, core), log,
                                  [f"--max-frames={FRAMES}", "--max-frames-ss", f"--max-frames-ss-path={shot}"])
        try:
            status = process.wait(timeout=WAIT_S * 2)
        finally:
            stop_group(process)
    check(status == 0, f"RetroArch --max-frames exited {status}")
    check(os.path.exists(shot), "RetroArch saved no last frame")
    frames = os.path.join(directory, "frames")
    captured = subprocess.run([capture, program, "--quiet", "--seed", str(SEEDS[program]),
                               "--until", f"{(FRAMES - 0.5) / 70.086:.6f}", "--png-dir", frames],
                              stdout=subprocess.DEVNULL, timeout=WAIT_S)
    check(captured.returncode == 3, f"loader-capture exited {captured.returncode}, not 3 (stopped at --until)")
    expected = rgb_bytes(os.path.join(frames, f"frame-{FRAMES - 1:06d}.png"))
    actual = rgb_bytes(shot)
    check(len(actual) == len(expected), f"RetroArch's frame is {len(actual) // 3} pixels, not 320x200")
    differing = sum(1 for i in range(0, len(actual), 3) if actual[i:i + 3] != expected[i:i + 3])
    check(differing == 0, f"RetroArch's last frame differs from loader-capture's frame {FRAMES - 1} "
                          f"in {differing} pixels")


def looks_like_text_screen(shot):
    """The closing lines at the top, nothing below: neither loader's picture looks so (a field, a ticker)."""
    top = shot.pixels[:shot.width * 3 * 16]
    bottom = shot.pixels[shot.width * 3 * (shot.height - 40):]
    return any(top) and not any(bottom)


def check_keys_end_it(core, program, display, directory):
    config = write_config(directory, program)
    environment = environment_for(display, directory, core)
    with open(os.path.join(directory, "keys.log"), "w") as log:
        process = start_retroarch(core, config, environment, log)
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^RetroArch {program} "],
                                   env=environment, capture_output=True, text=True, timeout=WAIT_S)
            check(found.returncode == 0 and found.stdout.split(), f"no RetroArch window for {program}")
            window = found.stdout.split()[-1]

            def press(key):
                subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", key], env=environment,
                               check=True, capture_output=True, timeout=WAIT_S)

            # The core's frames in the window, past RetroArch's start.
            picture_soon(environment, window, directory, "playing")
            press("shift")
            time.sleep(1.5)
            check(process.poll() is None, f"RetroArch ended after a lone Shift (status {process.poll()})")
            shot = Screenshot(environment, window, directory, "after-shift")
            check(not looks_like_text_screen(shot), "a lone Shift ended the loader")
            press("a")
            # The flash, then the text screen; RetroArch's pace under load decides how soon.
            deadline = time.monotonic() + WAIT_S
            while not looks_like_text_screen(shot) and time.monotonic() < deadline:
                time.sleep(0.5)
                shot = Screenshot(environment, window, directory, "text-screen")
            check(looks_like_text_screen(shot), f"no text screen within {WAIT_S} s of the key")
            check(process.poll() is None, "RetroArch ended before the text screen's key")
            pressed_at = time.monotonic()
            press("b")
            status = process.wait(timeout=WAIT_S)
            # By itself the text screen would stay 10 s: sooner means the key did it.
            waited_s = time.monotonic() - pressed_at
            check(waited_s < 8, f"RetroArch took {waited_s:.1f} s to exit after the key")
        finally:
            stop_group(process)
    check(status == 0, f"RetroArch exited {status} after the core asked to shut down")


class Commands:
    """RetroArch's network commands on a free local UDP port."""

    def __init__(self):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.settimeout(0.5)

    def status(self):
        """GET_STATUS's answer, or None when none came in 0.5 s (not up yet, or busy)."""
        self.socket.sendto(b"GET_STATUS", ("127.0.0.1", self.port))
        try:
            return self.socket.recv(4096).decode(errors="replace").strip()
        except (socket.timeout, ConnectionRefusedError):
            return None

    def passes(self, count, deadline):
        """Waits for count answers: RetroArch's loop has gone round that many times."""
        while count > 0:
            check(time.monotonic() < deadline, "RetroArch stopped answering GET_STATUS")
            if self.status() is not None:
                count -= 1

    def close(self):
        self.socket.close()


# Mesa's llvmpipe (swrast_dri.so) now and then dies of SIGSEGV when RetroArch
# reinitialises the video driver as the menu gives way to a core: seen here with
# the gl and glcore drivers, with this core and the one before these changes.
MENU_TRIES = 3
SIGSEGV_EXIT = 128 + signal.SIGSEGV  # dbus-run-session's status for a child killed so


def check_standalone_cores_menu(core, program, display, directory):
    # The core and its .info alone, so the tab lists only it.
    built = os.path.abspath(core)
    info = built.rsplit(".", 1)[0] + ".info"
    check(os.path.exists(info), f"no {os.path.basename(info)} beside the core")
    folder = os.path.join(directory, "cores")
    os.makedirs(folder, exist_ok=True)
    for path in (built, info):
        os.symlink(path, os.path.join(folder, os.path.basename(path)))
    for attempt in range(1, MENU_TRIES + 1):
        status = start_from_standalone_cores(core, program, display, directory, folder)
        if status != SIGSEGV_EXIT:
            return
        print(f"retroarch_e2e {program}: RetroArch died of SIGSEGV starting the core from its menu "
              f"(try {attempt} of {MENU_TRIES})", file=sys.stderr)
    check(False, f"RetroArch died of SIGSEGV starting the core from its menu {MENU_TRIES} times")


def start_from_standalone_cores(core, program, display, directory, folder):
    """Starts the core from the menu; RetroArch's exit status if it died on the way, else None."""
    commands = Commands()
    config = write_config(directory, program, {
        "menu_driver": "xmb", "libretro_directory": folder, "libretro_info_path": folder,
        "core_info_cache_enable": "false", "network_cmd_enable": "true", "network_cmd_port": str(commands.port),
        "assets_directory": "/usr/share/libretro/assets/",
        "menu_shader_pipeline": "0",  # the plain background: less for llvmpipe to draw
        # Only the Main Menu tab and the Standalone Cores one, so one Right reaches it.
        **{f"content_show_{tab}": "false" for tab in ("settings", "favorites", "history", "images", "music", "video",
                                                       "netplay", "explore", "add", "playlists")}})
    environment = environment_for(display, directory, core)
    log_path = os.path.join(directory, "menu.log")
    with open(log_path, "w") as log:
        process = start_retroarch(None, config, environment, log, ["--verbose", "--menu"])
        try:
            deadline = time.monotonic() + WAIT_S
            while commands.status() != "GET_STATUS CONTENTLESS":
                check(time.monotonic() < deadline and process.poll() is None, "RetroArch's menu never answered")
            found = subprocess.run(["xdotool", "search", "--sync", "--name", "^RetroArch"], env=environment,
                                   capture_output=True, text=True, timeout=WAIT_S)
            check(found.returncode == 0 and found.stdout.split(), "no RetroArch window")
            window = found.stdout.split()[-1]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=environment, check=True,
                           capture_output=True, timeout=WAIT_S)

            def xdotool(*arguments):
                subprocess.run(["xdotool", *arguments], env=environment, check=True, capture_output=True,
                               timeout=WAIT_S)

            # RetroArch's X input reads the keys' state each pass: Right held for a few, to the next tab.
            xdotool("keydown", "Right")
            commands.passes(10, deadline + WAIT_S)
            xdotool("keyup", "Right")
            commands.passes(10, deadline + WAIT_S)
            # Enter starts the core, and RetroArch stops answering while it does: watch its log instead.
            xdotool("keydown", "Return")
            loaded = f'Loading dynamic libretro core from: "{os.path.join(folder, os.path.basename(core))}"'
            deadline = time.monotonic() + WAIT_S
            while loaded not in open(log_path, errors="replace").read():
                if process.poll() == SIGSEGV_EXIT:
                    return SIGSEGV_EXIT
                check(time.monotonic() < deadline, f"Enter on Standalone Cores did not start {core}")
                time.sleep(0.1)
            xdotool("keyup", "Return")
            # The window is made anew for the core: ask again until it is there (--sync can hang on the old one).
            deadline = time.monotonic() + WAIT_S
            while subprocess.run(["xdotool", "search", "--name", f"^RetroArch {program} "], env=environment,
                                 capture_output=True, timeout=WAIT_S).returncode != 0:
                if process.poll() == SIGSEGV_EXIT:
                    return SIGSEGV_EXIT
                check(time.monotonic() < deadline, f"RetroArch's window does not name {program} once started")
                time.sleep(0.2)
        finally:
            stop_group(process)
            commands.close()
    return None


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in SEEDS:
        print(__doc__, file=sys.stderr)
        return 2
    core, program, capture = sys.argv[1:]
    try:
        require_tools()
        xvfb = Xvfb()
        try:
            with tempfile.TemporaryDirectory(prefix="retroarch_e2e_") as directory:
                try:
                    check_last_frame(core, program, capture, xvfb.display, directory)
                    check_keys_end_it(core, program, xvfb.display, directory)
                    check_standalone_cores_menu(core, program, xvfb.display, directory)
                except CheckFailed:
                    for name in ("max-frames.log", "keys.log", "menu.log"):
                        path = os.path.join(directory, name)
                        if os.path.exists(path):
                            print(f"--- {name}:\n" + open(path, errors="replace").read()[-3000:], file=sys.stderr)
                    raise
        finally:
            xvfb.stop()
    except CheckFailed as failure:
        print(f"retroarch_e2e {program}: {failure}", file=sys.stderr)
        return 1
    print(f"retroarch_e2e {program}: the last frame is loader-capture's, keys end it, RetroArch exits 0, "
          f"and it starts from Standalone Cores")
    return 0


if __name__ == "__main__":
    sys.exit(main())

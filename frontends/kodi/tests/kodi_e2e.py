#!/usr/bin/env python3
"""End-to-end check of the Kodi add-ons in Debian's real Kodi 20, under Xvfb
with software GL, in a profile folder of the test's own.

Kodi starts once: the add-ons are laid in the profile's addons folder,
JSON-RPC answers on a free port (advancedsettings.xml) and the EventServer on
another (guisettings.xml). The saver's seed is its own setting, written into
the profile's addon_data before Kodi starts.
- The screensaver: enabled (Addons.SetAddonEnabled), chosen
  (Settings.SetSettingValue of screensaver.mode) and started at once with
  Kodi's built-in ActivateScreensaver sent through the EventServer (kodi-send:
  Kodi 20's JSON-RPC has no GUI.ActivateScreensaver, and screensaver.time's
  least is a minute). Screenshots at later and later times each show one of
  loader-capture's frames of the same seed at 60 Hz, later ones later frames,
  within the sharp scaler's blend; a key ends it; started and ended ten times
  Kodi's memory stays flat; Kodi's log has no error from the add-on.
- The game add-ons game.libretro.efhc and game.libretro.efhc2, each started
  standalone through JSON-RPC (Addons.ExecuteAddon): the loader full screen
  (EFHC's field, EFHC2's message); a key (xdotool) brings the
  credit on the text screen, another ends the game and Kodi's menu comes back
  with no player left. Kodi 20 hands a game the keyboard only once it has
  seen a key since it started, so a key is pressed in the menu first, as a
  user at a keyboard would have; the keys reach the core through
  peripheral.joystick's keyboard map and the add-on's button map.

Usage: kodi_e2e.py ADDONS_DIR LOADER_CAPTURE   (ADDONS_DIR: the build's kodi/ folder)
Exit status 77 (skipped) when Kodi or kodi-send is not installed.
"""
import glob
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from window_e2e import CheckFailed, Screenshot, Xvfb, check, soon, stop_process, wait_until  # noqa: E402

SKIPPED = 77
SCREEN = (1280, 720)
SEED = 4242
CAPTURE_S = 25          # loader-capture's frames this far; the saver checks end well before
RATE_HZ = 60            # the saver's frame rate (screensaver_addon.cpp)
START_S = 120           # Kodi's start on a loaded machine
ACTIVATIONS = 10
MEMORY_GROWTH_KB = 24 * 1024
SAMPLE_STEP = 13        # every 13th source pixel compared: about 4,900 a picture
TOLERANCE = 2           # a sample's channels within this of the frame's colour: the centres of the scaled pixels are exact
SHARE_MATCHING = 0.99   # of the samples
SAVER = "screensaver.efhc"
GAME = "game.libretro.efhc"
GAME2 = "game.libretro.efhc2"
HOME_WINDOW = 10000
FULLSCREEN_GAME_WINDOW = 12906
KODI_ADDONS = ["game.libretro", "game.controller.default", "game.controller.keyboard", "peripheral.joystick", SAVER, GAME, GAME2]



def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Kodi:
    def __init__(self, home, display, rpc_port, event_port):
        self.home, self.rpc_port, self.event_port = home, rpc_port, event_port
        self.log_path = os.path.join(home, ".kodi", "temp", "kodi.log")
        environment = dict(os.environ, HOME=home, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1")
        environment.pop("WAYLAND_DISPLAY", None)
        self.display = display
        # Sound goes to ALSA's null device (the profile's ~/.asoundrc): with no sink at all the game's
        # audio stream stalls its frames for 10 s at a time.
        self.process = subprocess.Popen(["kodi", "--standalone", "--windowing=x11", "--audio-backend=alsa"], env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def call(self, method, params=None):
        """One request on its own connection; the answer, notifications skipped."""
        request = {"jsonrpc": "2.0", "id": 1, "method": method, "params": params or {}}
        with socket.create_connection(("127.0.0.1", self.rpc_port), timeout=30) as connection:
            connection.sendall(json.dumps(request).encode())
            decoder, text = json.JSONDecoder(), ""
            while True:
                chunk = connection.recv(65536)
                check(chunk, f"Kodi closed the connection without answering {method}")
                text += chunk.decode()
                while text.strip():
                    try:
                        answer, end = decoder.raw_decode(text.lstrip())
                    except ValueError:
                        break
                    text = text.lstrip()[end:]
                    if answer.get("id") == 1:
                        check("error" not in answer, f"{method}: {answer.get('error')}")
                        return answer["result"]

    def answers(self):
        try:
            return self.call("JSONRPC.Ping") == "pong"
        except OSError:
            check(self.process.poll() is None, f"Kodi ended with {self.process.returncode}")
            return False

    def builtin(self, command):
        subprocess.run(["kodi-send", "--host=127.0.0.1", f"--port={self.event_port}", f"--action={command}"],
                       check=True, capture_output=True, timeout=30)

    def boolean(self, name):
        return self.call("XBMC.GetInfoBooleans", {"booleans": [name]})[name]

    def window(self):
        return self.call("GUI.GetProperties", {"properties": ["currentwindow"]})["currentwindow"]

    def rss_kb(self):
        """kodi.bin's resident memory: /usr/bin/kodi is a script that starts it in our session."""
        pid = self.process.pid
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)
                if fields[0].endswith("(kodi.bin") and int(fields[1].split()[3]) == self.process.pid:
                    pid = int(entry)
            except (OSError, ValueError, IndexError):
                continue
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def log(self):
        with open(self.log_path, errors="replace") as log:
            return log.read()

    def quit(self):
        try:
            self.call("Application.Quit")
            self.process.wait(timeout=30)
        except (OSError, CheckFailed, subprocess.TimeoutExpired):
            pass
        stop_process(self.process)


def make_profile(home, addons_dir, rpc_port, event_port):
    userdata = os.path.join(home, ".kodi", "userdata")
    os.makedirs(os.path.join(userdata, "addon_data", SAVER))
    for addon in (SAVER, GAME, GAME2):
        shutil.copytree(os.path.join(addons_dir, addon), os.path.join(home, ".kodi", "addons", addon), symlinks=False)
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write("pcm.!default { type null }\nctl.!default { type hw card 0 }\n")
    with open(os.path.join(userdata, "advancedsettings.xml"), "w") as f:
        f.write(f"<advancedsettings><jsonrpc><tcpport>{rpc_port}</tcpport></jsonrpc></advancedsettings>\n")
    with open(os.path.join(userdata, "guisettings.xml"), "w") as f:
        f.write('<settings version="2">\n'
                f'  <setting id="services.esport">{event_port}</setting>\n'
                '  <setting id="services.esenabled">true</setting>\n'
                # The first game's help dialog over the picture.
                '  <setting id="gamesgeneral.showosdhelp">false</setting>\n'
                '</settings>\n')
    # The seed and the loader, as the settings dialog would leave them.
    with open(os.path.join(userdata, "addon_data", SAVER, "settings.xml"), "w") as f:
        f.write('<settings version="2">\n'
                f'  <setting id="seed">{SEED}</setting>\n'
                '  <setting id="loader">0</setting>\n'
                '  <setting id="cycle_minutes">20</setting>\n'
                '  <setting id="crt">false</setting>\n'
                '</settings>\n')


def capture_samples(capture, directory):
    """loader-capture's graphics frames of the seed at 60 Hz: [(time_us, samples)], samples the RGB of every
    SAMPLE_STEP-th pixel."""
    raw = os.path.join(directory, "frames.raw")
    subprocess.run([capture, "EFHC", "--seed", str(SEED), "--keys=", "--until", str(CAPTURE_S), "--rate", str(RATE_HZ),
                    "--quiet", "--raw", raw], check=False, capture_output=True, timeout=300)
    frames = []
    with open(raw, "rb") as f:
        while True:
            head = f.read(9)
            if len(head) < 9:
                break
            time_us, mode = struct.unpack("<QB", head)
            if mode != 0x13:
                f.read(4000)
                continue
            pixels = f.read(64000)
            palette = f.read(768)
            colours = [tuple(((palette[3 * i + c] & 63) * 255 + 31) // 63 for c in range(3)) for i in range(256)]
            frames.append((time_us, [colours[pixels[i]] for i in range(0, 64000, SAMPLE_STEP)]))
    os.remove(raw)
    check(frames, "loader-capture gave no graphics frames")
    return frames


def screenshot_samples(shot):
    """The screenshot at each sampled source pixel's centre, in the 4:3 box."""
    box_h = shot.height
    box_w = box_h * 4 // 3
    left = (shot.width - box_w) // 2
    samples = []
    for i in range(0, 64000, SAMPLE_STEP):
        x, y = i % 320, i // 320
        samples.append(shot.at(left + int((x + 0.5) * box_w / 320), int((y + 0.5) * box_h / 200)))
    return samples


def best_frame(frames, samples):
    """The index of the capture frame the samples match best, and the share of samples that match it."""
    best, best_share = -1, -1.0
    for index, (_, frame) in enumerate(frames):
        matching = sum(1 for a, b in zip(frame, samples)
                       if abs(a[0] - b[0]) <= TOLERANCE and abs(a[1] - b[1]) <= TOLERANCE and abs(a[2] - b[2]) <= TOLERANCE)
        share = matching / len(samples)
        if share > best_share:
            best, best_share = index, share
    return best, best_share


def close_start_dialogs(kodi):
    """Kodi asks about each add-on it found disabled at start, one yes/no dialog after another, and no saver
    starts over a dialog: each is answered (they were enabled above) until the home window stays."""
    home_seen = 0
    deadline = time.monotonic() + 60
    while home_seen < 4:
        check(time.monotonic() < deadline, f"Kodi's start dialogs did not go (window {kodi.window()})")
        if kodi.window()["id"] == HOME_WINDOW:
            home_seen += 1
        else:
            home_seen = 0
            kodi.call("Input.Back")
        time.sleep(0.25)


def start_saver(kodi):
    """ActivateScreensaver, again after closing a dialog that came up late on a loaded machine."""
    for _ in range(3):
        kodi.builtin("ActivateScreensaver")
        if wait_until(lambda: kodi.boolean("System.ScreenSaverActive"), 10):
            return
        close_start_dialogs(kodi)
    raise CheckFailed(f"ActivateScreensaver started no saver (window {kodi.window()})")


def press(kodi, key):
    subprocess.run(["xdotool", "key", key], env=dict(os.environ, DISPLAY=kodi.display), check=True, timeout=30)


def end_with_key(kodi):
    press(kodi, "x")
    check(wait_until(lambda: not kodi.boolean("System.ScreenSaverActive"), 30), "a key did not end the saver")


def check_saver(kodi, frames, directory):
    kodi.call("Settings.SetSettingValue", {"setting": "screensaver.mode", "value": SAVER})
    start_saver(kodi)
    matched = []
    for n in range(3):
        def look():
            shot = Screenshot({"DISPLAY": kodi.display}, "root", directory, f"saver-{n}")
            index, share = best_frame(frames, screenshot_samples(shot))
            check(share >= SHARE_MATCHING, f"{shot.path}: best matches frame {index} with {share:.1%} of samples, "
                  f"less than {SHARE_MATCHING:.0%}")
            check(not matched or index > matched[-1], f"{shot.path}: frame {index}, not later than {matched}")
            return index
        matched.append(soon(look))
        time.sleep(1.5 if n < 2 else 0)  # the next look a frame or more later: times must rise
    end_with_key(kodi)
    return matched


def check_memory_flat(kodi):
    start_saver(kodi)
    end_with_key(kodi)
    first_kb = kodi.rss_kb()
    for _ in range(ACTIVATIONS - 1):
        start_saver(kodi)
        end_with_key(kodi)
    last_kb = kodi.rss_kb()
    check(last_kb - first_kb <= MEMORY_GROWTH_KB, f"Kodi grew from {first_kb} kB to {last_kb} kB over "
          f"{ACTIVATIONS} starts of the saver")
    return first_kb, last_kb


def blue_share(shot):
    return shot.share(lambda c: c[2] > 40 and c[2] > 2 * max(c[0], c[1]))


def looks_like_credit(shot):
    """The loader's closing text screen: coloured lines at the top, the rest black, no blue field."""
    top = shot.pixels[:shot.width * 3 * (shot.height // 8)]
    below = shot.pixels[shot.width * 3 * (shot.height // 4):]
    return any(top) and not any(below)


def looks_playing(program, shot):
    """EFHC's blue field; EFHC2's message along the bottom row, not the closing text screen."""
    if program == GAME:
        return blue_share(shot) > 0.3
    return not looks_like_credit(shot) and any(shot.pixels[shot.width * 3 * (shot.height * 7 // 8):])


def check_game(kodi, directory, game):
    """Standalone from JSON-RPC: the loader full screen; a key shows the credit, another ends the game and
    Kodi's menu comes back."""
    # Kodi 20 opens the keyboard to a game only if it has seen a key since it started (a user at a keyboard
    # has pressed many by then); shift does nothing in the menu.
    press(kodi, "shift")
    kodi.call("Addons.ExecuteAddon", {"addonid": game})
    check(wait_until(lambda: kodi.window()["id"] == FULLSCREEN_GAME_WINDOW, 60),
          f"{game} did not go full screen (window {kodi.window()})")

    def playing():
        shot = Screenshot({"DISPLAY": kodi.display}, "root", directory, f"{game}-playing")
        check(looks_playing(game, shot), f"{shot.path}: not the loader's picture ({blue_share(shot):.0%} blue)")
    soon(playing, 60)
    players = kodi.call("Player.GetActivePlayers")
    check(len(players) == 1, f"not one player while {game} runs: {players}")
    press(kodi, "a")

    def credit():
        shot = Screenshot({"DISPLAY": kodi.display}, "root", directory, f"{game}-credit")
        check(looks_like_credit(shot), f"{shot.path}: no credit on a black text screen after the key "
              f"({blue_share(shot):.0%} blue)")
    soon(credit, 60)
    # By itself the text screen stays 10 s: Kodi's menu back well before means the key ended it.
    pressed_at = time.monotonic()
    press(kodi, "b")
    check(wait_until(lambda: kodi.window()["id"] == HOME_WINDOW and not kodi.call("Player.GetActivePlayers"), 60),
          f"Kodi's menu did not come back after {game} (window {kodi.window()})")
    waited_s = time.monotonic() - pressed_at
    check(waited_s < 8, f"{game} took {waited_s:.1f} s to end after the key on the text screen")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    addons_dir, capture = sys.argv[1:]
    missing = [tool for tool in ("kodi", "kodi-send", "Xvfb", "xdotool", "import") if shutil.which(tool) is None]
    if not glob.glob("/usr/share/kodi/addons/peripheral.joystick/addon.xml"):
        missing.append("kodi-peripheral-joystick")
    if missing:
        print(f"kodi_e2e: skipped: no {', '.join(missing)} (tools/setup.sh --test installs them)")
        return SKIPPED
    try:
        with tempfile.TemporaryDirectory(prefix="kodi_e2e_") as directory:
            frames = capture_samples(capture, directory)
            home = os.path.join(directory, "home")
            rpc_port, event_port = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
            make_profile(home, addons_dir, rpc_port, event_port)
            xvfb = Xvfb(f"{SCREEN[0]}x{SCREEN[1]}")
            kodi = Kodi(home, xvfb.display, rpc_port, event_port)
            try:
                check(wait_until(kodi.answers, START_S), f"Kodi's JSON-RPC did not answer within {START_S} s")
                for addon in KODI_ADDONS:
                    kodi.call("Addons.SetAddonEnabled", {"addonid": addon, "enabled": True})
                close_start_dialogs(kodi)
                matched = check_saver(kodi, frames, directory)
                first_kb, last_kb = check_memory_flat(kodi)
                check_game(kodi, directory, GAME)
                check_game(kodi, directory, GAME2)
                errors = [line for line in kodi.log().splitlines()
                          if " error " in line and ("efhc" in line.lower() or "screensaver" in line.lower())]
                check(not errors, "Kodi's log has errors from the add-ons:\n" + "\n".join(errors[:10]))
            except CheckFailed:
                if os.path.exists(kodi.log_path):
                    print("--- kodi.log:\n" + kodi.log()[-4000:], file=sys.stderr)
                    shutil.copy(kodi.log_path, os.path.join(tempfile.gettempdir(), "kodi_e2e_kodi.log"))
                for name in sorted(os.listdir(directory)):
                    if name.endswith(".png"):
                        shutil.copy(os.path.join(directory, name), os.path.join(tempfile.gettempdir(), "kodi_e2e_" + name))
                raise
            finally:
                kodi.quit()
                xvfb.stop()
    except CheckFailed as failure:
        print(f"kodi_e2e: {failure}", file=sys.stderr)
        return 1
    print(f"kodi_e2e: the saver showed capture frames {matched} of seed {SEED}, a key ended it, "
          f"{ACTIVATIONS} starts took Kodi from {first_kb} to {last_kb} kB; both games showed the loader, a key the "
          "credit, and after another Kodi's menu came back")
    return 0


if __name__ == "__main__":
    sys.exit(main())

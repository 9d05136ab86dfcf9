#!/usr/bin/env python3
"""End-to-end checks of a loader as a BBS door, over loopback only.

telnet: a socat listener on 127.0.0.1 runs the door on a pty for each caller,
as a board's stdio door runs; Debian's telnet calls it from a tmux pane of
80x25, its CP437 shown as UTF-8 by a bridge of our own (Debian 12's luit does
not convert CP437). The half blocks and blues show, a key brings the
coloured credit, and once the door is gone the pane's attributes are plain,
its cursor shown and autowrap on.

socket: DOOR32.SYS comm type 2 hands the door one end of a loopback TCP
connection; telnet negotiation and a NAWS report sent in are no keys; the
caller hanging up mid-run ends the door within 1 s, with nothing on stderr.

pty: a pty of 80x24 and one of 80x25: at 24 rows nothing reaches row 25, at
25 never the bottom-right cell; --door-bps 2400 keeps the bytes within the
line; a key, then another, ends it with exit 0, the way out sent and the
pty's settings as they were; SIGHUP and the pty's other side closing end it
within 1 s, with nothing on stderr. Bad drop files: one line, exit 2, nothing sent.

Usage: door_e2e.py PATH_TO_PROGRAM [all|telnet|socket|pty|bad]
       door_e2e.py bridge PORT   (what the tmux pane runs)
Needs the Debian packages socat, telnet and tmux.
"""
import fcntl
import os
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

WAIT_S = 30        # the bound on every wait
HANG_UP_S = 1.0    # a hang-up ends the door within this
LINE_SPEED_S = 8   # watched at 2400 bps
STALL_S = 4        # a caller who reads nothing, watched this long
SEED = 1
SGR = re.compile(r"\x1b\[([0-9;]*)m")
HALF_BLOCKS = "\u2580\u2584\u2588\u2591\u2592\u2593"


class CheckFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for(what, condition, timeout_s=WAIT_S):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise CheckFailed(f"timed out waiting for {what}")


# --- the bridge: telnet on a pty of its own, its CP437 shown as UTF-8 ---------------------------

def bridge(port):
    columns, rows = os.get_terminal_size(0)
    pid, master = pty.fork()
    if pid == 0:
        os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    try:
        while True:
            ready, _, _ = select.select([0, master], [], [])
            if 0 in ready:
                os.write(master, os.read(0, 1024))
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                os.write(1, data.decode("cp437").encode("utf-8"))
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
        os.waitpid(pid, 0)


# --- tmux ---------------------------------------------------------------------------------------

class Tmux:
    """A tmux server of our own (-L, a name unique to this run) with an empty configuration."""

    def __init__(self, directory):
        self.name = f"efhc-door-{os.getpid()}"
        self.config = os.path.join(directory, "tmux.conf")
        open(self.config, "w").close()

    def run(self, *args):
        result = subprocess.run(["tmux", "-L", self.name, "-f", self.config, *args], capture_output=True,
                                timeout=WAIT_S)
        check(result.returncode == 0, f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def start(self, command, columns=80, rows=25):
        self.run("new-session", "-d", "-s", "t", "-x", str(columns), "-y", str(rows),
                 "env PS1='$ ' bash --norc --noprofile -i")
        wait_for("the shell's prompt", lambda: "$" in self.plain())
        self.run("send-keys", "-t", "t", "-l", command)
        self.run("send-keys", "-t", "t", "Enter")

    def keys(self, *keys):
        self.run("send-keys", "-t", "t", *keys)

    def screen(self):
        return self.run("capture-pane", "-t", "t", "-e", "-p")

    def plain(self):
        return SGR.sub("", self.run("capture-pane", "-t", "t", "-p"))

    def flags(self):
        return self.run("display-message", "-p", "-t", "t", "#{cursor_flag} #{wrap_flag}").strip()

    def stop(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], capture_output=True, timeout=WAIT_S)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


PLAIN_PEN = {"foreground": None, "background": None, "bold": False, "blink": False, "reverse": False}


def pen_at(screen, index):
    """The SGR attributes in force at screen[index], as tmux's capture sets them."""
    pen = dict(PLAIN_PEN)
    for m in SGR.finditer(screen[:index]):
        codes = [int(p) for p in m.group(1).split(";") if p.isdigit()] or [0]
        for code in codes:
            if code == 0:
                pen = dict(PLAIN_PEN)
            elif code in (1, 5, 7):
                pen[{1: "bold", 5: "blink", 7: "reverse"}[code]] = True
            elif code == 22:
                pen["bold"] = False
            elif 30 <= code <= 37 or 90 <= code <= 97:
                pen["foreground"] = code
            elif code == 39:
                pen["foreground"] = None
            elif 40 <= code <= 47 or 100 <= code <= 107:
                pen["background"] = code
            elif code == 49:
                pen["background"] = None
    return pen


def foregrounds_of(screen, text):
    """The foreground codes of text's letters (not its spaces) where it first stands on the screen."""
    chars, pen = [], dict(PLAIN_PEN)
    at = 0
    for m in SGR.finditer(screen + "\x1b[m"):
        chars += [(c, pen["foreground"]) for c in screen[at:m.start()]]
        pen = pen_at(screen, m.end()) if m.end() <= len(screen) else pen
        at = m.end()
    line = "".join(c for c, _ in chars)
    start = line.find(text)
    check(start >= 0, f"{text!r} not on the screen")
    return {colour for c, colour in chars[start:start + len(text)] if c != " "}


def sgr_codes(screen):
    codes = set()
    for params in SGR.findall(screen):
        codes.update(int(p) for p in params.split(";") if p.isdigit())
    return codes


def picture_showing(tmux):
    screen = tmux.screen()
    blocks = sum(screen.count(c) for c in HALF_BLOCKS)
    codes = sgr_codes(screen)
    return screen if blocks >= 20 and codes & {34, 44, 94, 104} else None


def check_telnet(binary, directory):
    port = free_port()
    listener = subprocess.Popen(
        ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
         f"EXEC:{binary} --door --seed {SEED},pty,raw,echo=0,stderr"],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(directory, "socat.err"), "wb"))
    tmux = Tmux(directory)
    try:
        wait_for("socat listening", lambda: port_listening(port))
        tmux.start(f"{sys.executable} {os.path.abspath(__file__)} bridge {port}; echo BRIDGE_DONE")
        screen = wait_for("half blocks in blue", lambda: picture_showing(tmux))
        check("\ufffd" not in screen, "a byte the bridge could not show")
        # Debian's telnet is in line mode unless the far end negotiates (we never do): a key goes with Enter.
        tmux.keys("-l", "x")
        tmux.keys("Enter")
        credit = wait_for("the credit", lambda: "Seeya!" in tmux.plain() and tmux.screen())
        for text in ("Ember Forge Hidden Cairn Loader by", "Seeya!"):
            colours = foregrounds_of(credit, text)
            check(colours == {35}, f"{text!r} is in {colours}, not magenta (35): {credit!r}")
        # Another key, and the door hands the caller back.
        tmux.keys("-l", "y")
        tmux.keys("Enter")
        wait_for("the door gone", lambda: "BRIDGE_DONE" in tmux.plain())
        screen = tmux.screen()
        check("Connection closed" in screen, "telnet did not say the connection closed")
        pen = pen_at(screen, screen.rindex("Connection closed"))
        check(pen == PLAIN_PEN, f"telnet's own line after the door is drawn with {pen}, not plain")
        flags = tmux.flags()
        check(flags == "1 1", f"cursor and autowrap flags are {flags!r}, expected '1 1'")
    finally:
        tmux.stop()
        listener.terminate()
        listener.wait(timeout=WAIT_S)
    errors = open(os.path.join(directory, "socat.err"), "rb").read()
    check(b"EFHC" not in errors, f"the door wrote to stderr: {errors!r}")
    print("telnet: the picture in half blocks and blues, the credit in colour, the pane left clean")


def port_listening(port):
    """Whether something listens on 127.0.0.1:port, read from /proc (a connection would be socat's one caller)."""
    for line in open("/proc/net/tcp").read().splitlines()[1:]:
        fields = line.split()
        if fields[1] == f"0100007F:{port:04X}" and fields[3] == "0A":
            return True
    return None


# --- DOOR32.SYS -------------------------------------------------------------------------------

def write_door32(directory, comm, handle, bps=38400, minutes=30, eol="\r\n"):
    path = os.path.join(directory, "DOOR32.SYS")
    lines = [str(comm), str(handle), str(bps), "Test Board 1.0", "1", "Ada Lovelace", "ada", "50", str(minutes),
             "1", "1"]
    with open(path, "w", newline="") as f:
        f.write(eol.join(lines) + eol)
    return path


def read_for(fd, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data


def picture_bytes(stream):
    """How many CP437 blocks and shades the stream holds."""
    return sum(stream.count(bytes([b])) for b in (0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF))


def check_socket(binary, directory):
    with socket.socket() as listening:
        listening.bind(("127.0.0.1", 0))
        listening.listen(1)
        caller = socket.create_connection(listening.getsockname())
        board_side, _ = listening.accept()
    path = write_door32(directory, 2, board_side.fileno(), bps=115200)
    stderr_path = os.path.join(directory, "socket.err")
    door = subprocess.Popen([binary, "--door", path, "--seed", str(SEED)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=open(stderr_path, "wb"),
                            pass_fds=(board_side.fileno(),))
    board_side.close()
    try:
        # What a client says first: WILL NAWS, WILL TERMINAL-TYPE, DO ECHO, DO SUPPRESS-GO-AHEAD, then the size.
        caller.sendall(b"\xff\xfb\x1f\xff\xfb\x18\xff\xfd\x01\xff\xfd\x03"
                       b"\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfa\x18\x00ANSI\xff\xf0")
        received = b""
        deadline = time.monotonic() + WAIT_S
        while picture_bytes(received) < 20 and time.monotonic() < deadline:
            ready, _, _ = select.select([caller], [], [], 0.1)
            if ready:
                chunk = caller.recv(65536)
                check(chunk, "the door closed the socket")
                received += chunk
        check(received.startswith(b"\x1b[0m\x1b[H\x1b[2J"), f"the door starts with {received[:20]!r}")
        check(picture_bytes(received) >= 20, "no blocks over the socket")
        check(b"\xff" not in received, "an IAC byte sent to the caller")
        # We negotiate nothing, and the negotiation was no key: no credit, still running.
        more = b""
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            ready, _, _ = select.select([caller], [], [], 0.1)
            if ready:
                more += caller.recv(65536)
        check(door.poll() is None, f"the door ended ({door.returncode}) on telnet commands")
        check(b"Seeya" not in received + more, "telnet commands taken for a key")
        hung_up_at = time.monotonic()
        caller.close()
        status = door.wait(timeout=WAIT_S)
        took = time.monotonic() - hung_up_at
        check(took < HANG_UP_S, f"the door took {took:.2f} s to see the hang-up")
        check(status == 129, f"exit {status} after the hang-up, expected 129")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
    stdout = door.stdout.read()
    check(stdout == b"", f"the door wrote {stdout[:40]!r} to standard output in place of the socket")
    errors = open(stderr_path, "rb").read()
    check(errors == b"", f"the door wrote {errors!r} to stderr")
    print(f"socket: telnet commands and NAWS skipped, the hang-up seen in {took:.2f} s, stderr empty")


# --- a pty ------------------------------------------------------------------------------------

CUP = re.compile(rb"\x1b\[(\d*)(?:;(\d*))?H")


def cells_written(stream):
    """(row, column) of every character the stream writes, 1-based, as a VT100 places it."""
    row, column, written = 1, 1, set()
    i = 0
    while i < len(stream):
        b = stream[i]
        if b == 0x1B:
            m = re.compile(rb"\x1b\[([0-9;?]*)([@-~])").match(stream, i)
            if not m:
                i += 1
                continue
            params, final = m.group(1), m.group(2)
            numbers = [int(p) if p else 0 for p in params.replace(b"?", b"").split(b";")] if params else []
            if final == b"H":
                row = numbers[0] if numbers and numbers[0] else 1
                column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            elif final in b"ABCD":
                step = numbers[0] if numbers and numbers[0] else 1
                if final == b"A":
                    row = max(1, row - step)
                elif final == b"B":
                    row += step
                elif final == b"C":
                    column += step
                else:
                    column = max(1, column - step)
            elif final == b"G":
                column = numbers[0] if numbers and numbers[0] else 1
            i = m.end()
            continue
        if b == 0x0D:
            column = 1
        elif b == 0x0A:
            row += 1
        elif b >= 0x20:
            written.add((row, column))
            column += 1
        i += 1
    return written


def resident_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def spawn_on_pty(binary, rows, extra=(), stderr_path=None):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
    before = termios.tcgetattr(slave)
    door = subprocess.Popen([binary, "--door", "--seed", str(SEED), *extra], stdin=slave, stdout=slave,
                            stderr=open(stderr_path, "wb"), start_new_session=True)
    return door, master, slave, before


def check_pty_rows(binary, directory, rows):
    stderr_path = os.path.join(directory, f"pty{rows}.err")
    # At 24 rows through a drop file as Synchronet's standard I/O writes it: comm type 0, handle -1.
    extra = [write_door32(directory, 0, -1, bps=0, eol="\n")] if rows == 24 else []
    door, master, slave, before = spawn_on_pty(binary, rows, extra, stderr_path=stderr_path)
    try:
        stream = read_for(master, 4)
        # A letter at 24 rows; at 25 a lone Esc, which counts once its short wait is over.
        os.write(master, b"x" if rows == 24 else b"\x1b")
        stream += read_for(master, 0)
        deadline = time.monotonic() + WAIT_S
        while b"Seeya" not in stream and time.monotonic() < deadline:
            stream += read_for(master, 0.2)
        check(b"Seeya" in stream, f"{rows} rows: no credit after a key")
        os.write(master, b"\r")
        status = door.wait(timeout=WAIT_S)
        stream += read_for(master, 0.3)
        check(status == 0, f"{rows} rows: exit {status} after the keys")
        after = termios.tcgetattr(slave)
        check(after == before, f"{rows} rows: the pty's settings were not put back")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        os.close(slave)
        os.close(master)
    written = cells_written(stream)
    check(written, f"{rows} rows: nothing written")
    lowest = max(r for r, _ in written)
    widest = max(c for _, c in written)
    check(widest <= 80, f"{rows} rows: column {widest} written")
    check(lowest <= rows, f"{rows} rows: row {lowest} written")
    check((rows, 80) not in written, f"{rows} rows: the bottom-right cell written")
    if rows == 25:
        check(lowest == 25, "25 rows: the ticker's row 25 is not written")
    tail = stream[stream.rfind(b"Seeya"):]
    for part in (b"\x1b[0m", b"\x1b[?25h", b"\x1b[?7h"):
        check(part in tail, f"{rows} rows: the way out lacks {part!r}")
    check(open(stderr_path, "rb").read() == b"", f"{rows} rows: the door wrote to stderr")
    print(f"pty {rows}: rows up to {lowest}, the credit after a key, exit 0, the pty put back")


def check_pty_line_speed(binary, directory):
    door, master, slave, _ = spawn_on_pty(binary, 25, ["--door-bps", "2400"], os.path.join(directory, "bps.err"))
    try:
        # What the door has sent by any moment stays within what the line carried by then, give or
        # take the part of a frame (a row or two) that may begin at that moment.
        start = time.monotonic()
        carried, reads, worst = 0, 0, 0
        while time.monotonic() - start < LINE_SPEED_S:
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            chunk = os.read(master, 65536)
            at = time.monotonic() - start
            worst = max(worst, carried - 240 * at)
            check(carried <= 240 * at + 400, f"2400 bps: {carried} bytes sent by {at:.2f} s")
            carried += len(chunk)
            reads += 1
        check(reads >= 10, f"2400 bps: {reads} writes in {LINE_SPEED_S} s: the picture does not move")
        got, seconds = carried, LINE_SPEED_S
        check(door.poll() is None, "2400 bps: the door ended")
        # SIGHUP: a hang-up, ended at once, nothing on stderr.
        sent_at = time.monotonic()
        door.send_signal(signal.SIGHUP)
        status = door.wait(timeout=WAIT_S)
        took = time.monotonic() - sent_at
        check(status == 129, f"SIGHUP: exit {status}")
        check(took < HANG_UP_S, f"SIGHUP: took {took:.2f} s")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        os.close(slave)
        os.close(master)
    check(open(os.path.join(directory, "bps.err"), "rb").read() == b"", "2400 bps: the door wrote to stderr")
    # A caller who reads nothing: the door neither blocks nor grows, and still hears SIGHUP at once.
    door, master, slave, _ = spawn_on_pty(binary, 25, stderr_path=os.path.join(directory, "stall.err"))
    try:
        rss = []
        for _ in range(STALL_S * 10):
            time.sleep(0.1)
            rss.append(resident_kb(door.pid))
        check(door.poll() is None, "stalled: the door ended")
        check(max(rss[len(rss) // 2:]) <= max(rss[:len(rss) // 2]) + 1024,
              f"stalled: the door grew from {max(rss[:len(rss) // 2])} to {max(rss)} KB")
        sent_at = time.monotonic()
        door.send_signal(signal.SIGHUP)
        door.wait(timeout=WAIT_S)
        took = time.monotonic() - sent_at
        check(took < HANG_UP_S, f"stalled: SIGHUP took {took:.2f} s")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        os.close(slave)
        os.close(master)
    # The other side of the pty closing (the board's end gone).
    door, master, slave, _ = spawn_on_pty(binary, 25, stderr_path=os.path.join(directory, "eof.err"))
    os.close(slave)
    try:
        read_for(master, 1)
        closed_at = time.monotonic()
        os.close(master)
        status = door.wait(timeout=WAIT_S)
        took = time.monotonic() - closed_at
        check(took < HANG_UP_S, f"pty closed: took {took:.2f} s")
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
    check(open(os.path.join(directory, "eof.err"), "rb").read() == b"", "pty closed: the door wrote to stderr")
    print(f"pty: 2400 bps kept ({got} bytes in {seconds:.1f} s); a stalled caller holds it to {max(rss)} KB; "
          "SIGHUP and a closed pty end it within 1 s")


def check_bad_drop_files(binary, directory):
    regular = open(os.path.join(directory, "not-a-socket"), "w")
    cases = [
        ("missing", os.path.join(directory, "nowhere", "DOOR32.SYS"), ()),
        ("short", None, ()),
        ("not a socket", write_door32(directory, 2, regular.fileno()), (regular.fileno(),)),
        ("closed handle", write_door32(directory, 2, 200), ()),
        ("nonsense", write_door32(directory, 0, 0, bps="fast"), ()),
    ]
    for name, path, fds in cases:
        if path is None:
            path = os.path.join(directory, "short.sys")
            open(path, "w").write("2\n5\n")
        result = subprocess.run([binary, "--door", path], stdin=subprocess.DEVNULL, capture_output=True,
                                pass_fds=fds, timeout=WAIT_S)
        check(result.returncode == 2, f"{name}: exit {result.returncode}, expected 2")
        check(result.stdout == b"", f"{name}: {result.stdout[:40]!r} sent to the caller")
        lines = result.stderr.decode().splitlines()
        check(len(lines) == 1 and ("DOOR32.SYS" in lines[0] or "drop file" in lines[0]),
              f"{name}: stderr {result.stderr!r}")
    regular.close()
    print("bad drop files: one line each, exit 2, nothing sent")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "bridge":
        bridge(int(sys.argv[2]))
        return 0
    binary = os.path.abspath(sys.argv[1])
    part = sys.argv[2] if len(sys.argv) > 2 else "all"
    with tempfile.TemporaryDirectory() as directory:
        try:
            if part in ("all", "bad"):
                check_bad_drop_files(binary, directory)
            if part in ("all", "socket"):
                check_socket(binary, directory)
            if part in ("all", "pty"):
                check_pty_rows(binary, directory, 24)
                check_pty_rows(binary, directory, 25)
                check_pty_line_speed(binary, directory)
            if part in ("all", "telnet"):
                check_telnet(binary, directory)
        except CheckFailed as e:
            print(f"FAIL: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

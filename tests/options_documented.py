#!/usr/bin/env python3
"""The programs' option tables are the one source for their options: what
--help prints (made from the tables) must be what the man pages and the
README say.

usage: options_documented.py SOURCE_DIR EFHC EFHC2 LOADER_CAPTURE

For each program: the same options in --help's usage line, its rows, the man
page's SYNOPSIS and its OPTIONS, each with the same value name; every number
in a row's text (ranges, defaults, sizes) also in the man page's entry; the
README shows EFHC's --help and docs/recordings.md loader-capture's as they
print, and EFHC2 has EFHC's rows; every help line is under 80 columns (an
80-column console wraps a line of 80); the README is at most 250 lines.
"""
import os
import re
import subprocess
import sys

ROW = re.compile(r"^  (--[a-z][a-z-]*)(\[=[A-Za-z]+\]| [A-Za-z]+)?(?:  +(.*))?$")


class Help:
    def __init__(self, binary):
        result = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise SystemExit(f"{binary} --help exited {result.returncode}")
        self.text = result.stdout
        lines = self.text.splitlines()
        usage_end = next(i for i, line in enumerate(lines) if not (line.startswith("usage:") or line.startswith(" " * 8)))
        self.usage_options = set(re.findall(r"--[a-z][a-z-]*", " ".join(lines[:usage_end])))
        # option -> (its name as shown, its text)
        self.rows = {}
        current = None
        for line in lines[usage_end:]:
            match = ROW.match(line)
            if match:
                current = match.group(1)
                self.rows[current] = [current + (match.group(2) or ""), match.group(3) or ""]
            elif current and line.startswith(" " * 6) and not line.strip().startswith("--"):
                self.rows[current][1] += " " + line.strip()
            else:
                current = None


def roff_text(line):
    """A roff line as its reader sees it: macros' arguments joined as the
    alternating-font macros join them, escapes undone."""
    line = line.replace("\\-", "-").replace("\\&", "").replace("\\(mu", "x")
    line = re.sub(r"\\f[BIRP]", "", line)
    if line.startswith("."):
        macro, _, rest = line.partition(" ")
        # roff quotes arguments with double quotes only
        arguments = [b or a for a, b in re.findall(r'"([^"]*)"|(\S+)', rest)]
        if macro in (".BI", ".BR", ".IR", ".RB", ".IB", ".RI"):
            return "".join(arguments)
        if macro in (".B", ".I"):
            return " ".join(arguments)
        return ""
    return line


class ManPage:
    def __init__(self, path):
        lines = open(path, encoding="utf-8").read().splitlines()
        sections = {}
        name = None
        for line in lines:
            if line.startswith(".SH "):
                name = line[4:].strip().strip('"')
                sections[name] = []
            elif name:
                sections[name].append(line)
        self.synopsis_options = set(re.findall(r"--[a-z][a-z-]*", " ".join(roff_text(l) for l in sections["SYNOPSIS"])))
        # option -> (its tag as shown, its text)
        self.entries = {}
        options = sections["OPTIONS"]
        i = 0
        while i < len(options):
            if options[i] == ".TP" and i + 1 < len(options):
                tag = roff_text(options[i + 1]).strip()
                body = []
                i += 2
                while i < len(options) and options[i] not in (".TP", ".PP"):
                    body.append(roff_text(options[i]))
                    i += 1
                option = re.match(r"--[a-z][a-z-]*", tag)
                if option:
                    self.entries[option.group(0)] = (tag, " ".join(body))
            else:
                i += 1


def numbers(text):
    return set(re.findall(r"\d+(?:\.\d+)?", text))


def readme_transcripts(readme):
    """Blocks of a page that start with "$ COMMAND": command -> the lines shown after it."""
    transcripts = {}
    lines = open(readme, encoding="utf-8").read().splitlines()
    i = 0
    while i < len(lines):
        if lines[i].startswith("    $ "):
            command = lines[i][6:].strip()
            shown = []
            i += 1
            while i < len(lines) and lines[i].startswith("    "):
                shown.append(lines[i][4:])
                i += 1
            transcripts[command] = "\n".join(shown) + "\n"
        else:
            i += 1
    return transcripts


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    source, efhc, efhc2, capture = sys.argv[1:]
    failures = []
    programs = [("EFHC", efhc, "EFHC.6"), ("EFHC2", efhc2, "EFHC2.6"), ("loader-capture", capture, "loader-capture.1")]
    helps = {}
    for name, binary, man_file in programs:
        help_ = helps[name] = Help(binary)
        man = ManPage(os.path.join(source, "packaging", "man", man_file))
        shown = set(help_.rows)
        answered_at_once = {"--help", "--version"}
        if help_.usage_options != shown - answered_at_once:
            failures.append(f"{name}: the usage line has {sorted(help_.usage_options)}, the rows {sorted(shown - answered_at_once)}")
        if man.synopsis_options != shown:
            failures.append(f"{name}: the man page's SYNOPSIS has {sorted(man.synopsis_options)}, --help {sorted(shown)}")
        for option in sorted(shown | set(man.entries)):
            if option not in man.entries:
                failures.append(f"{name}: {option} is in --help but not in the man page's OPTIONS")
                continue
            if option not in help_.rows:
                failures.append(f"{name}: {option} is in the man page's OPTIONS but not in --help")
                continue
            tag, body = man.entries[option]
            row_name, row_text = help_.rows[option]
            if tag.replace(" ", "") != row_name.replace(" ", ""):
                failures.append(f"{name}: the man page shows {tag!r}, --help {row_name!r}")
            missing = numbers(row_text) - numbers(body)
            if missing:
                failures.append(f"{name}: {option}'s man entry lacks {sorted(missing)} from --help: {row_text!r}")

    for page, command, name in (("README.md", "build/EFHC --help", "EFHC"),
                                ("docs/recordings.md", "build/loader-capture --help", "loader-capture")):
        if readme_transcripts(os.path.join(source, page)).get(command) != helps[name].text:
            failures.append(f"{page} does not show `{command}` as it prints")
    readme_lines = len(open(os.path.join(source, "README.md"), encoding="utf-8").read().splitlines())
    if readme_lines > 250:
        failures.append(f"README.md has {readme_lines} lines: keep it to 250, with the details in docs/")
    for name, _, _ in programs:
        for line in helps[name].text.splitlines():
            if len(line) >= 80:
                failures.append(f"{name} --help: a line of {len(line)} columns: {line!r}")
    if helps["EFHC2"].rows != helps["EFHC"].rows:
        failures.append("EFHC2's options are not EFHC's, as the README says")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print(f"ok: the options of {', '.join(name for name, _, _ in programs)} agree in --help, the man pages and the README")
    return 0


if __name__ == "__main__":
    sys.exit(main())

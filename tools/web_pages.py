#!/usr/bin/env python3
"""Fills the page template: index.html with its script beside it, and one
self-contained page per program with the script (wasm inlined) and favicon in it.

usage: web_pages.py SOURCE_DIR BUILD_DIR SITE_DIR"""
import base64
import pathlib
import shutil
import sys

PROGRAMS = ["EFHC", "EFHC2"]


def page(template, program, favicon, links, script):
    return (template.replace("@PROGRAM@", program).replace("@FAVICON@", favicon)
            .replace("@LINKS@", links).replace("@SCRIPT@", script))


def main():
    source, build, site = (pathlib.Path(a) for a in sys.argv[1:4])
    template = (source / "index.html").read_text()
    links = "".join(f'<a href="?program={p}">{p}</a>' for p in PROGRAMS)
    (site / "index.html").write_text(page(template, "", "favicon.svg", links, '<script src="efhc.js"></script>'))
    for name in ("efhc.js", "efhc.wasm"):
        shutil.copyfile(build / name, site / name)
    shutil.copyfile(source / "favicon.svg", site / "favicon.svg")

    single = (build / "efhc-single.js").read_text()
    if "</script" in single.lower():
        sys.exit("web_pages.py: the script cannot be inlined: it holds </script")
    icon = "data:image/svg+xml;base64," + base64.b64encode((source / "favicon.svg").read_bytes()).decode()
    file_links = "".join(f'<a href="{p.lower()}.html">{p}</a>' for p in PROGRAMS)
    for program in PROGRAMS:
        html = page(template, program, icon, file_links, "<script>" + single + "</script>")
        (site / f"{program.lower()}.html").write_text(html)


if __name__ == "__main__":
    main()

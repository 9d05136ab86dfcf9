#!/usr/bin/env python3
"""Fills the page templates: index.html with its script beside it, the web app
manifest, icons and service worker that make it installable and play offline,
and one self-contained page per program with the script (wasm inlined) and
favicon in it (those open from disk: no manifest, no worker there).

usage: web_pages.py SOURCE_DIR BUILD_DIR ICON_DIR SITE_DIR"""
import base64
import hashlib
import json
import pathlib
import shutil
import sys

PROGRAMS = ["EFHC", "EFHC2"]
ICONS = ["icon-192.png", "icon-512.png"]
# What the service worker keeps: every file the served page, its manifest and worker load.
CACHED = ["index.html", "efhc.js", "efhc.wasm", "favicon.svg", "manifest.webmanifest"] + ICONS
# Registered once the page has loaded, so the worker's downloads come after the page's own.
APP_HEAD = ('<link rel="manifest" href="manifest.webmanifest">\n'
            '<script>if (navigator.serviceWorker) addEventListener("load", function() { '
            'navigator.serviceWorker.register("service-worker.js"); });</script>\n')


def page(template, program, favicon, app_head, links, script):
    return (template.replace("@PROGRAM@", program).replace("@FAVICON@", favicon).replace("@APP@", app_head)
            .replace("@LINKS@", links).replace("@SCRIPT@", script))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("\n\n")[1])
    source, build, icons, site = (pathlib.Path(a) for a in sys.argv[1:5])
    template = (source / "index.html").read_text()
    links = "".join(f'<a href="?program={p}">{p}</a>' for p in PROGRAMS)
    (site / "index.html").write_text(page(template, "", "favicon.svg", APP_HEAD, links,
                                          '<script src="efhc.js"></script>'))
    for name in ("efhc.js", "efhc.wasm"):
        shutil.copyfile(build / name, site / name)
    for name in ("favicon.svg", "manifest.webmanifest"):
        shutil.copyfile(source / name, site / name)
    for name in ICONS:
        shutil.copyfile(icons / name, site / name)

    contents = hashlib.sha256()
    for name in CACHED:
        contents.update((site / name).read_bytes())
    worker = (source / "service-worker.js").read_text()
    (site / "service-worker.js").write_text(
        worker.replace("@VERSION@", contents.hexdigest()[:16]).replace("@FILES@", json.dumps(["./"] + CACHED)))

    single = (build / "efhc-single.js").read_text()
    if "</script" in single.lower():
        sys.exit("web_pages.py: the script cannot be inlined: it holds </script")
    icon = "data:image/svg+xml;base64," + base64.b64encode((source / "favicon.svg").read_bytes()).decode()
    file_links = "".join(f'<a href="{p.lower()}.html">{p}</a>' for p in PROGRAMS)
    for program in PROGRAMS:
        html = page(template, program, icon, "", file_links, "<script>" + single + "</script>")
        (site / f"{program.lower()}.html").write_text(html)


if __name__ == "__main__":
    main()

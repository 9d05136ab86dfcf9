#!/usr/bin/env python3
"""Fills the page templates: index.html with its script beside it, embed.html
(the same player without controls, for another site's <iframe>), the web app
manifest, icons and service worker that make it installable and play offline,
and one self-contained page per program with the script (wasm inlined) and
favicon in it (those open from disk: no manifest, no worker there). Every page
but embed.html carries the Open Graph and Twitter card tags a shared link is
shown by, with card.png at the home page BUILD_DIR's CMake cache names
(LOADER_HOMEPAGE_URL).

usage: web_pages.py SOURCE_DIR BUILD_DIR PICTURE_DIR SITE_DIR"""
import base64
import hashlib
import html
import json
import pathlib
import shutil
import sys

PROGRAMS = ["EFHC", "EFHC2"]
ICONS = ["icon-192.png", "icon-512.png"]
# What the service worker keeps: every file the served page, its manifest and worker load.
# crt.js, the CRT look, is fetched by a page only when the look is chosen; the worker keeps it for offline.
CACHED = ["index.html", "embed.html", "efhc.js", "efhc.wasm", "crt.js", "favicon.svg", "manifest.webmanifest"] + ICONS
# Registered once the page has loaded, so the worker's downloads come after the page's own.
APP_HEAD = ('<link rel="manifest" href="manifest.webmanifest">\n'
            '<script>if (navigator.serviceWorker) addEventListener("load", function() { '
            'navigator.serviceWorker.register("service-worker.js"); });</script>\n')


# The link card: what a chat or a social site shows for a pasted address. The
# picture is not loaded by the page itself nor kept by the worker.
CARD = "card.png"
CARD_WIDTH, CARD_HEIGHT = 1200, 630
CARD_DESCRIPTION = ("Two DOS loaders of a dial-up bulletin board: a blue word glows out of a field of pixels, "
                    "or a message falls down 32 columns.")
CARD_ALT = "The word EFHC glowing out of a blue field of pixels"


def homepage_of(build):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith("LOADER_HOMEPAGE_URL:"):
            return line.split("=", 1)[1].rstrip("/")
    sys.exit(f"web_pages.py: {build / 'CMakeCache.txt'} has no LOADER_HOMEPAGE_URL")


def card_tags(title, url, image):
    properties = [("og:type", "website"), ("og:title", title), ("og:description", CARD_DESCRIPTION),
                  ("og:url", url), ("og:image", image), ("og:image:width", str(CARD_WIDTH)),
                  ("og:image:height", str(CARD_HEIGHT)), ("og:image:alt", CARD_ALT)]
    names = [("twitter:card", "summary_large_image"), ("twitter:title", title),
             ("twitter:description", CARD_DESCRIPTION), ("twitter:image", image), ("twitter:image:alt", CARD_ALT)]
    tag = '<meta {}="{}" content="{}">\n'
    value = lambda v: html.escape(v, quote=False).replace('"', "&quot;")
    return ("".join(tag.format("property", p, value(v)) for p, v in properties) +
            "".join(tag.format("name", n, value(v)) for n, v in names))


# The controls (placed by page.js beside the picture, or over it fading): fullscreen, the CRT look, sharing (served pages only:
# a file on disk is no link to give), the program links.
FULLSCREEN = '<button id="full" type="button" title="Fullscreen (F11, or double-click the picture)">Fullscreen</button>'
SHARE = ('<div id="share" hidden><label>Link<input id="share-link" readonly></label>'
         '<label>Embed<input id="share-embed" readonly></label></div>'
         '<button id="share-control" type="button" aria-expanded="false" aria-controls="share" '
         'title="Copy a link to this run, and show it with the snippet that embeds it">Share</button>')


CRT = ('<button id="crt" type="button" aria-pressed="false" '
       'title="The scan lines and grille of the VGA monitor these loaders were made for">CRT</button>')


AGAIN = '<a id="again" href="">Run it again</a>'


def nav(links, share):
    return f'<nav aria-label="Controls and programs">{share}{FULLSCREEN}{CRT}{links}</nav>'


def page(template, program, favicon, app_head, card, controls, script, embed=False):
    return (template.replace("@PROGRAM@", program).replace("@EMBED@", " data-embed" if embed else "")
            .replace("@FAVICON@", favicon).replace("@APP@", app_head)
            .replace("@CARD@", card).replace("@NAV@", controls).replace("@SCRIPT@", script))


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("\n\n")[1])
    source, build, pictures, site = (pathlib.Path(a) for a in sys.argv[1:5])
    template = (source / "index.html").read_text()
    home = homepage_of(build)
    image = f"{home}/{CARD}"
    links = "".join(f'<a href="?program={p}">{p}</a>' for p in PROGRAMS)
    (site / "index.html").write_text(page(template, "", "favicon.svg", APP_HEAD, card_tags("EFHC", f"{home}/", image),
                                          nav(links, SHARE), '<script src="efhc.js"></script>'))
    # The page another site puts in an <iframe>: the picture alone, no controls.
    (site / "embed.html").write_text(page(template.replace(AGAIN, ""), "", "favicon.svg", "", "",
                                          "", '<script src="efhc.js"></script>', embed=True))
    for name in ("efhc.js", "efhc.wasm"):
        shutil.copyfile(build / name, site / name)
    for name in ("favicon.svg", "manifest.webmanifest"):
        shutil.copyfile(source / name, site / name)
    # crt.js is sent as written, less its comment lines (a third of its bytes gzipped).
    crt = "".join(line for line in (source / "crt.js").read_text().splitlines(keepends=True)
                  if not line.lstrip().startswith("//"))
    (site / "crt.js").write_text(crt)
    for name in ICONS + [CARD]:
        shutil.copyfile(pictures / name, site / name)

    contents = hashlib.sha256()
    for name in CACHED:
        contents.update((site / name).read_bytes())
    worker = (source / "service-worker.js").read_text()
    (site / "service-worker.js").write_text(
        worker.replace("@VERSION@", contents.hexdigest()[:16]).replace("@FILES@", json.dumps(["./"] + CACHED)))

    single = (build / "efhc-single.js").read_text()
    for script in (single, crt):
        if "</script" in script.lower():
            sys.exit("web_pages.py: a script cannot be inlined: it holds </script")
    icon = "data:image/svg+xml;base64," + base64.b64encode((source / "favicon.svg").read_bytes()).decode()
    file_links = "".join(f'<a href="{p.lower()}.html">{p}</a>' for p in PROGRAMS)
    for program in PROGRAMS:
        name = f"{program.lower()}.html"
        text = page(template, program, icon, "", card_tags(program, f"{home}/{name}", image), nav(file_links, ""),
                    "<script>" + crt + "\n" + single + "</script>")
        (site / name).write_text(text)


if __name__ == "__main__":
    main()

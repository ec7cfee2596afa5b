#!/usr/bin/env python3
"""Makes a generated screen set for bench_screens: pages rendered by headless Chromium at 1x, 1.5x and
2x, each with the text a reader takes from it in reading order, and for pages that show secrets the
secrets themselves.

    bench/screens/generate.py <folder>
    BENCH_SCREENS_DIR=<folder> build/bench/bench_screens              # reading against the command
    BENCH_SCREENS_DIR=<folder> BENCH_SCREENS_REDACT=1 build/bench/bench_screens   # every secret covered

Documentation pages in columns parted by light rules (sidebars left, right or both, the current item's
highlight touching the rule, bars across the rules, a table and a code block in the article), and as
documentation sites publish them (a sticky header, nested navigation, a breadcrumb, headings with anchors,
a callout, code whose long lines scroll); lines with secrets on small coloured grounds (badges, chips,
highlighter marks, a selection, a terminal's background colours, a selection over three lines), some ending right
at a secret's first or last letter; slices of single lines cut 0 to 8 pixels above and below the ink; two-column tables of names and
values ruled only between the columns; tables whose columns are ruled darker than their rows; and tables of several
rows whose every cell is bordered in a faint grey, in an article beside its sidebars.
Writes NN-name.png, NN-name.txt, NN-name.secrets (one a line, with its box in pixels) and screens.tsv (even places tune, odd
places are only checked, as in the captured set).
"""

import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from pages import E, doc

CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
            "--test-type"]

NAV = ["Overview", "Installing", "Quick start", "Configuration", "Command line", "Plugins", "Deploying",
       "Troubleshooting"]
TOC = ["On this page", "Settings file", "Option table", "Examples", "See also"]
PARAS = [
    "Every project keeps its settings in a file named tern.toml beside its sources. Keys that are left out "
    "take their defaults, so a new project can start with an empty file.",
    "The options below may also be given on the command line, where they win over the file.",
]
HEAD = ["Key", "Default", "Meaning"]
ROWS = [["output", "dist", "Folder the pages go to"], ["port", "4000", "Port of the preview server"],
        ["drafts", "false", "Include unfinished pages"]]
CODE = ["[build]", "output = \"site\"", "drafts = true"]
AFTER = "Run tern check after a change to see every key it read."


def docs_layout(dark, sides, shade, highlight, header_bar, title, through=False):
    """A documentation page in columns; sides is 'left', 'right' or 'both'. With through, the rules run the
    page's whole height and the bars at its top and foot lie across them, the rules showing through."""
    bg, fg, panel, hi = ("#1b1d21", "#e6e6e6", "#24272c", "#2f3b52") if dark else ("#ffffff", "#1d1f23",
                                                                              "#f6f7f9", "#e3ecfb")
    rule = f"1px solid {shade}"
    current = 3
    nav = "".join(
        f"<div style='padding:5px 20px;{f'background:{hi};font-weight:bold' if highlight and i == current else ''}'>"
        f"{E(n)}</div>" for i, n in enumerate(NAV))
    # Room for the bars over the top of columns whose rules run the whole page.
    spacer = f"<div style='height:{84 if header_bar else 44}px'></div>" if through else ""
    left = f"<div style='width:210px;padding:14px 0;border-right:{rule}'>{spacer}{nav}</div>"
    toc = (f"<div style='font-weight:bold;margin-bottom:6px'>{E(TOC[0])}</div>" +
           "".join(f"<div style='padding:4px 0'>{E(t)}</div>" for t in TOC[1:]))
    right = f"<div style='width:190px;padding:18px 20px;border-left:{rule}'>{spacer}{toc}</div>"
    cell = f"style='text-align:left;padding:5px 12px;border:{rule}'"
    table = ("<table style='border-collapse:collapse;margin:12px 0'><tr>" +
             "".join(f"<th {cell}>{E(h)}</th>" for h in HEAD) + "</tr>" +
             "".join("<tr>" + "".join(f"<td {cell}>{E(c)}</td>" for c in r) + "</tr>" for r in ROWS) + "</table>")
    code = (f"<pre style='background:{panel};padding:10px 12px;border-radius:6px;font-family:\"DejaVu Sans Mono\","
            f"monospace;font-size:13px'>{E(chr(10).join(CODE))}</pre>")
    article = (f"<div style='flex:1;padding:16px 34px'>{spacer}<h1 style='font-size:24px;margin:2px 0 10px'>{E(title)}</h1>"
               f"<p>{E(PARAS[0])}</p><p>{E(PARAS[1])}</p>{table}{code}<p>{E(AFTER)}</p></div>")
    brand, links = "Ternwork", ["Guides", "Reference", "Blog"]
    top = (f"<div style='display:flex;gap:26px;padding:11px 24px;background:{panel if header_bar else bg};"
           f"border-bottom:{rule}'><b>{E(brand)}</b>" + "".join(f"<span>{E(l)}</span>" for l in links) + "</div>")
    crumbs = "Docs / Reference / " + title
    bar = f"<div style='padding:7px 24px;background:{panel};border-bottom:{rule}'>{E(crumbs)}</div>" if header_bar else ""
    columns = (left if sides in ("left", "both") else "") + article + (right if sides in ("right", "both") else "")
    foot = f"<div style='padding:9px 24px;border-top:{rule}'>Last changed on 4 May.</div>"
    if through:
        veil = "rgba(40,44,52,0.5)" if dark else "rgba(200,210,225,0.35)"
        top = top.replace(f"background:{panel if header_bar else bg}", f"background:{veil}")
        bar = bar.replace(f"background:{panel}", f"background:{veil}")
        body = (f"<div style='position:absolute;top:0;left:0;right:0;z-index:1'>{top}{bar}</div>"
                f"<div style='display:flex;min-height:100vh;padding-bottom:40px'>{columns}</div>"
                f"<div style='position:absolute;bottom:0;left:0;right:0'>{foot}</div>")
    else:
        body = f"{top}{bar}<div style='display:flex;min-height:calc(100vh - 120px)'>{columns}</div>{foot}"
    truth = [brand + " " + " ".join(links)]
    if header_bar:
        truth.append(crumbs)
    if sides in ("left", "both"):
        truth.append("\n".join(NAV))
    truth += [title, *PARAS, "\n".join(" ".join(r) for r in [HEAD] + ROWS), "\n".join(CODE), AFTER]
    if sides in ("right", "both"):
        truth.append("\n".join(TOC))
    truth.append("Last changed on 4 May.")
    extra = f"body {{ background:{bg}; color:{fg}; }} p {{ margin: 8px 0; }}"
    return doc(title, dark, body, extra=extra), "\n\n".join(truth), []


PAIRS = [("Name", "Value"), ("Region", "eu-west-2"), ("Instance type", "t3.medium"), ("Disk", "40 GB, encrypted"),
         ("Started", "12 March at 09:14"), ("Owner", "platform team")]


def pairs_page(dark, row_rule, column_rule):
    """A two-column table parted by one rule down its middle, its rows by faint rules or by none, between two
    paragraphs: read row by row, the name beside its value."""
    bg, fg = ("#1b1d21", "#e6e6e6") if dark else ("#ffffff", "#1d1f23")
    before, after = "The server below was made from the saved template.", "Stop it before changing the disk."
    rows = "".join(
        f"<tr><td style='padding:6px 16px 6px 0;{f'border-bottom:1px solid {row_rule};' if row_rule else ''}'>{E(k)}</td>"
        f"<td style='padding:6px 16px;border-left:1px solid {column_rule};"
        f"{f'border-bottom:1px solid {row_rule};' if row_rule else ''}'>{E(v)}</td></tr>" for k, v in PAIRS)
    body = (f"<div style='padding:20px 28px'><h2 style='font-size:20px;margin:0 0 10px'>Server details</h2>"
            f"<p>{E(before)}</p><table style='border-collapse:collapse;margin:10px 0'>{rows}</table><p>{E(after)}</p></div>")
    truth = ["Server details", before, "\n".join(f"{k} {v}" for k, v in PAIRS), after]
    return doc("Server", dark, body, extra=f"body {{ background:{bg}; color:{fg}; }}"), "\n\n".join(truth), []


HOSTS = [("Host", "Region", "State", "Load"), ("web-01", "eu-west-2", "running", "0.42"),
         ("web-02", "eu-west-2", "stopped", "0.00"), ("db-01", "us-east-1", "running", "1.87"),
         ("cache-01", "us-east-1", "running", "0.13"), ("batch-07", "ap-south-1", "draining", "3.05")]


def hosts_page(row_rule, column_rule, pad):
    """A table of several columns, its columns ruled darker than its rows (or its rows not ruled): the
    rules are no letters."""
    rows = "".join("<tr>" + "".join(
        f"<td style='padding:{pad};{f'border-left:1px solid {column_rule};' if j else ''}"
        f"{f'border-bottom:1px solid {row_rule};' if row_rule else ''}'>{E(c)}</td>" for j, c in enumerate(r)) + "</tr>"
                   for r in HOSTS)
    body = (f"<div style='padding:20px 28px'><p>Hosts in the pool:</p><table style='border-collapse:collapse'>{rows}"
            f"</table><p>Updated every minute.</p></div>")
    truth = ["Hosts in the pool:", "\n".join(" ".join(r) for r in HOSTS), "Updated every minute."]
    return doc("Hosts", False, body), "\n\n".join(truth), []


SITE_NAV = [("Get started", 0), ("Install", 1), ("First site", 1), ("Guides", 0), ("Content", 1), ("Themes", 1),
            ("Deploy", 1), ("Reference", 0), ("CLI", 1), ("Configuration", 1), ("Environment", 2),
            ("Plugins API", 1), ("Help", 0)]
SITE_CURRENT = 9
SITE_INTRO = ("The configuration file sets how a site is built and served. It is read once when a command "
              "starts; change it and run the command again.")
SITE_NOTE = "Keys are case sensitive. An unknown key stops the build with an error naming it."
SITE_H2 = ["File format", "Build options"]
SITE_FORMAT = "Write the file in TOML. Tables group the options of one command; a key outside any table applies to all."
SITE_CODE = ["# site.toml, read from the folder the command runs in",
             "[build]",
             "output = \"public\"  # where the pages go; the folder is emptied before each build starts",
             "minify = true",
             "base_url = \"https://docs.example.org/handbook/current/\"  # every link is made relative to it"]
SITE_HEAD = ["Option", "Type", "Description"]
SITE_ROWS = [["output", "string", "Folder the built pages are written to"],
             ["minify", "boolean", "Shrink HTML, CSS and scripts"],
             ["base_url", "string", "Address the site is served from"]]
SITE_TOC = [("On this page", 0), ("File format", 0), ("Build options", 0), ("Output", 1), ("Minify", 1),
            ("See also", 0)]


def site_docs(dark, shade, code_chars, sides="both"):
    """A documentation site as people publish them: a sticky header with a search field, a navigation list
    with nested items and the current page highlighted to the rule, a breadcrumb, headings with anchors, a
    callout, a table and a code block whose long lines scroll; 'on this page' on the right. The code block
    shows code_chars characters (it has no padding at its right, where the lines are cut), so a reader sees
    each line up to there."""
    bg, fg, muted, panel, hi, accent, note = (
        ("#17191c", "#e3e5e8", "#9ba1a9", "#202327", "#26334a", "#8ab4ff", "#1d2a3a") if dark else
        ("#ffffff", "#1f2328", "#59636e", "#f6f8fa", "#ddf4ff", "#0969da", "#eef6ff"))
    rule = f"1px solid {shade}"
    header = (f"<div style='position:sticky;top:0;display:flex;align-items:center;gap:24px;height:54px;padding:0 24px;"
              f"background:{bg};border-bottom:{rule}'><b style='font-size:18px'>Brookline Docs</b>"
              f"<span style='border:{rule};border-radius:6px;padding:4px 40px 4px 10px;color:{muted}'>Search</span>"
              f"<span style='margin-left:auto'>Blog</span><span>Releases</span></div>")
    nav = "".join(
        f"<div style='padding:4px 16px 4px {16 + 14 * depth}px;{'font-weight:bold;' if depth == 0 else ''}"
        f"{f'background:{hi};color:{accent};border-left:3px solid {accent};' if i == SITE_CURRENT else ''}'>{E(n)}</div>"
        for i, (n, depth) in enumerate(SITE_NAV))
    left = f"<div style='width:230px;flex:none;padding:16px 0;border-right:{rule}'>{nav}</div>"
    toc = "".join(f"<div style='padding:3px 0 3px {12 * depth}px;{'font-weight:bold;' if i == 0 else ''}'>{E(t)}</div>"
                  for i, (t, depth) in enumerate(SITE_TOC))
    right = f"<div style='width:190px;flex:none;padding:20px 18px;border-left:{rule}'>{toc}</div>"
    anchor = f"<span style='color:{muted};font-weight:normal;margin-left:8px'>#</span>"
    cell = f"style='text-align:left;padding:6px 12px;border:{rule}'"
    table = ("<table style='border-collapse:collapse;margin:12px 0'><tr>" +
             "".join(f"<th {cell}>{E(h)}</th>" for h in SITE_HEAD) + "</tr>" +
             "".join("<tr>" + "".join(f"<td {cell}>{E(c)}</td>" for c in r) + "</tr>" for r in SITE_ROWS) + "</table>")
    code = (f"<pre style='background:{panel};border:{rule};border-radius:6px;padding:10px 0 10px 12px;width:{code_chars}ch;"
            f"box-sizing:content-box;overflow-x:auto;font-family:\"DejaVu Sans Mono\",monospace;font-size:13px'>"
            f"{E(chr(10).join(SITE_CODE))}</pre>")
    article = (f"<div style='flex:1;padding:14px 36px;min-width:0'><div style='color:{muted};font-size:13px'>"
               f"Docs › Reference › Configuration</div>"
               f"<h1 style='font-size:28px;margin:10px 0'>Configuration{anchor}</h1><p>{E(SITE_INTRO)}</p>"
               f"<div style='background:{note};border-left:4px solid {accent};border-radius:4px;padding:8px 14px;"
               f"margin:12px 0'><b>Note</b><br>{E(SITE_NOTE)}</div>"
               f"<h2 style='font-size:21px;margin:18px 0 8px'>{E(SITE_H2[0])}{anchor}</h2><p>{E(SITE_FORMAT)}</p>{code}"
               f"<h2 style='font-size:21px;margin:18px 0 8px'>{E(SITE_H2[1])}{anchor}</h2>{table}</div>")
    columns = (left if sides in ("left", "both") else "") + article + (right if sides in ("right", "both") else "")
    body = f"{header}<div style='display:flex'>{columns}</div>"
    truth = ["Brookline Docs Search Blog Releases"]
    if sides in ("left", "both"):
        truth.append("\n".join(n for n, _ in SITE_NAV))
    truth += ["Docs › Reference › Configuration", "Configuration #", SITE_INTRO, "Note\n" + SITE_NOTE,
              SITE_H2[0] + " #", SITE_FORMAT, "\n".join(line[:code_chars] for line in SITE_CODE), SITE_H2[1] + " #",
              "\n".join(" ".join(r) for r in [SITE_HEAD] + SITE_ROWS)]
    if sides in ("right", "both"):
        truth.append("\n".join(t for t, _ in SITE_TOC))
    extra = f"body {{ background:{bg}; color:{fg}; font-size:15px; }} p {{ margin: 8px 0; }}"
    return doc("Configuration", dark, body, extra=extra), "\n\n".join(truth), []


LIMITS = [("Setting", "Default", "Range", "Meaning"), ("workers", "4", "1 to 64", "Threads that build pages"),
          ("cache_size", "256 MB", "16 MB to 8 GB", "Memory kept for parsed files"),
          ("timeout", "30 s", "1 s to 10 min", "Longest wait for a plugin"),
          ("retries", "2", "0 to 9", "Tries after a failed upload"),
          ("log_level", "info", "error to trace", "Detail written to the log"),
          ("max_pages", "5000", "1 to 100000", "Pages built in one run")]
LIMITS_BEFORE = "Each limit below can be raised in the settings file; the defaults suit a site of a few hundred pages."
LIMITS_AFTER = "Raise workers before the cache: most builds wait on the disk, not on memory."


def limits_page(shade, sides):
    """An article beside its sidebars with a table of several rows whose every cell is bordered by a faint rule,
    as documentation sites draw them: read row by row."""
    rule = f"1px solid {shade}"
    nav = "".join(f"<div style='padding:5px 20px'>{E(n)}</div>" for n in NAV)
    left = f"<div style='width:200px;flex:none;padding:14px 0;background:#f6f7f9;border-right:{rule}'>{nav}</div>"
    toc = "".join(f"<div style='padding:4px 0'>{E(t)}</div>" for t in TOC)
    right = f"<div style='width:170px;flex:none;padding:16px 18px;border-left:{rule}'>{toc}</div>"
    cell = f"style='text-align:left;padding:6px 10px;border:{rule}'"
    table = ("<table style='border-collapse:collapse;margin:10px 0'>" + "".join(
        "<tr>" + "".join(f"<{'th' if i == 0 else 'td'} {cell}>{E(c)}</{'th' if i == 0 else 'td'}>" for c in r) + "</tr>"
        for i, r in enumerate(LIMITS)) + "</table>")
    article = (f"<div style='flex:1;padding:14px 30px;min-width:0'><h1 style='font-size:24px;margin:4px 0 10px'>Limits</h1>"
               f"<p>{E(LIMITS_BEFORE)}</p>{table}<p>{E(LIMITS_AFTER)}</p></div>")
    columns = (left if sides in ("left", "both") else "") + article + (right if sides in ("right", "both") else "")
    body = f"<div style='display:flex;min-height:100vh'>{columns}</div>"
    truth = []
    if sides in ("left", "both"):
        truth.append("\n".join(NAV))
    truth += ["Limits", LIMITS_BEFORE, "\n".join(" ".join(r) for r in LIMITS), LIMITS_AFTER]
    if sides in ("right", "both"):
        truth.append("\n".join(TOC))
    return doc("Limits", False, body, extra="p { margin: 8px 0; }"), "\n\n".join(truth), []


SECRETS = [("Call me on", "+44 7700 900461"), ("Card", "4539 1488 0343 6467"),
           ("Key", "AKIAIOSFODNN7EXAMPLE"), ("Write to", "dana.berg@example.org"),
           ("Phone", "020 7946 0958"), ("IBAN", "DE89 3704 0044 0532 0130 00")]


def grounds_page(dark, kind, offset, tight=False):
    """Lines of prose, each with a secret on a small coloured ground of the given kind; tight, the ground ends
    where the secret's first and last letters do (a selection always starts and ends so)."""
    chosen = [SECRETS[(offset + i) % len(SECRETS)] for i in range(4)]
    bg, fg = ("#1b1d21", "#e6e6e6") if dark else ("#ffffff", "#1d1f23")
    style = {
        "badge": "background:#1f883d;color:#fff;border-radius:2px;padding:0;font-size:12px;line-height:14px;"
                 "display:inline-block",
        "chip": "background:#0969da;color:#fff;border-radius:3px;padding:1px 0;font-size:12px",
        "mark": "background:#fff176;color:#1d1f23;padding:0",
        "select": "",
    }[kind] if tight else {
        "badge": "background:#1f883d;color:#fff;border-radius:6px;padding:0 5px;font-size:12px;line-height:12px;"
                 "display:inline-block",
        "chip": "background:#0969da;color:#fff;border-radius:10px;padding:1px 7px;font-size:12px",
        "mark": "background:#fff176;color:#1d1f23;padding:0 1px",
        "select": "",
        "term": "",
    }[kind]
    rows = []
    for i, (label, secret) in enumerate(chosen):
        if kind == "term":
            colours = [("#2e7d32", "#000"), ("#1565c0", "#fff"), ("#c62828", "#fff"), ("#00838f", "#000")][i]
            span = f"<span class='secret' style='background:{colours[0]};color:{colours[1]}'>{E(secret)}</span>"
            rows.append(f"<div>{E(label)}: {span}</div>")
        elif kind == "select":
            rows.append(f"<div>{E(label)} <span class='sel secret'>{E(secret)}</span> before Friday.</div>")
        else:
            rows.append(f"<div style='margin:6px 0'>{E(label)} <span class='secret' style='{style}'>{E(secret)}</span> before "
                        f"Friday.</div>")
    font = "font-family:'DejaVu Sans Mono',monospace;font-size:13px;line-height:15px" if kind == "term" else ""
    body = (f"<div style='padding:16px 20px;{font}'><div style='margin-bottom:10px'>Notes from the call</div>"
            + "".join(rows) + "</div>")
    extra = f"body {{ background:{bg}; color:{fg}; }}"
    if kind == "select":
        # The browser's own selection, dragged from the first secret to the last once the page has loaded.
        extra += "::selection { background:#3367d6; color:#fff; }"
        body += ("<script>const e=document.querySelectorAll('.sel'),r=document.createRange();"
                 "r.setStart(e[0].firstChild,0);r.setEnd(e[e.length-1].firstChild,e[e.length-1].textContent.length);"
                 "getSelection().addRange(r);</script>")
    truth = ["Notes from the call"]
    for label, secret in chosen:
        truth.append(f"{label}: {secret}" if kind == "term" else f"{label} {secret} before Friday.")
    truth = [truth[0], "\n".join(truth[1:])]
    return doc("Notes", dark, body, extra=extra), "\n\n".join(truth), [s for _, s in chosen]


def selection_page(dark, offset, count=3):
    """Three lines of different lengths (or the first and the last), a secret on each, selected by a drag from the
    first secret to the last: the selection's ground runs from the first secret to its line's end, the whole middle
    line, and from the last line's start to its secret."""
    chosen = [SECRETS[(offset + i) % len(SECRETS)] for i in range(3)]
    bg, fg = ("#1b1d21", "#e6e6e6") if dark else ("#ffffff", "#1d1f23")
    lines = [f"Before the meeting {chosen[0][0].lower()} {chosen[0][1]} please.",
             f"{chosen[1][0]} {chosen[1][1]} is the one to use for the whole of the spring order.",
             f"{chosen[2][0]} {chosen[2][1]} now."]
    if count == 2:
        chosen, lines = [chosen[0], chosen[2]], [lines[0], lines[2]]
    shown = []
    for line, (_, secret) in zip(lines, chosen):
        shown.append("<div>" + E(line).replace(E(secret), f"<span class='sel secret'>{E(secret)}</span>") + "</div>")
    body = (f"<div style='padding:16px 20px'><div style='margin-bottom:10px'>Notes from the call</div>"
            + "".join(shown) + "</div>"
            "<script>const e=document.querySelectorAll('.sel'),r=document.createRange();"
            "r.setStart(e[0].firstChild,0);r.setEnd(e[e.length-1].firstChild,e[e.length-1].textContent.length);"
            "getSelection().addRange(r);</script>")
    extra = f"body {{ background:{bg}; color:{fg}; }} ::selection {{ background:#3367d6; color:#fff; }}"
    truth = "Notes from the call\n\n" + "\n".join(lines)
    return doc("Notes", dark, body, extra=extra), truth, [s for _, s in chosen]


def line_page(dark, mono, text, secrets):
    bg, fg = ("#1e1f22", "#d8d8d8") if dark else ("#ffffff", "#111111")
    font = "'DejaVu Sans Mono',monospace;font-size:13px" if mono else "'DejaVu Sans',sans-serif;font-size:15px"
    shown = E(text)
    for secret in secrets:
        shown = shown.replace(E(secret), f"<span class='secret'>{E(secret)}</span>")
    body = f"<div style='padding:30px 40px;font-family:{font}'>{shown}</div>"
    return doc("Line", dark, body, extra=f"body {{ background:{bg}; color:{fg}; }}")


LINES = [(False, False, "Phone +1 415 555 0132, card 4539 1488 0343 6467", ["+1 415 555 0132", "4539 1488 0343 6467"]),
         (True, False, "$ mail -s report dana.berg@example.org < notes.txt", ["dana.berg@example.org"]),
         (True, True, "alice@build-07:~$ export TOKEN=ghp_R8x2Lq9Vb7Nc4Mz1Kd6Hs3Tw5Yf0Pa2Ej8Uo",
          ["ghp_R8x2Lq9Vb7Nc4Mz1Kd6Hs3Tw5Yf0Pa2Ej8Uo"])]


def pages():
    """(name, scale, width, height, html, truth, secrets, slice margin or None) for every page."""
    out = []
    scales = [1, 1.5, 2]
    shades = ["#eeeeee", "#dddddd", "#cccccc", "#bbbbbb"]
    n = 0
    for sides in ("left", "right", "both"):
        for shade in shades:
            for highlight, header_bar in ((True, True), (False, True), (True, False)):
                if (sides, header_bar) == ("right", False):
                    continue
                scale = scales[n % 3]
                dark = n % 5 == 4
                through = n % 2 == 1
                page, truth, secrets = docs_layout(dark, sides, shade if not dark else "#3a3d44", highlight,
                                                   header_bar, "Option table", through)
                name = (f"docs-{sides}-{shade[1:3]}{'-hi' if highlight else ''}{'-bar' if header_bar else ''}"
                        f"{'-through' if through else ''}")
                out.append((name, scale, 1100 if sides == "both" else 900, 640, page, truth, secrets, None))
                n += 1
    for i, kind in enumerate(("badge", "chip", "mark", "select", "term")):
        for j, scale in enumerate(scales):
            dark = kind == "term" and j != 1
            page, truth, secrets = grounds_page(dark, kind, i + j)
            out.append((f"grounds-{kind}", scale, 520, 200, page, truth, secrets, None))
    for margin in range(0, 9):
        for k, (mono, dark, text, secrets) in enumerate(LINES):
            scale = [1, 1, 1.5, 2][(margin + k) % 4]
            # Chromium paints nothing into a window much lower than this.
            out.append((f"slice-{'mono' if mono else 'sans'}-{margin}px", scale, 760, 200,
                        line_page(dark, mono, text, secrets), text, secrets, margin))
    # Light letters on a terminal's coloured cells over a light page, a descender reaching the cell's foot.
    out.append(("grounds-term-light", 1, 520, 200, *grounds_page(False, "term", 2), None))
    for row_rule, column_rule, scale in ((None, "#aaaaaa", 1), ("#eeeeee", "#aaaaaa", 1), ("#eeeeee", "#aaaaaa", 1.5),
                                         ("#dddddd", "#cccccc", 2), ("#cccccc", "#aaaaaa", 1), (None, "#ffffff", 1.5)):
        out.append((f"pairs-{(row_rule or '#none')[1:3]}-{column_rule[1:3]}", scale, 700, 420,
                    *pairs_page(False, row_rule, column_rule), None))
    for row_rule, column_rule, pad, scale in (("#eeeeee", "#aaaaaa", "3px 8px", 1), ("#e0e0e0", "#999999", "3px 8px", 1),
                                              ("#d5d5d5", "#aaaaaa", "3px 8px", 1), ("#eeeeee", "#bbbbbb", "5px 10px", 1.5),
                                              ("#eeeeee", "#aaaaaa", "2px 6px", 2), (None, "#aaaaaa", "3px 8px", 1)):
        out.append((f"hosts-{(row_rule or '#no')[1:3]}-{column_rule[1:3]}", scale, 600, 360,
                    *hosts_page(row_rule, column_rule, pad), None))
    for sides, dark, shade, width, scale in (("both", False, "#e1e4e8", 1280, 1), ("both", False, "#e1e4e8", 1280, 1.5),
                                             ("both", False, "#d0d7de", 1280, 2), ("both", True, "#30363d", 1280, 1),
                                             ("left", False, "#eaecef", 1024, 1), ("right", False, "#d8dee4", 1024, 1.5)):
        out.append((f"site-{sides}-{shade[1:3]}{'-dark' if dark else ''}", scale, width, 840,
                    *site_docs(dark, shade, 66 if width == 1024 else 72, sides), None))
    # Secrets whose first or last letter stands right on the end of their ground, the page beyond it in the
    # letter's own colour.
    for i, kind in enumerate(("select", "mark", "badge", "chip")):
        for j, scale in enumerate(scales):
            dark = kind == "select" and j == 1
            offset = (4, 1, 2)[j] if kind == "select" else i + 2 * j
            page, truth, secrets = grounds_page(dark, kind, offset, tight=True)
            out.append((f"edges-{kind}{'-dark' if dark else ''}", scale, 520, 200, page, truth, secrets, None))
    for shade in ("#eeeeee", "#e5e5e5", "#dddddd"):
        for sides in ("left", "both", "right"):
            out.append((f"limits-{sides}-{shade[1:3]}", 1, 1000 if sides == "both" else 820, 520,
                        *limits_page(shade, sides), None))
    # A selection dragged over three lines of different lengths, a staircase that fills little of its frame, its last
    # letter cutting into its end.
    for offset, dark, scale in ((2, False, 1), (3, False, 1), (4, True, 1), (5, False, 1.5), (3, True, 2)):
        out.append((f"select-lines{'-dark' if dark else ''}", scale, 720, 200, *selection_page(dark, offset), None))
    out.append(("select-two-lines", 1, 720, 200, *selection_page(False, 0, 2), None))
    return out


def render(work, index, entry, folder):
    name, scale, width, height, page, truth, secrets, margin = entry
    tag = ("1x" if scale == 1 else "2x" if scale == 2 else "1.5x")
    stem = f"{index:02d}-{name}-{tag}"
    html_file = os.path.join(work, stem + ".html")
    if secrets:
        # Where each secret's letters stand (not its padding), in CSS pixels, left in the title for --dump-dom to bring out.
        page = page.replace("</body>", "<script>document.title=[...document.querySelectorAll('.secret')].map(e=>{"
                            "const g=document.createRange();g.selectNodeContents(e);const r=g.getBoundingClientRect();return [r.left,r.top,r.width,r.height].join(' ')})"
                            ".join(';')</script></body>")
    with open(html_file, "w") as f:
        f.write(page)
    png = os.path.join(folder, stem + ".png")
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    subprocess.run(CHROMIUM + [f"--user-data-dir={profile}", f"--force-device-scale-factor={scale}",
                               f"--window-size={width},{height}", f"--screenshot={png}", f"file://{html_file}"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    boxes = []
    if secrets:
        dom = subprocess.run(CHROMIUM + [f"--user-data-dir={profile}", f"--force-device-scale-factor={scale}",
                                         f"--window-size={width},{height}", "--dump-dom", f"file://{html_file}"],
                             capture_output=True, text=True, check=True, timeout=120).stdout
        title = dom.split("<title>", 1)[1].split("</title>", 1)[0]
        boxes = [[float(v) * scale for v in box.split()] for box in title.split(";")]
        assert len(boxes) == len(secrets), stem
    x = y = 0
    if margin is not None:
        # Cut the line out with `margin` pixels of ground above, below and at either end of its ink.
        box = subprocess.run(["convert", png, "-fuzz", "12%", "-format", "%@", "info:"],
                             capture_output=True, text=True, check=True).stdout.strip()
        size, x, y = box.split("+")
        w, h = (int(v) for v in size.split("x"))
        x, y = int(x) - margin, int(y) - margin
        subprocess.run(["convert", png, "-crop", f"{w + 2 * margin}x{h + 2 * margin}+{x}+{y}", "+repage", png],
                       check=True)
    with open(os.path.join(folder, stem + ".txt"), "w") as f:
        f.write(truth.strip() + "\n")
    if secrets:
        # Each secret with its box in the picture's pixels: left, top, width, height.
        with open(os.path.join(folder, stem + ".secrets"), "w") as f:
            f.write("".join(f"{s}\t{b[0] - x:.0f}\t{b[1] - y:.0f}\t{b[2]:.0f}\t{b[3]:.0f}\n"
                            for s, b in zip(secrets, boxes)))
    return stem


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp(prefix="generate-")
    try:
        entries = pages()
        with ThreadPoolExecutor(max_workers=3) as pool:
            stems = list(pool.map(lambda p: render(work, *p, folder), enumerate(entries)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(folder, "screens.tsv"), "w") as f:
        f.write("# file\tlanguage\thalf (even places tune, odd places are only checked)\n")
        f.write("".join(f"{s}\teng\t{'tune' if i % 2 == 0 else 'checked'}\n" for i, s in enumerate(stems)))
    print(f"{len(stems)} pages in {folder}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fails when a Markdown file of the tree links to a file or folder that is
not there, or to a heading its file does not have.

Reads every *.md file git tracks or would track (every one under the tree when
it is no git checkout), takes each inline link and picture, [text](target) and
![text](target), outside code blocks and code spans, and resolves a relative
target against the folder of the file that holds it; a "#part" must name a
heading of the Markdown file it leads to (as the usual renderers name them:
lower case, punctuation but "-" and "_" dropped, blanks as "-", "-1",
"-2"... after repeats). A
target with a scheme such as https: is not checked. Prints every link that
leads nowhere and exits 1, or prints how many links it checked and exits 0.
"""
import re
import subprocess
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent

fence = re.compile(r"^ {0,3}(```|~~~).*?^ {0,3}\1[^\n]*$", re.M | re.S)
indented = re.compile(r"^(?: {4}|\t).*$", re.M)
span = re.compile(r"(`+)(?:(?!\1).)+?\1", re.S)
link = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
scheme = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files():
    try:
        listed = ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard", "*.md"]
        out = subprocess.run(listed, cwd=root, check=True, capture_output=True).stdout
        # An unmerged file is listed once per stage: once is enough.
        return [root / p.decode() for p in dict.fromkeys(out.split(b"\0")) if p]
    except (OSError, subprocess.CalledProcessError):
        return sorted(p for p in root.rglob("*.md")
                      if not any(part.startswith(("build", ".")) for part in p.relative_to(root).parts))


def without_code(text):
    # Code shows link syntax as text: it is no link.
    text = fence.sub("", text)
    text = indented.sub("", text)
    return span.sub("", text)


heading = re.compile(r"^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$", re.M)


def anchors(md):
    seen = {}
    names = set()
    for title in heading.findall(fence.sub("", md.read_text(encoding="utf-8"))):
        title = re.sub(r"[`*]|!?\[([^\]]*)\]\([^)]*\)", lambda m: m.group(1) or "", title)
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        names.add(slug if n == 0 else f"{slug}-{n}")
    return names


broken = []
checked = 0
for md in markdown_files():
    if not md.exists():
        continue  # deleted in the working tree, not yet in git
    for target in link.findall(without_code(md.read_text(encoding="utf-8"))):
        if scheme.match(target):
            continue
        path, _, part = target.partition("#")
        dest = md.parent / path if path else md
        checked += 1
        if not dest.exists():
            broken.append(f"{md.relative_to(root)}: {target}")
        elif part and (dest.suffix != ".md" or part not in anchors(dest)):
            broken.append(f"{md.relative_to(root)}: {target} (no such heading)")

if broken:
    print("links that lead nowhere:", file=sys.stderr)
    for b in broken:
        print("  " + b, file=sys.stderr)
    sys.exit(1)
print(f"doc links: {checked} relative links, each to a file of the tree (and a heading of it where one is named)")

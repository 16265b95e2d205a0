#!/usr/bin/env python3
"""Fails when a unit of platform/ or platform/ui/ includes, directly or through
other units, a unit that includes it back.

A unit is a header and its source file (X.h and X.cpp; either may be missing);
it includes whatever either file includes with #include "Y.h" where Y is a unit
of those folders. Prints every cycle found and exits 1, or prints the order
the units can be read in, lowest first, and exits 0.
"""
import re
import sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
folders = [root / "platform", root / "platform" / "ui"]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)

units = {}
for folder in folders:
    for f in sorted(folder.glob("*.[hc]*")):
        if f.suffix in (".h", ".cpp"):
            units.setdefault(f.stem, []).append(f)

deps = {}
for name, files in units.items():
    deps[name] = set()
    for f in files:
        for used in include.findall(f.read_text(encoding="utf-8")):
            used = Path(used).name
            if used in units and used != name:
                deps[name].add(used)

# Tarjan's strongly connected components: a component of more than one unit
# is a cycle.
index, low, on_stack, stack, cycles, order = {}, {}, set(), [], [], []
counter = [0]


def visit(v):
    index[v] = low[v] = counter[0]
    counter[0] += 1
    stack.append(v)
    on_stack.add(v)
    for w in sorted(deps[v]):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            component.append(w)
            if w == v:
                break
        if len(component) > 1:
            cycles.append(sorted(component))
        order.extend(component)


sys.setrecursionlimit(10000)
for v in sorted(deps):
    if v not in index:
        visit(v)

if cycles:
    for c in cycles:
        inner = {u: sorted(deps[u] & set(c)) for u in c}
        print("unit cycle: " + "; ".join(f"{u} -> {', '.join(inner[u])}" for u in c))
    sys.exit(1)
print("units without cycles, lowest first: " + " ".join(order))

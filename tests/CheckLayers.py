#!/usr/bin/env python3
"""Checks that every quoted include in src/ reaches only its own folder or a lower layer.

    CheckLayers.py SRC_DIR FOLDER...     (the folders lowest layer first)

Prints each include that reaches upwards or into a folder not named, and exits 1 if any."""
import os
import re
import sys

src, order = sys.argv[1], sys.argv[2:]
rank = {folder: i for i, folder in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for top, _, names in os.walk(src):
    for name in sorted(names):
        if not name.endswith(('.h', '.cpp')):
            continue
        path = os.path.join(top, name)
        folder = os.path.relpath(path, src).split(os.sep)[0]
        if folder not in rank:
            faults.append(f'{path}: the folder {folder} has no place in the layers')
            continue
        with open(path, encoding='utf-8') as file:
            text = file.read()
        for target in include.findall(text):
            local = os.path.normpath(os.path.join(top, target))
            reached = local if os.path.isfile(local) else os.path.join(src, target)
            if not os.path.isfile(reached):
                continue  # generated or outside headers (the version, Highway)
            to = os.path.relpath(reached, src).split(os.sep)[0]
            if to not in rank:
                faults.append(f'{path}: includes "{target}" from {to}, which has no place in the layers')
            elif rank[to] > rank[folder]:
                faults.append(f'{path}: includes "{target}": {folder} may not include from {to}, a higher layer')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)

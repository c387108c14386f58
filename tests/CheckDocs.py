#!/usr/bin/env python3
"""Keeps the README and docs/ true to the programs.

    CheckDocs.py SOURCE_DIR PROGRAM_DIR

- every relative link in README.md and docs/*.md names a file that exists;
- every ```sh block runs, page by page in the order of the page, with status 0, in a scratch
  copy of data/ and examples/ with the built programs first on PATH (```text blocks are
  shown, not run: commands for a cluster, for installing, or with output);
- docs/iris-summary.txt is what kartlo-inspect prints for the bundled example today.
Prints what is wrong and exits 1 if anything is."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source, programs = sys.argv[1], sys.argv[2]
pages = ['README.md'] + sorted(os.path.join('docs', n) for n in os.listdir(os.path.join(source, 'docs'))
                               if n.endswith('.md'))
faults = []
link = re.compile(r'\]\(([^)\s]+)\)')
block = re.compile(r'^```sh\n(.*?)^```$', re.M | re.S)

with tempfile.TemporaryDirectory(prefix='kartlo-docs.') as scratch:
    for folder in ('data', 'examples', 'docs'):
        shutil.copytree(os.path.join(source, folder), os.path.join(scratch, folder))
    env = dict(os.environ, PATH=programs + os.pathsep + os.environ.get('PATH', ''))
    for page in pages:
        with open(os.path.join(source, page), encoding='utf-8') as file:
            text = file.read()
        for target in link.findall(text):
            if re.match(r'[a-z]+:', target) or target.startswith('#'):
                continue
            path = os.path.normpath(os.path.join(source, os.path.dirname(page), target.split('#')[0]))
            if not os.path.exists(path):
                faults.append(f'{page}: the link {target} names no file')
        os.makedirs(os.path.join(scratch, 'build'), exist_ok=True)
        for commands in block.findall(text):
            run = subprocess.run(['bash', '-euo', 'pipefail', '-c', commands], cwd=scratch, env=env,
                                 capture_output=True, text=True)
            if run.returncode != 0:
                faults.append(f'{page}: status {run.returncode} from\n{commands}{run.stderr}')

    summary = subprocess.run([os.path.join(programs, 'kartlo-inspect'), 'examples/iris-map.net',
                              'examples/iris.dat'], cwd=scratch, capture_output=True, text=True)
    with open(os.path.join(source, 'docs', 'iris-summary.txt'), encoding='utf-8') as file:
        if summary.returncode != 0 or summary.stdout != file.read():
            faults.append('docs/iris-summary.txt differs from what kartlo-inspect prints for the '
                          'example: scripts/run-example.sh writes it anew')
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)

#!/usr/bin/env python3
"""Times the rich-text merge of plyndra-merge against cat.

Copies the RTF corpus files round and round into about 200 MB of inputs (each
input one corpus file, so the inputs are as varied as the corpus), merges them
with `plyndra-merge --type .rtf` and concatenates them with cat into files on
the same disk, and prints both times, their ratio and the peak resident memory
of each, with the size of the largest input for the memory goal
(64 MiB + the largest input). Everything it makes is removed at the end.

Usage: bench_rtf.py --binary build/plyndra-merge --corpus CORPUS/rtf
                    [--size-mb 200] [--dir FOLDER] [--repeat 3]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import race  # noqa: E402


def generate(folder, corpus, total_bytes):
    sources = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".rtf"))
    if not sources:
        sys.exit(f"no .rtf files in {corpus}")
    paths, written, n = [], 0, 0
    while written < total_bytes:
        source = sources[n % len(sources)]
        path = os.path.join(folder, f"in{n:05d}.rtf")
        shutil.copyfile(source, path)
        written += os.path.getsize(path)
        paths.append(path)
        n += 1
    return paths



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--size-mb", type=int, default=200)
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-bench-rtf-", dir=args.dir or os.path.dirname(binary))
    try:
        paths = generate(folder, args.corpus, args.size_mb * 1000 * 1000)
        total = sum(os.path.getsize(p) for p in paths)
        largest = max(os.path.getsize(p) for p in paths)
        merged = os.path.join(folder, "merged.rtf")
        catted = os.path.join(folder, "catted.rtf")
        # A few thousand short names: they fit in one argument list.
        cat, merge = race(paths, [binary, "--type", ".rtf", "--output", merged, "--"] + paths,
                          merged, catted, args.repeat)
        print(f"RTF: {len(paths)} files, {total / 2**20:.0f} MiB in (largest {largest / 2**20:.2f} MiB), "
              f"{os.path.getsize(merged) / 2**20:.0f} MiB out")
        print(f"  cat           {cat.best:7.2f} s  ({cat.best_cpu:5.2f} s CPU)"
              f"   peak RSS {cat.rss_kib / 1024:7.1f} MiB")
        print(f"  plyndra-merge {merge.best:7.2f} s  ({merge.best_cpu:5.2f} s CPU)"
              f"   peak RSS {merge.rss_kib / 1024:7.1f} MiB   (goal: under {64 + largest / 2**20:.1f} MiB)")
        print(f"  ratio         {merge.best / cat.best:7.2f}x   (goal: 4x; best of {args.repeat} runs each,"
              f" load average {os.getloadavg()[0]:.1f})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

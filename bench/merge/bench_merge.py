#!/usr/bin/env python3
"""Times the plain-text merge of plyndra-merge against cat.

Generates about 1 GB of text in 200 files (Chinese and English lines), merges
them with plyndra-merge and concatenates them with cat into files on the same
disk, and prints both times, their ratio and the peak resident memory of each.
Three variants: UTF-8 inputs merged in code page 65001, GB18030 inputs merged
in code page 65001 (their code page told by their content, then converted to
UTF-8), and GB18030 inputs merged in code page 936. The program runs as a copy in the work folder, so that the
Config.ini it reads there (none, then one with CodePage=936) is its own and no
other run of the program sees it. Everything it makes is removed at the end.

GNU cat 9 copies with copy_file_range, inside the kernel, so its time is what
the disk and page cache cost alone; plyndra-merge reads every byte into user
space to check it and rewrite its line breaks. Each figure is the best of
--repeat runs: take it on an otherwise idle machine.

Usage: bench_merge.py --binary build/plyndra-merge [--size-mb 1000] [--files 200]
                      [--dir FOLDER] [--repeat 3] [--variant utf8|legacy|gb18030|all]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from benchlib import race  # noqa: E402

CHINESE = [
    "床前明月光，疑是地上霜。举头望明月，低头思故乡。",
    "合并文本文件的时候，每一行都以回车换行结束。",
    "第一章 天下大势，分久必合，合久必分。",
    "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。",
]
ENGLISH = [
    "The quick brown fox jumps over the lazy dog while the merge runs on.",
    "Every line of every input is written out followed by CR LF, in order.",
    "Streaming keeps memory flat: one block of one input at a time.",
    "",
]


def make_block(encoding, seed):
    """About 64 KiB of mixed lines, different per seed."""
    lines = []
    size = 0
    i = seed
    while size < 64 * 1024:
        text = CHINESE[i % len(CHINESE)] if i % 3 else ENGLISH[i % len(ENGLISH)]
        line = f"{i:08d} {text}"
        lines.append(line)
        size += len(line.encode(encoding)) + 1
        i += 7
    return ("\n".join(lines) + "\n").encode(encoding)


def generate(folder, encoding, total_bytes, count):
    per_file = total_bytes // count
    blocks = [make_block(encoding, seed) for seed in range(8)]
    paths = []
    for n in range(count):
        path = os.path.join(folder, f"in{n:03d}.txt")
        with open(path, "wb") as f:
            written = 0
            k = n
            while written < per_file:
                block = blocks[k % len(blocks)]
                f.write(block)
                written += len(block)
                k += 1
        paths.append(path)
    return paths



def run_variant(name, binary, folder, encoding, args):
    paths = generate(folder, encoding, args.size_mb * 1024 * 1024, args.files)
    total = sum(os.path.getsize(p) for p in paths)
    merged = os.path.join(folder, "merged.txt")
    catted = os.path.join(folder, "catted.txt")
    cat, merge = race(paths, [binary, "--output", merged] + paths, merged, catted, args.repeat)
    print(f"{name}: {len(paths)} files, {total / 2**20:.0f} MiB in, "
          f"{os.path.getsize(merged) / 2**20:.0f} MiB out, best of {args.repeat}")
    print(f"  cat           {cat.best:7.2f} s  CPU {cat.best_cpu:5.2f} s  "
          f"peak RSS {cat.rss_kib / 1024:7.1f} MiB")
    print(f"  plyndra-merge {merge.best:7.2f} s  CPU {merge.best_cpu:5.2f} s  "
          f"peak RSS {merge.rss_kib / 1024:7.1f} MiB")
    print(f"  ratio         {merge.best / cat.best:7.2f}x  CPU {merge.best_cpu / max(cat.best_cpu, 0.01):5.2f}x")
    for p in paths + [merged, catted]:
        os.remove(p)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--size-mb", type=int, default=1000)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--variant", choices=["utf8", "legacy", "gb18030", "all"], default="all")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-bench-", dir=args.dir or os.path.dirname(binary))
    program_dir = os.path.join(folder, "program")
    os.mkdir(program_dir)
    program = os.path.join(program_dir, os.path.basename(binary))
    shutil.copy2(binary, program)
    try:
        os.environ["LC_ALL"] = "C.UTF-8"
        if args.variant in ("utf8", "all"):
            run_variant("UTF-8 in, code page 65001", program, folder, "utf-8", args)
        if args.variant in ("legacy", "all"):
            run_variant("GB18030 in, code page 65001", program, folder, "gb18030", args)
        if args.variant in ("gb18030", "all"):
            with open(os.path.join(program_dir, "Config.ini"), "w", encoding="ascii") as f:
                f.write("[Main]\r\nCodePage=936\r\n")
            run_variant("GB18030 in, code page 936", program, folder, "gb18030", args)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0

if __name__ == "__main__":
    sys.exit(main())

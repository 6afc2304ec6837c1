#!/usr/bin/env python3
"""Times the plain-text merge of plyndra-merge against cat.

Generates about 1 GB of text in 200 files (Chinese and English lines), merges
them with plyndra-merge and concatenates them with cat into files on the same
disk, and prints both times, their ratio and the peak resident memory of each.
Two variants: UTF-8 inputs merged in code page 65001, and GB18030 inputs merged
in code page 936. The program runs as a copy in the work folder, so that the
Config.ini it reads there (none, then one with CodePage=936) is its own and no
other run of the program sees it. Everything it makes is removed at the end.

GNU cat 9 copies with copy_file_range, inside the kernel, so its time is what
the disk and page cache cost alone; plyndra-merge reads every byte into user
space to check it and rewrite its line breaks. Each figure is the best of
--repeat runs: take it on an otherwise idle machine.

Usage: bench_merge.py --binary build/plyndra-merge [--size-mb 1000] [--files 200]
                      [--dir FOLDER] [--repeat 3] [--variant utf8|gb18030|both]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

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


def timed(command, stdout=None):
    """Runs command under /usr/bin/time -v; returns (seconds, CPU seconds, peak RSS in KiB).

    CPU seconds (user + system) say less about the disk but are far steadier
    than wall time when other work shares the processors."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command,
                       stdout=stdout if stdout is not None else subprocess.DEVNULL, check=True)
        seconds = time.perf_counter() - start
        text = report.read()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([0-9.]+)", text).group(1))
              for kind in ("User", "System"))
    return seconds, cpu, rss


def run_variant(name, binary, folder, encoding, args):
    paths = generate(folder, encoding, args.size_mb * 1024 * 1024, args.files)
    total = sum(os.path.getsize(p) for p in paths)
    merged = os.path.join(folder, "merged.txt")
    catted = os.path.join(folder, "catted.txt")
    subprocess.run(["cat"] + paths, stdout=subprocess.DEVNULL, check=True)  # warm the cache
    cat_times, merge_times, cat_cpu, merge_cpu, cat_rss, merge_rss = [], [], [], [], 0, 0
    for _ in range(args.repeat):
        for target in (merged, catted):
            if os.path.exists(target):
                os.remove(target)
        # Each run starts with no dirty pages, so that neither pays for the
        # other's write-back.
        os.sync()
        with open(catted, "wb") as out:
            seconds, cpu, rss = timed(["cat"] + paths, stdout=out)
        cat_times.append(seconds)
        cat_cpu.append(cpu)
        cat_rss = max(cat_rss, rss)
        os.sync()
        seconds, cpu, rss = timed([binary, "--output", merged] + paths)
        merge_times.append(seconds)
        merge_cpu.append(cpu)
        merge_rss = max(merge_rss, rss)
    cat_best, merge_best = min(cat_times), min(merge_times)
    print(f"{name}: {len(paths)} files, {total / 2**20:.0f} MiB in, "
          f"{os.path.getsize(merged) / 2**20:.0f} MiB out, best of {args.repeat}")
    print(f"  cat           {cat_best:7.2f} s  CPU {min(cat_cpu):5.2f} s  "
          f"peak RSS {cat_rss / 1024:7.1f} MiB")
    print(f"  plyndra-merge {merge_best:7.2f} s  CPU {min(merge_cpu):5.2f} s  "
          f"peak RSS {merge_rss / 1024:7.1f} MiB")
    print(f"  ratio         {merge_best / cat_best:7.2f}x  CPU {min(merge_cpu) / min(cat_cpu):5.2f}x")
    for p in paths + [merged, catted]:
        os.remove(p)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--size-mb", type=int, default=1000)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--variant", choices=["utf8", "gb18030", "both"], default="both")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-bench-", dir=args.dir or os.path.dirname(binary))
    program_dir = os.path.join(folder, "program")
    os.mkdir(program_dir)
    program = os.path.join(program_dir, os.path.basename(binary))
    shutil.copy2(binary, program)
    try:
        if args.variant in ("utf8", "both"):
            os.environ["LC_ALL"] = "C.UTF-8"
            run_variant("UTF-8 in, code page 65001", program, folder, "utf-8", args)
        if args.variant in ("gb18030", "both"):
            with open(os.path.join(program_dir, "Config.ini"), "w", encoding="ascii") as f:
                f.write("[Main]\r\nCodePage=936\r\n")
            run_variant("GB18030 in, code page 936", program, folder, "gb18030", args)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0

if __name__ == "__main__":
    sys.exit(main())

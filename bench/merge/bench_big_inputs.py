#!/usr/bin/env python3
"""Runs plyndra-merge on inputs too big for a test and reports its memory.

Cases: one input of 2 GiB of lines; one input that is a single line of
100 MiB (UTF-8, and UTF-16 converted to code page 936); 10,000 small inputs
on the command line; 100,000 small inputs named in a --files-from list (more
than the system's argument limit takes); a 1 GiB Config.ini (one line of
1 GiB, sparse, before the [Main] section whose CodePage=936 the merge must
find). Each run is checked for exit code 0 and the exact output size, and its
time and peak resident memory are printed: the merge streams, so memory must
stay flat (a few MiB) whatever the size. Everything it makes is removed at the
end.

Usage: bench_big_inputs.py --binary build/plyndra-merge [--dir FOLDER] [--gib 2]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MARK = b"\xef\xbb\xbf"


def write_repeated(path, block, total):
    """Writes `block` over and over until `total` bytes; returns the bytes written."""
    written = 0
    with open(path, "wb") as f:
        while written + len(block) <= total:
            f.write(block)
            written += len(block)
    return written


def run(name, command, cwd, output, expected_size, env):
    """Runs one merge under /usr/bin/time -v and prints a line of figures."""
    if os.path.exists(output):
        os.remove(output)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name] + command, cwd=cwd,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        text = report.read()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    size = os.path.getsize(output) if os.path.exists(output) else -1
    ok = done.returncode == 0 and size == expected_size
    print(f"{name:44s} {seconds:7.2f} s  peak RSS {rss / 1024:6.1f} MiB  "
          f"{'ok' if ok else f'FAILED (exit {done.returncode}, {size} bytes, expected {expected_size})'}")
    if done.stderr:
        print("   ", done.stderr.decode(errors="replace").strip())
    os.remove(output) if os.path.exists(output) else None
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    parser.add_argument("--gib", type=int, default=2, help="size of the big input in GiB")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-big-", dir=args.dir or os.path.dirname(binary))
    env = dict(os.environ, LC_ALL="C.UTF-8")
    out = os.path.join(folder, "out.txt")
    all_ok = True
    try:
        # A copy of the program with CodePage=936 beside it, for the conversion case.
        gbk_dir = os.path.join(folder, "gbk")
        os.mkdir(gbk_dir)
        gbk_binary = os.path.join(gbk_dir, "plyndra-merge")
        shutil.copy2(binary, gbk_binary)
        with open(os.path.join(gbk_dir, "Config.ini"), "w", encoding="ascii") as f:
            f.write("[Main]\r\nCodePage=936\r\n")

        line = "第一章 天下大势，分久必合，合久必分。 The quick brown fox.\n".encode("utf-8")
        big = os.path.join(folder, "big.txt")
        size = write_repeated(big, line * 1024, args.gib << 30)
        lines = size // len(line)
        empty = os.path.join(folder, "empty.txt")
        open(empty, "wb").close()
        all_ok &= run(f"{args.gib} GiB of lines, UTF-8", [binary, "--output", out, big, empty],
                      folder, out, len(MARK) + size + lines, env)
        os.remove(big)

        one_line = os.path.join(folder, "line.txt")
        size = write_repeated(one_line, b"x" * (1 << 20), 100 << 20)
        all_ok &= run("one line of 100 MiB, UTF-8", [binary, "--output", out, one_line, empty],
                      folder, out, len(MARK) + size + 2, env)
        os.remove(one_line)

        utf16 = os.path.join(folder, "line16.txt")
        with open(utf16, "wb") as f:
            f.write(b"\xff\xfe")
        with open(utf16, "ab") as f:
            block = "中".encode("utf-16-le") * (1 << 19)  # 1 MiB
            for _ in range(100):
                f.write(block)
        all_ok &= run("one line of 100 MiB, UTF-16 to code page 936",
                      [gbk_binary, "--output", out, utf16, empty], folder, out, (100 << 20) + 2, env)
        os.remove(utf16)

        small_dir = os.path.join(folder, "small")
        os.mkdir(small_dir)
        names = []
        expected = len(MARK)
        for n in range(10000):
            name = os.path.join("small", f"f{n:05d}.txt")
            body = f"line {n} 第{n}行\n".encode("utf-8")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
            names.append(name)
            expected += len(body) + 1
        all_ok &= run("10,000 small inputs", [binary, "--output", out] + names, folder, out,
                      expected, env)

        names = []
        expected = len(MARK)
        for n in range(10000, 100000):
            name = os.path.join("small", f"f{n:05d}.txt")
            body = f"line {n} 第{n}行\n".encode("utf-8")
            with open(os.path.join(folder, name), "wb") as f:
                f.write(body)
        for n in range(100000):
            name = os.path.join("small", f"f{n:05d}.txt")
            names.append(name)
            expected += len(f"line {n} 第{n}行\n".encode("utf-8")) + 1
        listed = os.path.join(folder, "list.txt")
        with open(listed, "w", encoding="utf-8") as f:
            f.write("".join(name + "\n" for name in names))
        all_ok &= run("100,000 small inputs by --files-from",
                      [binary, "--output", out, "--files-from", listed], folder, out, expected,
                      env)
        shutil.rmtree(small_dir)

        # The settings file beside a copy of the program is the one it reads.
        huge_ini_dir = os.path.join(folder, "ini")
        os.mkdir(huge_ini_dir)
        ini_binary = os.path.join(huge_ini_dir, "plyndra-merge")
        shutil.copy2(binary, ini_binary)
        with open(os.path.join(huge_ini_dir, "Config.ini"), "wb") as f:
            f.truncate(1 << 30)
            f.seek(1 << 30)
            f.write(b"\n[Main]\nCodePage=936\n")
        small = os.path.join(folder, "small.txt")
        with open(small, "wb") as f:
            f.write(b"hello\n")
        # In code page 936 there is no UTF-8 mark: the size shows the key was found.
        all_ok &= run("a 1 GiB Config.ini (CodePage=936 at its end)",
                      [ini_binary, "--output", out, small, empty], folder, out, 7, env)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())

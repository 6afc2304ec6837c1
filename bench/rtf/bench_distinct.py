#!/usr/bin/env python3
"""Merges thousands of distinct generated RTF documents with plyndra-merge and
reports the time and peak memory.

The merged header tables grow with every input that brings tables of its own:
each generated document has its own font table (common fonts and two of its
own), colour table, a style sheet of 20 styles (paragraph, character and table
styles, one of them a list style), a list table of two lists of nine levels
and their overrides, and a body of a few kilobytes that uses all of them.
The memory goal is 64 MiB + the largest input, whatever the number of inputs.

With --baseline the same merge runs with that build too, and both outputs must
be byte-identical. Everything it makes is removed at the end.

Usage: bench_distinct.py --binary build/plyndra-merge [--count 5000] [--dir FOLDER]
                         [--baseline OLD/plyndra-merge]
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

STYLE_NAMES = ["Normal", "heading 1", "heading 2", "heading 3", "Title", "Subtitle", "Quote",
               "List Paragraph", "Body Text", "Caption", "header", "footer", "TOC 1", "TOC 2"]


def document(n):
    """The bytes of the n-th document."""
    r, g, b = n * 37 % 256, n * 91 % 256, n * 53 % 256
    fonts = (b"{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Times New Roman;}"
             b"{\\f1\\fswiss\\fcharset0\\fprq2{\\*\\panose 020b0604020202020204}Arial;}"
             b"{\\f2\\fnil\\fcharset134\\fprq2{\\*\\panose 02010600030101010101}SimSun{\\*\\falt \\'cb\\'ce\\'cc\\'e5};}"
             b"{\\f3\\fmodern\\fcharset0\\fprq1 Courier New;}"
             + f"{{\\f4\\fswiss\\fcharset0\\fprq2 Doc{n} Sans;}}{{\\f5\\froman\\fcharset0\\fprq2 Doc{n} Serif;}}}}"
             .encode())
    colours = (b"{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue255;"
               + f"\\red{r}\\green{g}\\blue{b};\\red{b}\\green{r}\\blue{g};\\red{g}\\green{b}\\blue{r};}}".encode())
    styles = []
    para = (b"\\ql \\li0\\ri0\\sb120\\sa120\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto"
            b"\\adjustright\\rin0\\lin0\\itap0 \\rtlch\\fcs1 \\af0\\afs22\\alang1025 \\ltrch\\fcs0 ")
    for i, name in enumerate(STYLE_NAMES):
        font = 4 if i % 2 else 5
        colour = 4 + i % 3
        level = f"\\outlinelevel{i - 1}" if 1 <= i <= 3 else ""
        based = "" if i == 0 else "\\sbasedon0 "
        styles.append(f"{{\\s{i}".encode() + para + f"\\f{font}\\fs{22 + 2 * (i % 5)}\\cf{colour}{level}"
                      f"\\lang1033\\langfe2052\\loch\\f{font}\\hich\\af{font}\\dbch\\af2\\cgrid\\langnp1033"
                      f"\\langfenp2052 {based}\\snext0 \\sqformat \\spriority{i + 1} {name};}}".encode())
    styles.append(b"{\\s20\\ls1\\ilvl0" + para + f"\\f5\\fs22\\sbasedon7 \\snext20 Doc{n} List;}}".encode())
    for i, name in enumerate(["Default Paragraph Font", "Strong", "Emphasis", f"Doc{n} Mark"]):
        styles.append(f"{{\\*\\cs{21 + i} \\additive \\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\b{i % 2}\\i{i // 2 % 2}"
                      f"\\f{4 + i % 2}\\cf{4 + i % 3} \\sbasedon21 {name};}}".encode())
    styles.append(b"{\\*\\ts25\\tsrowd\\trftsWidthB3\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddft3"
                  b"\\trpaddfb3\\trpaddfr3\\tblind0\\tblindtype3\\tsvertalt\\tsbrdrt\\tsbrdrl\\tsbrdrb"
                  b"\\tsbrdrr\\tsbrdrdgl\\tsbrdrdgr\\tsbrdrh\\tsbrdrv \\ql \\li0\\ri0\\sa160\\sl259\\slmult1"
                  b"\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0\\itap0 "
                  b"\\rtlch\\fcs1 \\af0\\afs22 \\ltrch\\fcs0 \\f5\\fs22 \\snext25 \\ssemihidden Normal Table;}")
    stylesheet = b"{\\stylesheet" + b"\r\n".join(styles) + b"}"
    lists = []
    for k in range(2):
        levels = []
        for lvl in range(9):
            nfc = (0, 4, 2)[lvl % 3]
            levels.append(f"{{\\listlevel\\levelnfc{nfc}\\levelnfcn{nfc}\\leveljc0\\leveljcn0\\levelfollow0"
                          f"\\levelstartat1\\levelspace0\\levelindent0{{\\leveltext\\leveltemplateid{67698703 + lvl}"
                          f"\\'02\\'0{lvl}.;}}{{\\levelnumbers\\'01;}}\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\f{4 + k}"
                          f"\\cf{4 + lvl % 3} \\fi-360\\li{720 * (lvl + 1)}\\lin{720 * (lvl + 1)} }}".encode())
        lists.append(f"{{\\list\\listtemplateid{n * 10 + k}\\listhybrid".encode() + b"".join(levels)
                     + f"{{\\listname Doc{n} list {k};}}\\listid{1000 + n * 2 + k}}}".encode())
    listtable = b"{\\*\\listtable" + b"\r\n".join(lists) + b"}"
    overrides = (b"{\\*\\listoverridetable"
                 + f"{{\\listoverride\\listid{1000 + n * 2}\\listoverridecount0\\ls1}}"
                   f"{{\\listoverride\\listid{1001 + n * 2}\\listoverridecount0\\ls2}}}}".encode())
    body = []
    for p in range(12):
        style = p % 14
        body.append(f"\\pard\\plain \\s{style}\\f{4 + p % 2}\\cf{4 + p % 3} Paragraph {p} of document {n}, "
                    f"{{\\cs22\\b text in a character style}} and {{\\f3 code}} and "
                    f"{{\\cf2 red}} words, said plainly and at some length to look like prose.\\par".encode())
        if p % 4 == 3:
            for item in range(3):
                body.append(f"\\pard\\plain \\s20\\ls{1 + item % 2}\\ilvl{item} item {item} of list "
                            f"{1 + item % 2}\\par".encode())
    return (b"{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\\deflangfe2052\r\n" + fonts + b"\r\n"
            + colours + b"\r\n" + stylesheet + b"\r\n" + listtable + b"\r\n" + overrides + b"\r\n"
            + b"\\paperw11906\\paperh16838\\margl1800\\margr1800\r\n" + b"\r\n".join(body) + b"}\r\n")


def run(binary, list_file, output, cwd):
    """Runs one merge under /usr/bin/time -v: (seconds, CPU seconds, peak RSS KiB, exit code)."""
    if os.path.exists(output):
        os.remove(output)
    with open(list_file) as f:
        paths = f.read().split("\n")
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name, binary, "--type", ".rtf",
                               "--output", output, "--"] + paths, cwd=cwd, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        text = report.read()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([0-9.]+)", text).group(1))
              for kind in ("User", "System"))
    return seconds, cpu, rss, done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", default=None, help="an older build to compare the output with")
    parser.add_argument("--count", type=int, default=5000)
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-distinct-", dir=args.dir or os.path.dirname(binary))
    try:
        names = []
        for n in range(args.count):
            name = f"d{n:05d}.rtf"
            with open(os.path.join(folder, name), "wb") as f:
                f.write(document(n))
            names.append(name)
        list_file = os.path.join(folder, "inputs.list")
        with open(list_file, "w") as f:
            f.write("\n".join(names))
        sizes = [os.path.getsize(os.path.join(folder, name)) for name in names]
        output = os.path.join(folder, "merged.rtf")
        seconds, cpu, rss, code = run(binary, list_file, output, folder)
        goal = 64 + max(sizes) / 2**20
        print(f"{args.count} distinct RTF documents, {sum(sizes) / 2**20:.1f} MiB in "
              f"(largest {max(sizes) / 1024:.1f} KiB), "
              f"{os.path.getsize(output) / 2**20 if code == 0 else 0:.1f} MiB out")
        print(f"  plyndra-merge {seconds:7.2f} s  ({cpu:5.2f} s CPU)  peak RSS {rss / 1024:7.1f} MiB"
              f"   (goal: under {goal:.1f} MiB)  {'ok' if code == 0 else f'FAILED (exit {code})'}")
        ok = code == 0
        if args.baseline:
            old_output = os.path.join(folder, "merged-old.rtf")
            seconds, cpu, rss, code = run(os.path.abspath(args.baseline), list_file, old_output, folder)
            same = code == 0 and filecmp.cmp(output, old_output, shallow=False)
            print(f"  baseline      {seconds:7.2f} s  ({cpu:5.2f} s CPU)  peak RSS {rss / 1024:7.1f} MiB"
                  f"   output {'byte-identical' if same else 'DIFFERS'}")
            ok &= same
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

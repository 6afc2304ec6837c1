#!/usr/bin/env python3
"""Runs the rich-text merge of plyndra-merge on hostile RTF inputs and reports
the time and peak memory of each.

Each case is one generated input merged with a small well-formed one; the
memory goal is 64 MiB + the largest well-formed input, and the well-formed
input here is a few bytes, so every case must stay under 64 MiB. Cases:

  nested groups in \\pict      100,000 nested "{" inside a picture's data
  nested groups in \\objdata   the same inside an object's data
  unclosed \\stylesheet        a style sheet that never closes, then SIZE of text
  unclosed \\fonttbl entry     a font name that never ends: SIZE of text
  picture never judged        a picture whose data never shows enough hex
                              digits to tell its format: SIZE of other bytes
  words before the body       SIZE of control words between the header
                              tables, before any text
  groups before the body      SIZE of small unknown \\* groups before any text
  header before the body      a header of SIZE text, held until the input's
                              section is decided
  footer in the body          a footer of SIZE text in the body, held for
                              its left-page copy

Every run must exit 0 and write one output. With --baseline, each case runs
with that build too and both outputs must be byte-identical (a build that
crashes is reported as such). Everything it makes is removed at the end.

Usage: bench_hostile.py --binary build/plyndra-merge [--mb 300] [--dir FOLDER]
                        [--baseline OLD/plyndra-merge] [--only NAME]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

NESTED = 100_000
SMALL = b"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 small well-formed input\\par}\r\n"


def write_stream(path, head, unit, total, tail):
    """Writes head, `unit` repeated up to `total` bytes, then tail."""
    block = unit * max(1, min(1 << 20, total) // len(unit))
    with open(path, "wb") as f:
        f.write(head)
        written = 0
        while written + len(block) <= total:
            f.write(block)
            written += len(block)
        f.write(tail)


def cases(size):
    """(name, head, unit, total, tail) of every case."""
    text = b"text that goes on and on in a group that never ends \r\n"
    nested = (b"{" * NESTED) + b"00" + (b"}" * NESTED)
    return [
        ("nested groups in \\pict", b"{\\rtf1 a{\\pict\\pngblip ", nested, len(nested), b"}b\\par}"),
        ("nested groups in \\objdata", b"{\\rtf1 a{\\object\\objemb{\\*\\objdata ", nested, len(nested),
         b"}}b\\par}"),
        ("unclosed \\stylesheet", b"{\\rtf1{\\stylesheet{\\s0 Normal;}", text, size, b""),
        ("unclosed \\fonttbl entry", b"{\\rtf1{\\fonttbl{\\f0 Arial", text, size, b""),
        ("picture never judged", b"{\\rtf1 a{\\pict\\wmetafile8 ", b"gg-hh-ii-jj-kk-zz\r\n" * 4, size, b"}b\\par}"),
        ("words before the body", b"{\\rtf1{\\fonttbl{\\f0 Arial;}}", b"\\widowctrl\\b0\\i0\r\n", size,
         b"\\f0 text\\par}"),
        ("groups before the body", b"{\\rtf1{\\fonttbl{\\f0 Arial;}}", b"{\\*\\unknown x}", size,
         b"\\f0 text\\par}"),
        ("header before the body", b"{\\rtf1{\\header ", text, size, b"\\par}b\\par}"),
        ("footer in the body", b"{\\rtf1 a{\\footer ", text, size, b"\\par}b\\par}"),
    ]


def run(binary, inputs, output, cwd):
    """Runs one merge under /usr/bin/time -v: (seconds, peak RSS KiB, exit code, stderr)."""
    if os.path.exists(output):
        os.remove(output)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name, binary, "--type", ".rtf",
                               "--output", output, "--"] + inputs,
                              cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        text = report.read()
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
    rss = int(found.group(1)) if found else 0
    signal = re.search(r"Command terminated by signal (\d+)", text)
    code = -int(signal.group(1)) if signal else done.returncode
    return seconds, rss, code, done.stderr.decode(errors="replace").strip()


def digest(path):
    if not os.path.exists(path):
        return None
    import hashlib
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--baseline", default=None, help="an older build to compare outputs with")
    parser.add_argument("--mb", type=int, default=300, help="size of the big hostile inputs in MB")
    parser.add_argument("--dir", default=None, help="where to put the files (default: beside the binary)")
    parser.add_argument("--only", default=None, help="run the cases whose name contains this")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    folder = tempfile.mkdtemp(prefix="plyndra-hostile-", dir=args.dir or os.path.dirname(binary))
    all_ok = True
    try:
        small = os.path.join(folder, "small.rtf")
        with open(small, "wb") as f:
            f.write(SMALL)
        goal = 64 + len(SMALL) / 2**20
        print(f"hostile RTF inputs (goal: peak RSS under {goal:.1f} MiB each)")
        for name, head, unit, total, tail in cases(args.mb * 1000 * 1000):
            if args.only and args.only not in name:
                continue
            hostile = os.path.join(folder, "hostile.rtf")
            write_stream(hostile, head, unit, total, tail)
            size = os.path.getsize(hostile)
            output = os.path.join(folder, "merged.rtf")
            seconds, rss, code, err = run(binary, [small, hostile, small], output, folder)
            ok = code == 0 and os.path.exists(output)
            line = (f"  {name:28s} {size / 1e6:8.1f} MB  {seconds:7.2f} s  peak RSS {rss / 1024:7.1f} MiB"
                    f"  {'ok' if ok else f'FAILED (exit {code}) {err}'}")
            if args.baseline:
                new = digest(output)
                old_output = os.path.join(folder, "merged-old.rtf")
                old_seconds, old_rss, old_code, _ = run(os.path.abspath(args.baseline),
                                                        [small, hostile, small], old_output, folder)
                same = old_code == 0 and digest(old_output) == new
                line += (f"\n  {'':28s} baseline: {old_seconds:7.2f} s  peak RSS {old_rss / 1024:7.1f} MiB"
                         f"  exit {old_code}, output {'identical' if same else 'differs'}")
                if os.path.exists(old_output):
                    os.remove(old_output)
            print(line, flush=True)
            all_ok &= ok
            os.remove(hostile)
            if os.path.exists(output):
                os.remove(output)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())

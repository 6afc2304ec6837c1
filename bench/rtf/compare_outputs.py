#!/usr/bin/env python3
"""Merges the RTF corpus with two builds of plyndra-merge and compares the outputs byte for byte.

Run it before and after every change of the RTF engine that is not meant to
change its output, with a binary built before the change as --old:

    bench/rtf/compare_outputs.py --old /path/to/plyndra-merge-before \\
        --new build/plyndra-merge --corpus ../shared/corpus/rtf

Cases (all with --type .rtf):
  alone/F            every file F of the corpus on its own (listed with a
                     missing file, which is skipped: a merge takes two files)
  between/F/...      F between an RTF fixture and a plain-text file, in both
                     orders, with --name-lines --separator off and on (the text
                     ends without a line break, so the piece after it goes on
                     in its paragraph)
  all/...            every corpus file in order, three rounds (a file merged
                     again shares its tables; the output passes the size above
                     which the header is inserted rather than copied), with
                     the options off and on

Each binary runs from a folder of its own (so no Config.ini beside it) with
LC_ALL=C.UTF-8 and an empty home, so both read unmarked text alike. Exit
codes, standard output and standard error must match too. Prints a summary;
exits 1 when any case differs (naming the cases), 2 when it cannot run.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# An RTF input with something of every table: two fonts (one GB2312, the
# default by \deff1), colours, styles (a "Normal" among them), a list and its
# override, GBK text as \'hh, \uN with fallback, and a picture whose data is of
# no format readers know.
RTF_FIXTURE = (
    b"{\\rtf1\\ansi\\ansicpg936\\deff1\\uc1"
    b"{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fnil\\fcharset134 SimSun;}}\r\n"
    b"{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
    b"{\\stylesheet{\\s0\\f1\\fs24 Normal;}{\\s1\\sbasedon0\\snext0\\b\\fs32 heading 1;}"
    b"{\\*\\cs10\\additive Default Paragraph Font;}}\r\n"
    b"{\\*\\listtable{\\list\\listtemplateid100{\\listlevel\\levelnfc0\\levelstartat1"
    b"{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid7}}\r\n"
    b"{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}\r\n"
    b"\\paperw11906\\paperh16838\\margl1800\\margr1800\r\n"
    b"\\pard\\s1\\f0\\cf1 Fixture heading\\par\r\n"
    b"\\pard\\plain\\s0 \\'d6\\'d0\\'ce\\'c4 and \\u8364? euro, {\\b\\cf2 bold blue}\\par\r\n"
    b"\\pard\\ls1\\ilvl0 list item {\\f0 in Times}\\par\r\n"
    b"{\\pict\\pngblip\\picw10\\pich10 00112233445566778899aabbccddeeff}\\par\r\n"
    b"}\r\n"
)

# A plain-text input: CR LF, a lone CR and LF as breaks, characters RTF
# escapes, a tab, CJK and a character beyond the BMP; no break at the end.
TEXT_FIXTURE = (
    "plain text {braces} and \\backslash\r\n"
    "second line\rthird line\n"
    "tab\there, 中文字符, emoji \U0001F600\r\n"
    "\r\n"
    "last line without a break"
).encode("utf-8")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", required=True, help="the plyndra-merge built before the change")
    parser.add_argument("--new", required=True, help="the plyndra-merge built after it")
    parser.add_argument("--corpus", required=True, help="the RTF corpus folder")
    parser.add_argument("--dir", default=None, help="where to make the working folder (default: the system's)")
    parser.add_argument("--keep", action="store_true", help="keep the working folder (to look at a difference)")
    return parser.parse_args()


def cases(corpus_files, rtf_fixture, text_fixture, missing):
    """(name, flags, inputs) of every case."""
    both_flags = [("plain", []), ("options", ["--name-lines", "--separator"])]
    result = []
    for path in corpus_files:
        name = os.path.basename(path)
        result.append((f"alone/{name}", [], [path, missing]))
    for path in corpus_files:
        name = os.path.basename(path)
        for label, flags in both_flags:
            result.append((f"between/{name}/rtf-file-text/{label}", flags,
                           [rtf_fixture, path, text_fixture]))
            result.append((f"between/{name}/text-file-rtf/{label}", flags,
                           [text_fixture, path, rtf_fixture]))
    for label, flags in both_flags:
        result.append((f"all/three-rounds/{label}", flags, corpus_files * 3))
    return result


def run(binary, environment, flags, inputs, output):
    if os.path.exists(output):
        os.remove(output)
    done = subprocess.run([binary, "--type", ".rtf"] + flags + ["--output", output, "--"] + inputs,
                          env=environment, capture_output=True)
    content = None
    if os.path.exists(output):
        with open(output, "rb") as f:
            content = f.read()
    return done.returncode, done.stdout, done.stderr, content


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe(old, new):
    """Why two results of a case differ."""
    names = ("exit code", "standard output", "standard error")
    for label, a, b in zip(names, old[:3], new[:3]):
        if a != b:
            return f"{label}: {a!r} against {b!r}"
    a, b = old[3], new[3]
    if (a is None) != (b is None):
        return "output written by one binary only"
    at = first_difference(a, b)
    return (f"outputs differ at byte {at} ({len(a)} against {len(b)} bytes): "
            f"{a[max(0, at - 40):at + 40]!r} against {b[max(0, at - 40):at + 40]!r}")


def main():
    args = parse_arguments()
    if not os.path.isdir(args.corpus):
        print(f"compare_outputs: no corpus folder {args.corpus}", file=sys.stderr)
        return 2
    corpus_files = sorted(os.path.abspath(os.path.join(args.corpus, f)) for f in os.listdir(args.corpus)
                          if os.path.isfile(os.path.join(args.corpus, f)))
    if not corpus_files:
        print(f"compare_outputs: {args.corpus} holds no files", file=sys.stderr)
        return 2

    work = tempfile.mkdtemp(prefix="plyndra-compare-rtf-", dir=args.dir)
    try:
        home = os.path.join(work, "home")
        os.makedirs(home, exist_ok=True)
        environment = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", HOME=home,
                           XDG_CONFIG_HOME=os.path.join(home, ".config"))
        binaries = {}
        for side, source in (("old", args.old), ("new", args.new)):
            if not os.access(source, os.X_OK):
                print(f"compare_outputs: {source} is not an executable", file=sys.stderr)
                return 2
            folder = os.path.join(work, side)
            os.makedirs(folder, exist_ok=True)
            binaries[side] = shutil.copy(source, os.path.join(folder, "plyndra-merge"))
        rtf_fixture = os.path.join(work, "fixture.rtf")
        text_fixture = os.path.join(work, "fixture.txt")
        with open(rtf_fixture, "wb") as f:
            f.write(RTF_FIXTURE)
        with open(text_fixture, "wb") as f:
            f.write(TEXT_FIXTURE)

        all_cases = cases(corpus_files, rtf_fixture, text_fixture, os.path.join(work, "missing.rtf"))
        differing = []
        failing_alike = []
        for name, flags, inputs in all_cases:
            results = {}
            for side, binary in binaries.items():
                results[side] = run(binary, environment, flags, inputs,
                                    os.path.join(work, side, "merged.rtf"))
            if results["old"] != results["new"]:
                differing.append((name, describe(results["old"], results["new"])))
            elif results["old"][0] != 0:
                failing_alike.append(name)

        print(f"compare_outputs: {len(all_cases)} cases over {len(corpus_files)} corpus files")
        if failing_alike:
            # Alike, but they compare no output: worth a look.
            print(f"  {len(failing_alike)} cases fail alike with both binaries: {', '.join(failing_alike)}")
        if differing:
            print(f"  {len(differing)} cases DIFFER:")
            for name, why in differing:
                print(f"    {name}: {why}")
            return 1
        print("  all outputs byte-identical")
        return 0
    finally:
        if args.keep:
            print(f"  working folder kept: {work} (the last case's outputs in old/ and new/)")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

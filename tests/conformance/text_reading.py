#!/usr/bin/env python3
"""The text of RTF inputs in a .txt merge, judged by an independent reader.

For every corpus file F, plyndra-merge writes a .txt merge of F and an empty
text file (no name or separator lines), so the output holds F's text alone;
soffice converts F to plain text ("Text (encoded)", UTF-8), a hundred files
per process. Both texts are compared with whitespace normalised: every run of
white space (line ends, tabs, spaces, no-break spaces) counts as one space,
and none at either end. So a table that the merge writes as a line per row
with tabs between its cells and LibreOffice as a line per cell reads the same;
the characters, their order and where words part must match.

Differences that are the reader's (a field it computes anew, a mark it
numbers otherwise) are listed with their causes in text_known_failures.txt
(file <TAB> text <TAB> reason); corpus files LibreOffice cannot read alone are
listed there with check "unreadable". The run fails on a difference not
listed, on an entry that no longer holds and on an unreadable file not listed.
Exit status: 0 when the run and the list agree, 1 otherwise, 77 when soffice
or the corpus is missing (1 under CI, see prerequisite.py).
"""

import argparse
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import prerequisite  # noqa: E402
from conformance import BATCH, UNREADABLE, _show, read_known  # noqa: E402

HERE = Path(__file__).resolve().parent
CHECK = "text"


def normalised(text):
    """`text` with every run of white space one space, none at the ends."""
    return re.sub(r"\s+", " ", text).strip()


def first_difference(expected, actual):
    """Where two normalised texts part, with some context from both."""
    at = next((i for i, (x, y) in enumerate(zip(expected, actual)) if x != y),
              min(len(expected), len(actual)))
    return "character %d: LibreOffice reads %s, the merge writes %s" % (
        at + 1, _show(expected[max(0, at - 30):at + 40]), _show(actual[max(0, at - 30):at + 40]))


def merge_text(merge_tool, source, empty, output):
    """The merge's text of `source` alone, or an error text starting "!"."""
    cmd = [str(merge_tool), "--type", ".txt", "--output", str(output), "--", str(source), str(empty)]
    try:
        done = subprocess.run(cmd, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return "!plyndra-merge did not finish within 300 s"
    if done.returncode != 0:
        return "!plyndra-merge exit %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace")[:300])
    data = output.read_bytes()
    if not data.startswith(b"\xef\xbb\xbf"):
        return "!the output is not UTF-8 with its mark (run under a UTF-8 locale)"
    return data[3:].decode("utf-8")


def convert_to_text(soffice, files, outdir, profile):
    """soffice's plain-text reading of each file, a batch per process; a file
    that gave nothing gets a second try alone."""
    def run(batch):
        cmd = [soffice, "-env:UserInstallation=" + profile.as_uri(), "--headless", "--norestore",
               "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(outdir)] + [str(f) for f in batch]
        try:
            subprocess.run(cmd, capture_output=True, timeout=60 + 5 * len(batch), start_new_session=True)
        except subprocess.TimeoutExpired:
            print("soffice still running after %d s; stopped" % (60 + 5 * len(batch)))
        return [f for f in batch if not (outdir / (f.stem + ".txt")).exists()]

    missing = []
    for start in range(0, len(files), BATCH):
        missing += run(files[start:start + BATCH])
    for f in missing:
        run([f])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--merge", required=True, help="path of plyndra-merge")
    parser.add_argument("--corpus", required=True, help="folder of the corpus .rtf files")
    parser.add_argument("--work", required=True, help="scratch folder (emptied first)")
    parser.add_argument("--known", default=str(HERE / "text_known_failures.txt"))
    parser.add_argument("--soffice", default=shutil.which("soffice"))
    parser.add_argument("--only", nargs="*", help="corpus file names (without .rtf) to run")
    args = parser.parse_args(argv)

    started = time.monotonic()
    corpus = sorted(Path(args.corpus).glob("*.rtf"))
    if args.only:
        corpus = [f for f in corpus if f.stem in args.only]
    if not corpus:
        return prerequisite.missing("no corpus files in %s" % args.corpus)
    if not args.soffice:
        return prerequisite.missing("soffice not found")
    known = read_known(args.known)

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("merged", "reader"):
        (work / sub).mkdir(parents=True)
    empty = work / "empty.txt"
    empty.write_bytes(b"")

    convert_to_text(args.soffice, corpus, work / "reader", work / "lo-profile")

    width = max(len(f.stem) for f in corpus)
    unexpected, disagreements, details = [], [], []
    counts = {"pass": 0, "known": 0, "FAIL": 0, "skip": 0}
    for f in corpus:
        entry = known.get((f.stem, CHECK))
        reading = work / "reader" / (f.stem + ".txt")
        merged = merge_text(args.merge, f, empty, work / "merged" / (f.stem + ".txt"))
        if not reading.exists():
            status = "skip"
            if (f.stem, UNREADABLE) not in known:
                disagreements.append("%s: LibreOffice cannot read it alone; list it in the known failures "
                                     "(%s<TAB>%s<TAB>why)" % (f.stem, f.stem, UNREADABLE))
            if merged.startswith("!"):
                unexpected.append(f.stem)
                details.append("FAILURE: %s\n    %s" % (f.stem, merged[1:]))
        else:
            if (f.stem, UNREADABLE) in known:
                disagreements.append("remove %s<TAB>%s from the known failures: LibreOffice reads it now"
                                     % (f.stem, UNREADABLE))
            expected = normalised(reading.read_bytes().decode("utf-8-sig", "replace"))
            problem = merged[1:] if merged.startswith("!") else (
                None if normalised(merged) == expected else first_difference(expected, normalised(merged)))
            if problem is None:
                status = "pass"
                if entry:
                    disagreements.append("remove %s<TAB>%s from the known failures: the texts match now"
                                         % (f.stem, CHECK))
            elif entry:
                status = "known"
                details.append("known failure (%s): %s\n    %s" % (entry, f.stem, problem))
            else:
                status = "FAIL"
                unexpected.append(f.stem)
                details.append("FAILURE: %s\n    %s" % (f.stem, problem))
        counts[status] += 1
        print("%s  %s" % (f.stem.ljust(width), status))

    names = {f.stem for f in corpus}
    if not args.only:
        for name, check in sorted(known):
            if name not in names:
                disagreements.append("remove %s<TAB>%s from the known failures: no such corpus file"
                                     % (name, check))
    print()
    print("files: %d pass, %d known failures, %d unexpected failures, %d unreadable alone" % (
        counts["pass"], counts["known"], counts["FAIL"], counts["skip"]))
    for line in details:
        print(line)
    print("time: %.1f s" % (time.monotonic() - started))
    for line in disagreements:
        print("KNOWN FAILURES OUT OF DATE: " + line)
    if unexpected:
        print("%d unexpected failure(s)" % len(unexpected))
    return 1 if unexpected or disagreements else 0


if __name__ == "__main__":
    sys.exit(main())

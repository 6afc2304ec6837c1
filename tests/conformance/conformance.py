#!/usr/bin/env python3
"""RTF fidelity of plyndra-merge, judged by an independent reader (LibreOffice).

For every corpus file F, plyndra-merge joins A (an RTF fixture with its own
fonts, colours, styles, list and table), F and B (a plain-text file with
Chinese and English lines), once with the name lines and separator lines on
and once with both off. soffice converts every merged output and every RTF
input alone to flat ODF, a hundred files per process (B's text is taken from
its bytes, as the merge reads it), and three checks compare them:

  1. text: the merged document opens and its paragraphs are the inputs'
     paragraphs read alone, in order, with the name and separator lines where
     the append rule puts them;
  2. format: each character of F's part has the font family, size, bold,
     italic, underline and colour it has in F read alone;
  3. objects: the merged document holds the pictures, tables, list items,
     notes and hyperlinks of its inputs, and F's header and footer lines.

A corpus file that LibreOffice cannot read alone is not judged; such files
are listed in known_failures.txt (check "unreadable"). Failures listed there
(file, check, reason) are reported but do not fail the run. An entry that no
longer holds (the check passes, the file reads alone, no such corpus file)
fails it, and so does an unreadable file that is not listed. Exit status: 0
when the run and the list agree, 1 otherwise, 77 when soffice or the corpus
is missing (1 under CI, see prerequisite.py).
"""

import argparse
import collections
import concurrent.futures
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fodt  # noqa: E402
import pages  # noqa: E402
import prerequisite  # noqa: E402

HERE = Path(__file__).resolve().parent
FIXTURE_RTF = HERE / "data" / "alpha_fixture.rtf"
FIXTURE_TEXT = HERE / "data" / "mixed_lines.txt"
# Files of the project's own judged like corpus files: documents with page
# setups, headers and footers (also merged one after another for the page
# checks) and files of writers the corpus lacks.
PAGE_FIXTURES = HERE / "data" / "pages"
WRITER_FIXTURES = HERE / "data" / "writers"
# The page fixtures in the order of the page merges (and reversed), with a
# plain-text file after the second.
PAGE_ORDER = ("a4_portrait_text", "landscape_table", None, "wide_margins", "letter_header_footer",
              "title_page", "facing_pages", "several_sections", "headers_only")
PAGE_NOTES = b"Notes kept between the reports.\r\nA second line of notes.\r\n"
READING_CHECKS = ("text", "format", "objects")
PAGE_CHECKS = ("paper", "headers")
CHECKS = READING_CHECKS + PAGE_CHECKS
# The check of a known_failures.txt entry for a file LibreOffice cannot read
# alone, which therefore goes unjudged.
UNREADABLE = "unreadable"
MODES = (("on", ["--name-lines", "--separator"]), ("off", []))
BREAK = None  # a paragraph break in an expected character stream


# --------------------------------------------------------------------------
# What the merged document should hold


@dataclass
class Content:
    """One input as the merge sees it: paragraphs, and whether its text ends
    with a paragraph break (then what follows starts a new paragraph);
    starts_section: the merge put a section break before it (and its name
    line), which ends the paragraph the document ends in."""
    origin: str
    paragraphs: list  # of str
    ends_with_break: bool
    starts_section: bool = False


def header_line(file_name):
    """The name line: ASCII lower-case, then the first ".txt" and the first
    ".rtf" removed."""
    lowered = "".join(c.lower() if "A" <= c <= "Z" else c for c in file_name)
    return lowered.replace(".txt", "", 1).replace(".rtf", "", 1)


def content_from_reading(origin, alone, probe):
    """The Content of an RTF input from LibreOffice's reading of it alone and
    of the probe (the same file with " X" added at the end of its text).

    LibreOffice drops the final empty paragraph, so "a\\par}" and "a}" read
    the same; the probe tells them apart: after a break the X stands in a
    paragraph of its own."""
    paragraphs = alone.texts
    grew = probe is not None and len(probe.main) == len(alone.main) + 1
    if grew:
        return Content(origin, paragraphs, True)
    if alone.main and alone.main[-1].after_table and paragraphs[-1] == "":
        # LibreOffice always puts a paragraph after a table that ends the
        # document; text added after the table replaces it or is dropped.
        return Content(origin, paragraphs[:-1], True)
    if paragraphs == [""]:
        return Content(origin, [], False)
    return Content(origin, paragraphs, False)


def content_from_plain_text(origin, data):
    """A plain-text input: byte-order mark decides UTF-8/UTF-16; CR LF, CR and
    LF each end a paragraph."""
    if data.startswith(b"\xef\xbb\xbf"):
        text = data[3:].decode("utf-8")
    elif data.startswith(b"\xff\xfe"):
        text = data[2:].decode("utf-16-le")
    elif data.startswith(b"\xfe\xff"):
        text = data[2:].decode("utf-16-be")
    else:
        raise ValueError("the plain-text fixture must carry a byte-order mark")
    if not text:
        return Content(origin, [], False)
    lines = re.split(r"\r\n|\r|\n", text)
    ends = text.endswith(("\r", "\n"))
    if ends:
        lines.pop()
    return Content(origin, lines, ends)


def expected_paragraphs(pieces, name_lines, separator):
    """The merged document's paragraphs for pieces [(file name, Content)].

    Each paragraph is a list of (character, origin, (paragraph, index)) with
    origin None for name and separator lines. A line is appended as "line,
    break" when the document is empty or ends with a break, otherwise as
    "break, line"; content is appended as it is."""
    stream = []

    def ends_with_break():
        return not stream or stream[-1] is BREAK

    def append_line(text):
        chars = [(c, None, None) for c in text]
        if ends_with_break():
            stream.extend(chars + [BREAK])
        else:
            stream.extend([BREAK] + chars)

    for name, content in pieces:
        if content.starts_section and not name_lines and not ends_with_break():
            # Without a name line the section break ends the last paragraph
            # itself; with one it stands where the line's break would.
            stream.append(BREAK)
        if name_lines:
            append_line(header_line(name))
        for i, para in enumerate(content.paragraphs):
            if i:
                stream.append(BREAK)
            stream.extend((c, content.origin, (i, j)) for j, c in enumerate(para))
        if content.ends_with_break:
            stream.append(BREAK)
        if separator:
            append_line("  ")

    paragraphs = [[]]
    for item in stream:
        if item is BREAK:
            paragraphs.append([])
        else:
            paragraphs[-1].append(item)
    if stream and stream[-1] is BREAK:
        paragraphs.pop()
    return paragraphs


# --------------------------------------------------------------------------
# The three checks


def _show(text, limit=60):
    return repr(text if len(text) <= limit else text[:limit] + "...")


# LibreOffice 7.4 reads \'hh under a font of \fcharset1 (the system's
# default character set) as U+FFFD: it knows no code page for it. Where the
# reading alone has U+FFFD, any one character stands in the merged reading.
UNDECODED = "\ufffd"


def same_text(expected, actual):
    return expected == actual or (len(expected) == len(actual) and UNDECODED in expected and all(
        e == a or e == UNDECODED for e, a in zip(expected, actual)))


def check_text(expected, actual, expected_side, actual_side):
    """None when the paragraph texts match, else where they part."""
    for label, exp, act in (("paragraph", expected, actual), ("note/comment/frame paragraph",
                                                               expected_side, actual_side)):
        exp_texts = ["".join(c for c, _, _ in p) for p in exp]
        act = [p.text for p in act]
        if len(exp_texts) == len(act) and all(same_text(e, a) for e, a in zip(exp_texts, act)):
            continue
        for i, (e, a) in enumerate(zip(exp_texts, act)):
            if not same_text(e, a):
                origins = {o for _, o, _ in exp[i] if o} or {"name/separator line"}
                at = next((k for k, (x, y) in enumerate(zip(e, a)) if x != y and x != UNDECODED),
                          min(len(e), len(a)))
                return "%s %d (from %s), character %d: expected %s, read %s" % (
                    label, i + 1, "/".join(sorted(origins)), at + 1,
                    _show(e[max(0, at - 20):at + 40]), _show(a[max(0, at - 20):at + 40]))
        return "%d %ss expected, %d read" % (len(exp_texts), label, len(act))
    return None


def _pairs(expected, actual):
    """Pairs (expected item, actual (char, Format)) of characters that line up,
    by paragraphs first, then by characters inside paragraphs that differ."""
    exp_texts = ["".join(c for c, _, _ in p) for p in expected]
    act_texts = [p.text for p in actual]
    matcher = difflib.SequenceMatcher(None, exp_texts, act_texts, autojunk=False)
    for op, i1, i2, j1, j2 in matcher.get_opcodes():
        if op == "equal":
            for k in range(i2 - i1):
                yield from zip(expected[i1 + k], actual[j1 + k].chars)
        elif op == "replace":
            exp_chars = [c for p in expected[i1:i2] for c in p + [("\n", None, None)]]
            act_chars = [c for p in actual[j1:j2] for c in p.chars + [("\n", None)]]
            if len(exp_chars) * len(act_chars) > 4e8:
                continue
            inner = difflib.SequenceMatcher(None, [c for c, _, _ in exp_chars],
                                            [c for c, _ in act_chars], autojunk=False)
            for a, b, size in inner.get_matching_blocks():
                yield from zip(exp_chars[a:a + size], act_chars[b:b + size])


def check_format(origin, alone, expected, actual, expected_side, actual_side, reader_fonts=None):
    """None when every character of `origin` that can be found in the merged
    reading has its format from the reading alone, else the first difference.

    reader_fonts maps a script class to the family the reader uses when a
    document names no font for it; a character that has that family alone
    never had a family of its own, so its family is not compared."""
    reader_fonts = reader_fonts or {}
    total = sum(1 for p in expected + expected_side for _, o, _ in p if o == origin)
    compared = 0
    first = None
    mismatches = 0
    for exp, act, source, label in ((expected, actual, alone.main, "paragraph"),
                                    (expected_side, actual_side, alone.side, "note/comment/frame paragraph")):
        for (ch, o, where), (_, fmt) in _pairs(exp, act):
            if o != origin:
                continue
            compared += 1
            if ch == fodt.OBJECT_CHAR:
                # A picture or shape anchor: no glyph shows its font.
                continue
            want = source[where[0]].chars[where[1]][1]
            differences = [d for d in want.differences(fmt)
                           if not (d[0] == "family" and reader_fonts.get(fodt.script_of(ch)) == d[1])]
            if differences:
                mismatches += 1
                if first is None:
                    para = "".join(c for c, _ in source[where[0]].chars)
                    first = "%r at %s %d char %d (%s): %s" % (
                        ch, label, where[0] + 1, where[1] + 1, _show(para, 40),
                        "; ".join("%s %r read as %r" % d for d in differences))
    if first:
        return "%d of %d characters differ; first: %s" % (mismatches, compared, first)
    if total and compared * 2 < total:
        return "only %d of %d characters could be lined up with the merged reading" % (compared, total)
    return None


def check_objects(inputs, merged, part):
    """None when the merged reading holds exactly the pictures, tables, list
    items, notes and hyperlinks of the inputs read alone, and every header and
    footer line of `part` (one of the inputs), else what is missing."""
    problems = []
    for label, attr in (("pictures", "pictures"), ("tables", "tables"), ("list items", "list_items"),
                        ("notes", "notes")):
        want = sum(getattr(d, attr) for d in inputs)
        got = getattr(merged, attr)
        if want != got:
            problems.append("%s: %d read, %d expected (%s)" % (
                label, got, want, " + ".join(str(getattr(d, attr)) for d in inputs)))
    want = collections.Counter(link for d in inputs for link in d.links)
    got = collections.Counter(merged.links)
    if want != got:
        problems.append("hyperlinks: lost %s, gained %s" % (
            sorted((want - got).elements())[:3], sorted((got - want).elements())[:3]))
    lost = sorted(part.page_lines - merged.page_lines)
    if lost:
        problems.append("header/footer lines lost: %s" % ", ".join(_show(line, 50) for line in lost[:3]))
    return "; ".join(problems) or None


# --------------------------------------------------------------------------
# Running plyndra-merge and LibreOffice


def _braces_and_words(data):
    """(offset, token) for every brace (b"{", b"}") and the name of every
    control word of RTF bytes; \\binN payloads and escaped characters are
    passed over."""
    i = 0
    n = len(data)
    while i < n:
        b = data[i]
        if b == 0x5C:  # backslash
            m = re.match(rb"\\([a-zA-Z]{1,32})(-?\d+)? ?", data[i:i + 48])
            if not m:
                i += 2
                continue
            yield i, m.group(1)
            i += m.end()
            if m.group(1) == b"bin" and m.group(2):
                i += max(0, int(m.group(2)))
            continue
        if b in (0x7B, 0x7D):
            yield i, data[i:i + 1]
        i += 1


def root_end(data):
    """Offset of the brace that closes the document's outermost group, or the
    end of the data when it never closes."""
    depth = 0
    for i, token in _braces_and_words(data):
        if token == b"{":
            depth += 1
        elif token == b"}":
            depth -= 1
            if depth == 0:
                return i
    return len(data)


def top_level_section_breaks(data):
    """How many \\sect words stand right in the document (not in a group):
    the section breaks the merge wrote."""
    depth = 0
    count = 0
    for _, token in _braces_and_words(data):
        if token == b"{":
            depth += 1
        elif token == b"}":
            depth -= 1
        elif token == b"sect" and depth == 1:
            count += 1
    return count


def write_probe(source, target):
    data = source.read_bytes()
    end = root_end(data)
    target.write_bytes(data[:end] + b" X" + data[end:])


def run_merge(merge_tool, options, files, output):
    cmd = [str(merge_tool)] + options + ["--type", ".rtf", "--output", str(output), "--"] + [str(f) for f in files]
    try:
        done = subprocess.run(cmd, capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return "plyndra-merge did not finish within 300 s"
    if done.returncode != 0:
        return "plyndra-merge exit %d: %s" % (done.returncode, done.stderr.decode("utf-8", "replace").strip()[:300])
    if not output.exists():
        return "plyndra-merge wrote no file"
    return None


def _soffice(soffice, files, outdir, profile, target="fodt"):
    # A batch takes seconds; a reader that hangs on one file must not eat the
    # test's whole time. soffice runs in a session of its own so that the
    # office process behind the launcher stops with it.
    timeout = 60 + 5 * len(files)
    cmd = [soffice, "-env:UserInstallation=" + profile.as_uri(), "--headless", "--norestore",
           "--convert-to", target, "--outdir", str(outdir)] + [str(f) for f in files]
    process = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        _, err = process.communicate(timeout=timeout)
        if process.returncode != 0:
            print("soffice exit %d: %s" % (process.returncode, err.decode("utf-8", "replace").strip()[-300:]))
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        print("soffice still running after %d s; stopped" % timeout)
    return [f for f in files if not (outdir / (f.stem + "." + target)).exists()]


# soffice 7.4 quietly stops taking files after a couple of hundred in one call,
# so files go in batches of this many.
BATCH = 100


def convert_all(soffice, files, outdir, profile, target="fodt"):
    """Converts files to .fodt (or `target`) in outdir, a batch per soffice
    process. A file without output (refused, or lost to a crash of the
    process) gets a second try in a process of its own. Returns the files
    that stay unconverted."""
    missing = []
    for start in range(0, len(files), BATCH):
        missing += _soffice(soffice, files[start:start + BATCH], outdir, profile, target)
    return [f for f in missing if _soffice(soffice, [f], outdir, profile, target)]


# --------------------------------------------------------------------------
# The run


@dataclass
class Result:
    name: str
    skipped: str = ""
    problems: dict = field(default_factory=dict)  # check -> [detail]
    checks: tuple = READING_CHECKS  # the checks that apply to the file

    def status(self, check):
        if check not in self.checks:
            return "-"
        if self.skipped:
            return "skip"
        return "FAIL" if self.problems.get(check) else "pass"

    def fail(self, check, detail):
        self.problems.setdefault(check, []).append(detail)


def read_known(path):
    known = {}
    if path and Path(path).exists():
        for line in Path(path).read_text(encoding="utf-8").splitlines():
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) < 3 or parts[1].strip() not in CHECKS + (UNREADABLE,):
                raise SystemExit("known failures: bad line %r (file<TAB>check<TAB>reason)" % line)
            known[(parts[0].strip(), parts[1].strip())] = parts[2].strip()
    return known


# A document that names no font: its reading shows the reader's own choices.
READER_DEFAULT = "reader_default"
READER_DEFAULT_RTF = b"{\\rtf1 x\\u20013?}"


def reader_fonts(docs):
    doc = docs.get(READER_DEFAULT)
    fonts = {}
    if doc is not None:
        for ch, fmt in (c for p in doc.main for c in p.chars):
            fonts[fodt.script_of(ch)] = fmt.family
    return fonts


def judge(result, f_name, docs, merged_docs, merge_errors, text_b, section_breaks=frozenset()):
    """Runs the three checks of one corpus file over both merge modes;
    section_breaks: the (file, mode) merges with a section break before F."""
    a_alone, a_probe = docs[FIXTURE_RTF.stem], docs.get(FIXTURE_RTF.stem + "__probe")
    f_alone, f_probe = docs[f_name], docs.get(f_name + "__probe")
    content_a = content_from_reading("A", a_alone, a_probe)
    content_f = content_from_reading("F", f_alone, f_probe)
    pieces = [(FIXTURE_RTF.name, content_a), (f_name + ".rtf", content_f), (FIXTURE_TEXT.name, text_b)]
    # Comments, notes and text boxes keep their order; B has none.
    side_expected = [[(c, "A", (i, j)) for j, c in enumerate(p.text)] for i, p in enumerate(a_alone.side)]
    side_expected += [[(c, "F", (i, j)) for j, c in enumerate(p.text)] for i, p in enumerate(f_alone.side)]
    for mode, options in MODES:
        tag = "[%s] " % ("options on" if options else "options off")
        error = merge_errors.get((f_name, mode))
        merged = merged_docs.get((f_name, mode))
        if error or merged is None:
            detail = error or "LibreOffice cannot open the merged file"
            for check in READING_CHECKS:
                result.fail(check, tag + detail)
            continue
        # A is the first RTF input and B plain text: a section break the
        # merge wrote stands before F.
        content_f.starts_section = (f_name, mode) in section_breaks
        expected = expected_paragraphs(pieces, bool(options), bool(options))
        problem = check_text(expected, merged.main, side_expected, merged.side)
        if problem:
            result.fail("text", tag + problem)
        problem = check_format("F", f_alone, expected, merged.main, side_expected, merged.side,
                               reader_fonts(docs))
        if problem:
            result.fail("format", tag + problem)
        problem = check_objects([a_alone, f_alone], merged, f_alone)
        if problem:
            result.fail("objects", tag + problem)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--merge", required=True, help="path of plyndra-merge")
    parser.add_argument("--corpus", required=True, help="folder of the corpus .rtf files")
    parser.add_argument("--work", required=True, help="scratch folder (emptied first)")
    parser.add_argument("--known", default=str(HERE / "known_failures.txt"))
    parser.add_argument("--soffice", default=shutil.which("soffice"))
    parser.add_argument("--only", nargs="*", help="corpus file names (without .rtf) to run")
    args = parser.parse_args(argv)

    started = time.monotonic()
    corpus = sorted(Path(args.corpus).glob("*.rtf"))
    if not corpus:
        return prerequisite.missing("no corpus files in %s" % args.corpus)
    if not args.soffice:
        return prerequisite.missing("soffice not found")
    missing_tool = next((tool for tool in ("pdfinfo", "pdftotext") if not shutil.which(tool)), None)
    if missing_tool:
        return prerequisite.missing("%s (poppler-utils) not found" % missing_tool)
    page_fixtures = sorted(PAGE_FIXTURES.glob("*.rtf"))
    corpus = sorted(corpus + page_fixtures + sorted(WRITER_FIXTURES.glob("*.rtf")), key=lambda f: f.stem)
    if args.only:
        corpus = [f for f in corpus if f.stem in args.only]
        page_fixtures = [f for f in page_fixtures if f.stem in args.only]
    known = read_known(args.known)

    work = Path(args.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    for sub in ("probe", "merged", "fodt", "pages", "pdf"):
        (work / sub).mkdir(parents=True)

    rtf_inputs = [FIXTURE_RTF] + corpus
    probes = [work / "probe" / (READER_DEFAULT + ".rtf")]
    probes[0].write_bytes(READER_DEFAULT_RTF)
    for source in rtf_inputs:
        target = work / "probe" / (source.stem + "__probe.rtf")
        write_probe(source, target)
        probes.append(target)

    merge_errors = {}
    section_breaks = set()
    jobs = {}
    page_merges = page_merge_plan(page_fixtures, work / "pages")
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for f in corpus:
            for mode, options in MODES:
                output = work / "merged" / ("%s__%s.rtf" % (f.stem, mode))
                jobs[pool.submit(run_merge, args.merge, options, [FIXTURE_RTF, f, FIXTURE_TEXT], output)] = (
                    f.stem, mode, output)
        page_jobs = {pool.submit(run_merge, args.merge, options, files, output): output
                     for output, options, files in page_merges}
    page_errors = {output: job.result() for job, output in page_jobs.items() if job.result()}
    merged_files = []
    for job, (stem, mode, output) in jobs.items():
        error = job.result()
        if error:
            merge_errors[(stem, mode)] = error
        else:
            merged_files.append(output)
            if top_level_section_breaks(output.read_bytes()):
                section_breaks.add((stem, mode))
    merge_seconds = time.monotonic() - started

    convert_started = time.monotonic()
    lost = convert_all(args.soffice, rtf_inputs + probes + merged_files, work / "fodt", work / "lo-profile")
    printed = [output for output, _, _ in page_merges if output not in page_errors]
    lost += convert_all(args.soffice, page_fixtures + printed, work / "pdf", work / "lo-profile", "pdf")
    convert_seconds = time.monotonic() - convert_started

    sources = {f.stem: str(f.parent) for f in rtf_inputs + probes + merged_files}
    docs = {}
    for path in sorted((work / "fodt").glob("*.fodt")):
        try:
            docs[path.stem] = fodt.parse(path, sources[path.stem])
        except Exception as e:  # a broken export counts as unreadable
            print("cannot read %s: %s" % (path.name, e))
    if FIXTURE_RTF.stem not in docs:
        print("FAIL: LibreOffice cannot read the fixture %s" % FIXTURE_RTF.name)
        return 1
    merged_docs = {}
    for f in corpus:
        for mode, _ in MODES:
            doc = docs.get("%s__%s" % (f.stem, mode))
            if doc is not None:
                merged_docs[(f.stem, mode)] = doc
    text_b = content_from_plain_text("B", FIXTURE_TEXT.read_bytes())

    results = []
    for f in corpus:
        result = Result(f.stem)
        results.append(result)
        if f.stem not in docs:
            opened = [mode for mode, _ in MODES if (f.stem, mode) in merged_docs]
            result.skipped = "LibreOffice cannot read it alone; merged, it opens %s" % (
                "in both runs" if len(opened) == len(MODES) else "in no run" if not opened else "only options " + opened[0])
            continue
        judge(result, f.stem, docs, merged_docs, merge_errors, text_b, section_breaks)
    if page_merges:
        by_name = {r.name: r for r in results}
        judge_pages(by_name, page_merges, page_errors, docs, work / "pdf")
        results.append(judge_hostile(page_merges[-1], page_errors, work / "pdf"))

    return report(results, known, lost, merge_seconds, convert_seconds, time.monotonic() - started,
                  whole_corpus=not args.only)


# --------------------------------------------------------------------------
# Pages: the page fixtures merged one after another, printed


HOSTILE = "hostile_section_values"


def hostile_inputs(folder):
    """Section words no reader could lay out, and thousands of sections."""
    absurd = (b"{\\rtf1\\paperw-5000\\paperh99999999999\\margl-1\\margr2147483647\\landscape"
              b"{\\header absurd header\\par}\\sectd\\pgwsxn0\\marglsxn900000\\cols-3\\colsx-9"
              b"\\pgnstarts-7\\headery-1 absurd text\\sect\\sectd\\pghsxn-2\\titlepg more text}")
    many = (b"{\\rtf1\\paperw16838\\paperh11906 "
            + b"".join(b"section %d\\sect\\sectd\\lndscpsxn{\\header h%d}" % (i, i) for i in range(3000))
            + b"end}")
    files = [folder / "absurd_values.rtf", folder / "many_sections.rtf"]
    files[0].write_bytes(absurd)
    files[1].write_bytes(many)
    return files


def page_merge_plan(page_fixtures, folder):
    """[(output, options, input files)]: the page fixtures in PAGE_ORDER and
    reversed, with both options on and off, then the hostile inputs."""
    by_stem = {f.stem: f for f in page_fixtures}
    if not by_stem:
        return []
    notes = folder / "notes_between.txt"
    notes.write_bytes(PAGE_NOTES)
    order = [by_stem.get(stem) if stem else notes for stem in PAGE_ORDER if stem is None or stem in by_stem]
    plan = []
    for label, files in (("in_order", order), ("reversed", order[::-1])):
        for mode, options in MODES:
            plan.append((folder / ("pages_%s__%s.rtf" % (label, mode)), options, files))
    plan.append((folder / (HOSTILE + ".rtf"), MODES[0][1], hostile_inputs(folder) + [notes]))
    return plan


def judge_pages(results, page_merges, page_errors, docs, pdf_dir):
    """Runs the paper and headers checks of every page fixture over the page merges."""
    def pdf(path):
        target = pdf_dir / (path.stem + ".pdf")
        return pages.read_pdf(target) if target.exists() else None

    for output, options, files in page_merges[:-1]:
        tag = "[%s, options %s] " % (output.stem.split("__")[0][len("pages_"):].replace("_", " "),
                                     "on" if options else "off")
        inputs = []
        for f in files:
            if f.suffix == ".txt":
                inputs.append(pages.Input(f.stem, pages.normalize(f.read_bytes().decode("utf-8"))))
                continue
            doc = docs.get(f.stem)
            alone = pdf(f)
            if doc is None or alone is None:
                continue  # not judged: the reading checks say why
            inputs.append(pages.Input(f.stem, pages.normalize(" ".join(doc.texts)),
                                      {pages.numbers_hidden(pages.normalize(line)) for line in doc.page_lines},
                                      alone))
            results[f.stem].checks = READING_CHECKS + PAGE_CHECKS
        merged = pdf(output)
        for i in inputs:
            if i.alone is None:
                continue
            if output in page_errors or merged is None:
                for check in PAGE_CHECKS:
                    results[i.name].fail(check, tag + (page_errors.get(output) or "LibreOffice cannot print the merge"))
                continue
        if output in page_errors or merged is None:
            continue
        for name, found in pages.check_merge(merged, inputs).items():
            for check, details in found.items():
                for detail in details[:3]:
                    results[name].fail(check, tag + detail)


def judge_hostile(plan, page_errors, pdf_dir):
    """The merge of hostile section values is 7-bit, one group, and prints."""
    output = plan[0]
    result = Result(HOSTILE, checks=("paper",))
    if output in page_errors:
        result.fail("paper", page_errors[output])
        return result
    data = output.read_bytes()
    if any(b >= 0x80 for b in data) or root_end(data) != len(data.rstrip(b"\r\n")) - 1:
        result.fail("paper", "the merged document is not 7-bit or not one group")
    printed = pdf_dir / (output.stem + ".pdf")
    if not printed.exists() or not pages.read_pdf(printed):
        result.fail("paper", "LibreOffice cannot print the merged document")
    return result


def stale_or_missing(results, known, whole_corpus):
    """Where known_failures.txt and the run's results disagree, one line each:
    an entry whose check passes now, an unreadable file that reads alone now,
    a file LibreOffice cannot read alone that is not listed, and (when the
    whole corpus ran) an entry that names no corpus file."""
    by_name = {r.name: r for r in results}
    lines = []
    for name, check in sorted(known):
        entry = "%s<TAB>%s" % (name, check)
        result = by_name.get(name)
        if result is None:
            if whole_corpus:
                lines.append("remove %s from the known failures: no such corpus file" % entry)
        elif check == UNREADABLE:
            if not result.skipped:
                lines.append("remove %s from the known failures: LibreOffice reads the file alone now" % entry)
        elif not result.skipped and not result.problems.get(check):
            lines.append("remove %s from the known failures: the check passes now" % entry)
    for result in results:
        if result.skipped and (result.name, UNREADABLE) not in known:
            lines.append("%s: LibreOffice cannot read it alone, so it goes unjudged; list it in the "
                         "known failures (%s<TAB>%s<TAB>why)" % (result.name, result.name, UNREADABLE))
    return lines


def report(results, known, lost, merge_seconds, convert_seconds, total_seconds, whole_corpus=True):
    width = max(len(r.name) for r in results)
    columns = "%-6s %-6s %-7s %-6s %-7s"
    print(("%s  " + columns) % ("file".ljust(width), *CHECKS))
    for r in results:
        marks = []
        for check in CHECKS:
            status = r.status(check)
            if status == "FAIL" and (r.name, check) in known:
                status = "known"
            marks.append(status)
        print(("%s  " + columns + " %s") % (r.name.ljust(width), *marks, r.skipped))
    counted = [r for r in results if not r.skipped]
    print()
    print("files passing: " + ", ".join(
        "%s %d/%d" % (check, sum(1 for r in counted if r.status(check) == "pass"),
                      sum(1 for r in counted if check in r.checks))
        for check in CHECKS) + "; skipped %d: %s" % (
        len(results) - len(counted), ", ".join(r.name for r in results if r.skipped) or "none"))
    if lost:
        print("LibreOffice could not convert: " + ", ".join(f.name for f in lost))

    unexpected = []
    print()
    for r in counted:
        for check in CHECKS:
            details = r.problems.get(check)
            if not details:
                continue
            reason = known.get((r.name, check))
            label = "known failure (%s)" % reason if reason else "FAILURE"
            print("%s: %s %s" % (label, r.name, check))
            for detail in details:
                print("    " + detail)
            if not reason:
                unexpected.append((r.name, check))
    print()
    print("time: %.1f s (merges %.1f s, LibreOffice %.1f s)" % (total_seconds, merge_seconds, convert_seconds))
    disagreements = stale_or_missing(results, known, whole_corpus)
    for line in disagreements:
        print("KNOWN FAILURES OUT OF DATE: " + line)
    if unexpected:
        print("%d unexpected failure(s)" % len(unexpected))
    return 1 if unexpected or disagreements else 0


if __name__ == "__main__":
    sys.exit(main())

"""Pages of the merged document against each input printed alone (pdfinfo and
pdftotext from poppler-utils read the PDFs LibreOffice prints).

Every line of a merged page is given to the input whose text holds it (lines
that two inputs hold, name and separator lines, are given to none). Two
checks per RTF input:

  paper:   each page holding a line of the input has the paper size and
           orientation of the page that holds that line when the input is
           printed alone;
  headers: each page that begins in the input's text shows the input's
           header and footer lines that its page alone shows, and a page
           without any of its text shows none of them (unless an input on
           that page has the same line).

A page that begins in another input's text shows that input's headers: an
input that starts a continuous section mid-page shows its own from its next
page on, as readers lay such sections out.
"""

import re
import subprocess
import unicodedata
from dataclasses import dataclass, field


@dataclass
class Page:
    width: float
    height: float
    lines: list  # normalized text lines, in reading order

    @property
    def paper(self):
        orientation = "landscape" if self.width > self.height else "portrait"
        return "%.0fx%.0f %s" % (self.width, self.height, orientation)

    @property
    def text(self):
        return " ".join(self.lines)


def normalize(text):
    """Spacing collapsed, ligatures and other compatibility forms as plain letters."""
    return re.sub(r"\s+", " ", unicodedata.normalize("NFKC", text)).strip()


def numbers_hidden(line):
    """A header line as fodt.py gives it: page numbers change with the document around them."""
    return re.sub(r"\d+", "#", line)


def read_pdf(path):
    """The pages of a PDF: paper size in points and text lines."""
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", "100000", str(path)],
                          capture_output=True, text=True, check=True).stdout
    sizes = [(float(w), float(h)) for w, h in
             re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)", info, re.M)]
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", str(path), "-"],
                          capture_output=True, check=True).stdout.decode("utf-8", "replace")
    texts = text.split("\f")
    pages = []
    for i, (width, height) in enumerate(sizes):
        lines = [normalize(line) for line in (texts[i] if i < len(texts) else "").splitlines()]
        pages.append(Page(width, height, [line for line in lines if line]))
    return pages


@dataclass
class Input:
    """One input of a merge: its text (normalized, paragraphs joined), its
    header and footer lines (numbers hidden) and, for RTF inputs, its pages
    printed alone."""
    name: str
    text: str
    header_lines: set = field(default_factory=set)
    alone: list = None  # of Page; None for plain text


def attribute(page, inputs, all_header_lines):
    """(line, input or None, is a header line) for every line of the page."""
    result = []
    for line in page.lines:
        if numbers_hidden(line) in all_header_lines:
            result.append((line, None, True))
            continue
        owners = [i for i in inputs if line in i.text]
        result.append((line, owners[0] if len(owners) == 1 else None, False))
    return result


def check_merge(merged_pages, inputs):
    """{input name: {"paper": [problems], "headers": [problems]}} for the RTF
    inputs of one merge."""
    all_header_lines = set().union(*(i.header_lines for i in inputs))
    problems = {i.name: {"paper": [], "headers": []} for i in inputs if i.alone is not None}
    for number, page in enumerate(merged_pages, 1):
        lines = attribute(page, inputs, all_header_lines)
        shown = {numbers_hidden(line) for line, _, header in lines if header}
        owners = [owner for _, owner, _ in lines if owner is not None]
        first = owners[0] if owners else None
        for i in inputs:
            if i.alone is None:
                continue
            mine = [line for line, owner, _ in lines if owner is i]
            if not mine:
                others = set().union(*(o.header_lines for o in owners)) if owners else set()
                stray = (shown & i.header_lines) - others
                if stray:
                    problems[i.name]["headers"].append(
                        "page %d holds none of its text but shows %s" % (number, sorted(stray)))
                continue
            for line in mine:
                papers = {a.paper for a in i.alone if line in a.text}
                if papers and page.paper not in papers:
                    problems[i.name]["paper"].append("%r on page %d (%s), alone on %s" % (
                        line[:40], number, page.paper, " or ".join(sorted(papers))))
                    break
            if first is i:
                alone_page = next((a for a in i.alone if mine[0] in a.text), None)
                if alone_page is not None:
                    want = {numbers_hidden(line) for line in alone_page.lines} & i.header_lines
                    got = shown & i.header_lines
                    if want != got:
                        problems[i.name]["headers"].append(
                            "page %d begins in its text and shows %s, alone %s" % (
                                number, sorted(got), sorted(want)))
    return problems

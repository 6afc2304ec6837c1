"""The fidelity harness must catch what it is there to catch: a doctored merged
reading (changed size, lost picture, swapped paragraphs, a wrong line rule)
fails the right check, and the faithful one passes them all; a list of known
failures out of step with the run fails it; a missing prerequisite fails
under CI."""

import contextlib
import dataclasses
import io
import os
import unittest
from unittest import mock

import conformance as c
import fodt
import pages
import prerequisite

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>
  <style:font-face style:name="Arial1" svg:font-family="'Arial'"/>
  <style:font-face style:name="Courier" svg:font-family="'Courier New'"/>
  <style:font-face style:name="SimSun" svg:font-family="SimSun"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:text-properties style:font-name="Arial1" fo:font-size="12pt" style:font-name-asian="SimSun"
     style:font-size-asian="12pt" style:use-window-font-color="true"/>
  </style:default-style>
  <style:style style:name="Standard" style:family="paragraph"/>
  <style:style style:name="Heading" style:family="paragraph" style:parent-style-name="Standard">
   <style:text-properties fo:font-size="150%" fo:font-weight="bold"/>
  </style:style>
  <style:style style:name="Emphasis" style:family="text">
   <style:text-properties fo:font-style="italic" fo:color="#008000"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="T1" style:family="text" style:parent-style-name="Emphasis">
   <style:text-properties style:font-name="Courier" style:text-underline-style="solid"/>
  </style:style>
  <style:style style:name="T2" style:family="text">
   <style:text-properties fo:font-size="9pt" style:font-size-asian="20pt"/>
  </style:style>
 </office:automatic-styles>
 MASTER_STYLES
 <office:body><office:text>
"""
TAIL = "\n </office:text></office:body></office:document>\n"

PICTURE = ('<draw:frame draw:name="p"><draw:image><office:binary-data>AAAA</office:binary-data>'
           '</draw:image></draw:frame>')

# F read alone: a heading, a run through a character style chain, CJK text in
# its own size, a picture, a list item, a table and a footnote.
F_BODY = [
    '<text:h text:style-name="Heading">Title  <text:s text:c="2"/>one</text:h>',
    '<text:p text:style-name="Standard">plain <text:span text:style-name="T1">styled</text:span>'
    '<text:span text:style-name="T2"> small 中文</text:span>' + PICTURE + '</text:p>',
    '<text:list><text:list-item><text:p text:style-name="Standard">item</text:p></text:list-item></text:list>',
    '<table:table><table:table-row><table:table-cell><text:p text:style-name="Standard">cell'
    '<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>note</text:p>'
    '</text:note-body></text:note></text:p></table:table-cell></table:table-row></table:table>',
    '<text:p text:style-name="Standard"><text:a xlink:href="http://example.org/x">last</text:a></text:p>',
]
# F's page header: page numbers in it count for nothing.
PAGE_HEADER = ('<office:master-styles><style:master-page style:name="Standard"><style:header>'
               '<text:p>Page <text:page-number>3</text:page-number></text:p></style:header>'
               '</style:master-page></office:master-styles>')
# LibreOffice's reading of the two spaces of a separator line.
SEPARATOR = '<text:p text:style-name="Standard">\u2006 \u2006 </text:p>'


def doc(paragraphs, master=PAGE_HEADER):
    return fodt.parse(io.StringIO(HEAD.replace("MASTER_STYLES", master) + "\n".join(paragraphs) + TAIL))


def para(text):
    return '<text:p text:style-name="Standard">%s</text:p>' % text


# A, F and B each end with a break (the line rule has its own table below).
A = c.Content("A", ["alpha"], True)
F_CONTENT_ENDS = True
B = c.Content("B", ["bravo"], True)


def merged_body(f_body, separator=SEPARATOR):
    """The faithful merged reading with both options on."""
    return ([para("alpha_fixture"), para("alpha"), separator, para("f")] + f_body
            + [separator, para("mixed_lines"), para("bravo"), separator])


def checks(f_alone, merged):
    f_content = c.Content("F", f_alone.texts, F_CONTENT_ENDS)
    pieces = [("alpha_fixture.rtf", A), ("F.rtf", f_content), ("mixed_lines.txt", B)]
    expected = c.expected_paragraphs(pieces, True, True)
    side = [[(ch, "F", (i, j)) for j, ch in enumerate(p.text)] for i, p in enumerate(f_alone.side)]
    return {
        "text": c.check_text(expected, merged.main, side, merged.side),
        "format": c.check_format("F", f_alone, expected, merged.main, side, merged.side),
        "objects": c.check_objects([f_alone], merged, f_alone),
    }


class Doctored(unittest.TestCase):
    def test_faithful_merge_passes_every_check(self):
        # The merged document numbers its pages on.
        merged = doc(merged_body(F_BODY), master=PAGE_HEADER.replace(">3<", ">7<"))
        self.assertEqual(checks(doc(F_BODY), merged),
                         {"text": None, "format": None, "objects": None})

    def test_each_fault_fails_its_check(self):
        def body(index, old, new):
            return F_BODY[:index] + [F_BODY[index].replace(old, new)] + F_BODY[index + 1:]

        run_on = [para("alpha_fixture"), para("alpha"), SEPARATOR, para("f")] + F_BODY + [
            '<text:p text:style-name="Standard">\u2006 \u2006 mixed_lines</text:p>', para("bravo"), SEPARATOR]
        cases = {
            "changed font size": ("format", merged_body(body(1, '"T2"', '"T3"')), "size"),
            "character style dropped": ("format", merged_body(body(1, '"T1"', '"Emphasis"')), "family"),
            "lost picture": ("objects", merged_body(body(1, PICTURE, "")), "pictures"),
            "lost list item": ("objects", merged_body(F_BODY[:2] + [para("item")] + F_BODY[3:]), "list items"),
            "lost table": ("objects", merged_body(F_BODY[:3] + [para("cell")] + F_BODY[4:]), "tables"),
            "swapped paragraphs": ("text", merged_body([F_BODY[0], F_BODY[4]] + F_BODY[2:4] + [F_BODY[1]]),
                                   "paragraph 6"),
            "lost footnote": ("text", merged_body(body(3, "<text:p>note</text:p>", "")), "note"),
            "lost hyperlink": ("objects", merged_body(body(4, 'xlink:href="http://example.org/x"', "")),
                               "hyperlinks: lost ['http://example.org/x']"),
            # F ends with a break, so its separator line ends with one too.
            "separator line run into the next name line": ("text", run_on, "paragraph"),
        }
        for name, (check, merged, word) in cases.items():
            with self.subTest(name):
                result = checks(doc(F_BODY), doc(merged))
                self.assertIn(word, result[check] or "", result)
        with self.subTest("lost page header"):
            result = checks(doc(F_BODY), doc(merged_body(F_BODY), master=""))
            self.assertIn("header/footer lines lost: 'Page #'", result["objects"] or "", result)


class Formats(unittest.TestCase):
    def test_resolution_through_styles(self):
        d = doc(F_BODY)
        by_char = {}
        for p in d.main:
            for ch, f in p.chars:
                by_char.setdefault(ch, f)
        rows = {
            "paragraph style scales the default size": ("T", fodt.Format("Arial", 18.0, True, False, "none", "auto")),
            "character style chain and automatic style": (
                "y", fodt.Format("Courier New", 12.0, False, True, "solid/single", "#008000")),
            "western text takes the western size": ("m", fodt.Format("Arial", 9.0, False, False, "none", "auto")),
            "CJK text takes the asian font and size": ("中", fodt.Format("SimSun", 20.0, False, False, "none", "auto")),
        }
        for name, (ch, want) in rows.items():
            with self.subTest(name):
                self.assertEqual(by_char[ch], want)

    def test_family_the_reader_chose_is_not_compared(self):
        merged = doc(merged_body(F_BODY))
        for p in merged.main:
            p.chars = [(ch, dataclasses.replace(f, family="Tahoma") if f.family == "Arial" else f) for ch, f in p.chars]
        alone = doc(F_BODY)
        expected = c.expected_paragraphs(
            [("alpha_fixture.rtf", A), ("F.rtf", c.Content("F", alone.texts, True)), ("mixed_lines.txt", B)],
            True, True)
        side = [[(ch, "F", (i, j)) for j, ch in enumerate(p.text)] for i, p in enumerate(alone.side)]
        rows = {"a family of the document's own": ({}, "family 'Arial' read as 'Tahoma'"),
                "the reader's family for unnamed fonts": ({fodt.WESTERN: "Arial"}, None)}
        for name, (fonts, want) in rows.items():
            with self.subTest(name):
                got = c.check_format("F", alone, expected, merged.main, side, merged.side, fonts)
                if want is None:
                    self.assertIsNone(got)
                else:
                    self.assertIn(want, got or "")

    def test_undecoded_character_stands_for_any(self):
        rows = {("10\ufffdFlour", "10\u201dFlour"): True, ("10\ufffdFlour", "10Flour"): False,
                ("10\u201dFlour", "10\ufffdFlour"): False}
        for (expected, actual), same in rows.items():
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(c.same_text(expected, actual), same)

    def test_reader_space_quirk_is_removed(self):
        self.assertEqual(doc(F_BODY).texts[0], "Title    one")
        self.assertEqual(doc([SEPARATOR]).texts, ["  "])


A4 = (595.3, 841.9)
LANDSCAPE = (841.9, 595.3)


def page(size, *lines):
    return pages.Page(size[0], size[1], list(lines))


class Pages(unittest.TestCase):
    """The page checks: the paper of each line's page and the headers of the
    pages an input's text begins, against the input printed alone."""

    def inputs(self):
        portrait = pages.Input("P", "portrait one. portrait two.", {"Head P"},
                               [page(A4, "Head P", "portrait one.", "portrait two.")])
        wide = pages.Input("L", "landscape one. landscape two.", {"Head L"},
                           [page(LANDSCAPE, "Head L", "landscape one."),
                            page(LANDSCAPE, "Head L", "landscape two.")])
        notes = pages.Input("N", "notes line.")
        return [portrait, notes, wide]

    def check(self, merged):
        return {name: {check: bool(found) for check, found in checks.items()}
                for name, checks in pages.check_merge(merged, self.inputs()).items()}

    def test_faithful_pages_pass(self):
        merged = [page(A4, "Head P", "p", "portrait one.", "portrait two.", "notes line."),
                  page(LANDSCAPE, "Head L", "landscape one."), page(LANDSCAPE, "Head L", "landscape two.")]
        self.assertEqual(self.check(merged), {"P": {"paper": False, "headers": False},
                                              "L": {"paper": False, "headers": False}})

    def test_each_fault_fails_its_check(self):
        rows = {
            "landscape text on a portrait page": (
                [page(A4, "Head P", "portrait one.", "portrait two."),
                 page(A4, "Head L", "landscape one."), page(LANDSCAPE, "Head L", "landscape two.")],
                "L", "paper"),
            "an input's header missing where its text begins a page": (
                [page(A4, "Head P", "portrait one.", "portrait two."),
                 page(LANDSCAPE, "landscape one."), page(LANDSCAPE, "Head L", "landscape two.")],
                "L", "headers"),
            "an input's header on a page without its text": (
                [page(A4, "Head P", "portrait one.", "portrait two."),
                 page(LANDSCAPE, "Head P", "landscape one."), page(LANDSCAPE, "Head L", "landscape two.")],
                "P", "headers"),
        }
        for name, (merged, who, check) in rows.items():
            with self.subTest(name):
                self.assertTrue(self.check(merged)[who][check])

    def test_page_begun_by_another_input_shows_its_headers(self):
        # L goes on after P on P's page: that page is P's, L's next its own.
        merged = [page(A4, "Head P", "portrait one.", "portrait two.", "landscape one."),
                  page(A4, "Head L", "landscape two.")]
        got = self.check(merged)
        self.assertFalse(got["L"]["headers"])
        self.assertTrue(got["L"]["paper"])

    def test_pdf_text_is_normalized(self):
        self.assertEqual(pages.normalize("ofﬁce  a\tb\u00a0c"), "office a b c")
        self.assertEqual(pages.numbers_hidden("Page 12 of 30"), "Page # of #")


class Links(unittest.TestCase):
    def test_targets_as_the_document_wrote_them(self):
        # soffice writes a relative target relative to the converted file, whose
        # folder differs from the source's and differs in depth between runs.
        rows = {
            "relative": ("../../src/notes.doc", "/w/out/fodt", "/w/src", "notes.doc"),
            "relative, going up": ("../../x.doc", "/w/out/fodt", "/w/out/sub", "../../x.doc"),
            "from the root": ("../../../url", "/a/b/c", "/d/e/f/g/h", "/url"),
            "with a scheme": ("http://example.org/x", "/a", "/b", "http://example.org/x"),
            "inside the document": ("#Heading", "/a", "/b", "#Heading"),
        }
        for name, (href, fodt_dir, source_dir, want) in rows.items():
            with self.subTest(name):
                self.assertEqual(fodt._link(href, fodt_dir, source_dir), want)


class LineRule(unittest.TestCase):
    def test_where_name_and_separator_lines_stand(self):
        one_line_break = c.Content("X", ["x1"], True)
        no_break = c.Content("Y", ["y1", "y2"], False)
        empty = c.Content("E", [], False)
        rows = {
            "names only, first file ends with a break": (
                [("X.txt", one_line_break), ("Y.txt", no_break)], True, False, ["x", "x1", "y", "y1", "y2"]),
            "names only, content without a break continues on the next name's line": (
                [("Y.txt", no_break), ("X.txt", one_line_break)], True, False, ["y", "y1", "y2", "xx1"]),
            "separator after a break is followed by one": (
                [("X.txt", one_line_break), ("Y.txt", no_break)], False, True, ["x1", "  ", "y1", "y2", "  "]),
            "both on after content without a break": (
                [("Y.txt", no_break), ("X.txt", one_line_break)], True, True,
                ["y", "y1", "y2", "  ", "xx1", "  "]),
            "both off: content without a break runs into the next": (
                [("Y.txt", no_break), ("X.txt", one_line_break)], False, False, ["y1", "y2x1"]),
            "an empty input still gets its lines": (
                [("E.rtf", empty), ("X.rtf", one_line_break)], True, True, ["e", "  ", "x", "x1", "  "]),
        }
        for name, (pieces, names, sep, want) in rows.items():
            with self.subTest(name):
                got = c.expected_paragraphs(pieces, names, sep)
                self.assertEqual(["".join(ch for ch, _, _ in p) for p in got], want)

    def test_section_break_ends_the_paragraph(self):
        # A section break before an input ends the paragraph the document
        # ends in; with a name line it stands where the line's break would.
        no_break = c.Content("Y", ["y1"], False)
        section = c.Content("S", ["s1"], True, starts_section=True)
        rows = {
            "without name lines the input starts a paragraph": (False, ["y1", "s1"]),
            "a name line goes on as the rule says": (True, ["y", "y1", "ss1"]),
        }
        for name, (names, want) in rows.items():
            with self.subTest(name):
                got = c.expected_paragraphs([("Y.txt", no_break), ("S.rtf", section)], names, False)
                self.assertEqual(["".join(ch for ch, _, _ in p) for p in got], want)

    def test_section_breaks_right_in_the_document_are_counted(self):
        rtf = b"{\\rtf1{a\\sect}\\sect\\sectd{\\bin6 \\sect}}\\sectd\\sect x}"
        self.assertEqual(c.top_level_section_breaks(rtf), 2)

    def test_header_line(self):
        rows = {"Report.TXT": "report", "A.TXT.txt": "a.txt", "x.rtf.txt": "x",
                "my.txtfile.rtf": "myfile", "ÄB.TXT": "Äb", ".txt": "",
                "@AZ[`az{.txt": "@az[`az{", "\u212a\u0130.txt": "\u212a\u0130"}
        for name, want in rows.items():
            with self.subTest(name):
                self.assertEqual(c.header_line(name), want)

    def test_break_at_the_end_from_the_probe(self):
        table_end = doc(['<table:table><table:table-row><table:table-cell>' + para("a")
                         + '</table:table-cell></table:table-row></table:table>', para("")])
        rows = {
            "probe adds a paragraph: ends with a break": (doc([para("a")]), doc([para("a"), para(" X")]), ["a"], True),
            "probe joins the last paragraph: no break": (doc([para("a")]), doc([para("a X")]), ["a"], False),
            "empty document holds nothing": (doc([para("")]), doc([para(" X")]), [], False),
            "paragraph the reader adds after a final table": (table_end, table_end, ["a"], True),
        }
        for name, (alone, probe, paragraphs, ends) in rows.items():
            with self.subTest(name):
                got = c.content_from_reading("F", alone, probe)
                self.assertEqual((got.paragraphs, got.ends_with_break), (paragraphs, ends))

    def test_plain_text_input(self):
        rows = {
            "CR LF, CR and LF each end a line": (b"\xef\xbb\xbfa\r\nb\rc\nd", ["a", "b", "c", "d"], False),
            "LF then CR gives an empty line": (b"\xef\xbb\xbfa\n\rb\r\n", ["a", "", "b"], True),
            "UTF-16LE": ("\ufeff中\r\n".encode("utf-16-le"), ["中"], True),
            "only the mark": (b"\xef\xbb\xbf", [], False),
        }
        for name, (data, lines, ends) in rows.items():
            with self.subTest(name):
                got = c.content_from_plain_text("B", data)
                self.assertEqual((got.paragraphs, got.ends_with_break), (lines, ends))


class Probe(unittest.TestCase):
    def test_end_of_the_outermost_group(self):
        rows = {
            "plain": (b"{\\rtf1 a\\par}", 12),
            "escaped braces": (b"{\\rtf1 \\}\\{}", 11),
            "brace inside binary data": (b"{\\rtf1 {\\pict\\bin2 }}}x}", 23),
            "bytes after the end": (b"{\\rtf1 a}}garbage", 8),
            "never closed": (b"{\\rtf1 {a", 9),
        }
        for name, (data, end) in rows.items():
            with self.subTest(name):
                self.assertEqual(c.root_end(data), end)


class KnownFailures(unittest.TestCase):
    """known_failures.txt must say what the run finds: no entry that no
    longer holds, no unreadable file left out."""

    @staticmethod
    def results():
        failing = c.Result("failing")
        failing.fail("text", "paragraph 1 differs")
        return [failing, c.Result("passing"), c.Result("unreadable", skipped="LibreOffice cannot read it alone")]

    def test_entries_against_the_run(self):
        rows = {
            "every entry holds": ({("failing", "text"), ("unreadable", c.UNREADABLE)}, True, []),
            "a known failure that passes now": (
                {("failing", "text"), ("passing", "format"), ("unreadable", c.UNREADABLE)}, True,
                ["remove passing<TAB>format from the known failures: the check passes now"]),
            "an unreadable file that is not listed": (
                {("failing", "text")}, True, ["unreadable: LibreOffice cannot read it alone"]),
            "a file listed as unreadable that reads alone": (
                {("failing", "text"), ("unreadable", c.UNREADABLE), ("passing", c.UNREADABLE)}, True,
                ["remove passing<TAB>unreadable from the known failures: LibreOffice reads the file alone now"]),
            "an entry for a file not in the corpus": (
                {("failing", "text"), ("unreadable", c.UNREADABLE), ("gone", "text")}, True,
                ["remove gone<TAB>text from the known failures: no such corpus file"]),
            "a file left out of a partial run is not judged": (
                {("failing", "text"), ("unreadable", c.UNREADABLE), ("gone", "text")}, False, []),
        }
        for name, (entries, whole, want) in rows.items():
            with self.subTest(name):
                known = {entry: "reason" for entry in entries}
                got = c.stale_or_missing(self.results(), known, whole)
                self.assertEqual(len(got), len(want), got)
                for line, start in zip(got, want):
                    self.assertTrue(line.startswith(start), line)
                with contextlib.redirect_stdout(io.StringIO()):
                    status = c.report(self.results(), known, [], 0, 0, 0, whole)
                self.assertEqual(status, 1 if want else 0)


class Prerequisite(unittest.TestCase):
    def test_missing_skips_but_fails_under_ci(self):
        rows = {"on a developer's machine": (None, prerequisite.SKIP),
                "CI set to something else": ("false", prerequisite.SKIP),
                "under CI": ("true", 1)}
        for name, (ci, status) in rows.items():
            with self.subTest(name), mock.patch.dict(os.environ):
                os.environ.pop("CI", None)
                if ci is not None:
                    os.environ["CI"] = ci
                with contextlib.redirect_stdout(io.StringIO()):
                    self.assertEqual(prerequisite.missing("soffice not found"), status)


if __name__ == "__main__":
    unittest.main()

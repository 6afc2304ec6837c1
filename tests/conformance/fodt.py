"""Reads a flat ODF text document (.fodt) into paragraphs of formatted characters.

A document becomes:
- main: the paragraphs of the body in document order (list items and table
  cells included, nested tables too), each a list of (character, format);
- side: paragraphs that stand outside the running text (footnote and endnote
  bodies, comments, text boxes), in document order;
- counts of pictures (draw:image), tables (table:table), list items and
  notes; hyperlink targets; the lines of page headers and footers.

A format is (font family, size in points, bold, italic, underline, colour),
resolved through the document defaults, the paragraph style chain, the
automatic styles and every enclosing character style.
"""

import os
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field

NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "dc": "http://purl.org/dc/elements/1.1/",
    "meta": "urn:oasis:names:tc:opendocument:xmlns:meta:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


# Placeholder for an anchored drawing (picture, shape, text frame) in the text.
OBJECT_CHAR = "\ufffc"
# A line break inside a paragraph (text:line-break).
LINE_BREAK = "\u2028"
# LibreOffice 7.4 reads every space of a run of two or more spaces in RTF as
# U+2006 followed by the space; the U+2006 is the reader's, not the document's.
QUIRK_SPACE = "\u2006"

WESTERN, ASIAN, COMPLEX = 0, 1, 2


def script_of(ch):
    """The script class LibreOffice picks fonts by; the same function reads
    both sides of every comparison, so only the classes matter, not exactness."""
    c = ord(ch)
    if (0x1100 <= c <= 0x11FF or 0x2E80 <= c <= 0xA4CF or 0xAC00 <= c <= 0xD7AF
            or 0xF900 <= c <= 0xFAFF or 0xFE30 <= c <= 0xFE4F or 0xFF00 <= c <= 0xFFEF
            or 0x20000 <= c <= 0x3FFFF):
        return ASIAN
    if 0x0590 <= c <= 0x08FF or 0x0900 <= c <= 0x0EFF or 0xFB1D <= c <= 0xFDFF or 0xFE70 <= c <= 0xFEFF:
        return COMPLEX
    return WESTERN


# Attributes that make up the compared character format, per script.
_SCRIPT_ATTRS = {
    "font-name": ("style:font-name", "style:font-name-asian", "style:font-name-complex"),
    "font-family": ("fo:font-family", "style:font-family-asian", "style:font-family-complex"),
    "font-size": ("fo:font-size", "style:font-size-asian", "style:font-size-complex"),
    "font-weight": ("fo:font-weight", "style:font-weight-asian", "style:font-weight-complex"),
    "font-style": ("fo:font-style", "style:font-style-asian", "style:font-style-complex"),
}
_PLAIN_ATTRS = ("style:text-underline-style", "style:text-underline-type", "fo:color",
                "style:use-window-font-color")
_ALL_ATTRS = [a for names in _SCRIPT_ATTRS.values() for a in names] + list(_PLAIN_ATTRS)
_SIZE_ATTRS = set(_SCRIPT_ATTRS["font-size"])


def _points(value):
    units = {"pt": 1.0, "in": 72.0, "cm": 72.0 / 2.54, "mm": 72.0 / 25.4, "pc": 12.0, "px": 0.75}
    for unit, factor in units.items():
        if value.endswith(unit):
            try:
                return float(value[: -len(unit)]) * factor
            except ValueError:
                return None
    return None


def _overlay(props, element):
    """Applies the text-properties of a style element over props (a dict of
    attribute name to value); a percentage size is taken relative to the
    inherited one."""
    tp = element.find(q("style:text-properties")) if element is not None else None
    if tp is None:
        return props
    props = dict(props)
    for attr in _ALL_ATTRS:
        value = tp.get(q(attr))
        if value is None:
            continue
        if attr in _SIZE_ATTRS and value.endswith("%"):
            base = props.get(attr)
            try:
                value = "%gpt" % (float(base[:-2]) * float(value[:-1]) / 100.0) if base else None
            except ValueError:
                value = None
            if value is None:
                continue
        if attr == "fo:color":
            props.pop("style:use-window-font-color", None)
        if attr == "style:use-window-font-color" and value == "true":
            props.pop("fo:color", None)
        props[attr] = value
    return props


@dataclass(frozen=True)
class Format:
    family: str
    size: float
    bold: bool
    italic: bool
    underline: str
    colour: str

    def differences(self, other):
        return [(name, getattr(self, name), getattr(other, name))
                for name in ("family", "size", "bold", "italic", "underline", "colour")
                if getattr(self, name) != getattr(other, name)]


@dataclass
class Paragraph:
    chars: list = field(default_factory=list)  # [(character, Format)]
    after_table: bool = False  # the block before it, at the same level, is a table

    @property
    def text(self):
        return "".join(c for c, _ in self.chars)


@dataclass
class Document:
    main: list
    side: list
    pictures: int
    tables: int
    list_items: int
    notes: int = 0
    links: list = field(default_factory=list)  # hyperlink targets, in document order
    page_lines: set = field(default_factory=set)  # header and footer lines, digits as '#'

    @property
    def texts(self):
        return [p.text for p in self.main]

    @property
    def side_texts(self):
        return [p.text for p in self.side]


class _Styles:
    def __init__(self, root):
        self.faces = {}
        for face in root.iter(q("style:font-face")):
            family = face.get(q("svg:font-family")) or face.get(q("style:name"))
            self.faces[face.get(q("style:name"))] = family.strip("'\"")
        self.named = {}
        self.automatic = {}
        self.defaults = {}
        for container, table in ((q("office:styles"), self.named),
                                 (q("office:automatic-styles"), self.automatic)):
            for styles in root.iter(container):
                for st in styles.findall(q("style:style")):
                    table[(st.get(q("style:family")), st.get(q("style:name")))] = st
                for st in styles.findall(q("style:default-style")):
                    self.defaults[st.get(q("style:family"))] = st
        self._cache = {}

    def _find(self, family, name):
        return self.automatic.get((family, name)) or self.named.get((family, name))

    def chain(self, family, name, props):
        """props with the style `name` of `family` and its parents laid over it."""
        key = (family, name, tuple(sorted(props.items())))
        if key in self._cache:
            return self._cache[key]
        chain = []
        seen = set()
        while name and name not in seen:
            seen.add(name)
            st = self._find(family, name)
            if st is None:
                break
            chain.append(st)
            name = st.get(q("style:parent-style-name"))
        result = props
        for st in reversed(chain):
            result = _overlay(result, st)
        self._cache[key] = result
        return result

    def paragraph_props(self, name):
        base = _overlay({}, self.defaults.get("paragraph"))
        return self.chain("paragraph", name, base)

    def resolve(self, props, ch):
        s = script_of(ch)
        face = props.get(_SCRIPT_ATTRS["font-name"][s])
        family = self.faces.get(face, face) if face else props.get(_SCRIPT_ATTRS["font-family"][s], "")
        size = _points(props.get(_SCRIPT_ATTRS["font-size"][s], "")) or 0.0
        weight = props.get(_SCRIPT_ATTRS["font-weight"][s], "normal")
        bold = weight == "bold" or (weight.isdigit() and int(weight) >= 600)
        italic = props.get(_SCRIPT_ATTRS["font-style"][s], "normal") in ("italic", "oblique")
        ul = props.get("style:text-underline-style", "none")
        underline = "none" if ul == "none" else ul + "/" + props.get("style:text-underline-type", "single")
        if props.get("style:use-window-font-color") == "true" or "fo:color" not in props:
            colour = "auto"
        else:
            colour = props["fo:color"].lower()
        return Format(family, round(size, 1), bold, italic, underline, colour)


_SKIP_INLINE = {q(n) for n in (
    "text:soft-page-break", "text:bookmark", "text:bookmark-start", "text:bookmark-end",
    "text:reference-mark", "text:reference-mark-start", "text:reference-mark-end",
    "office:annotation-end", "text:alphabetical-index-mark", "text:toc-mark",
    "text:change", "text:change-start", "text:change-end", "text:note-body",
    "text:note", "office:annotation")}
_SKIP_BLOCK = {q(n) for n in (
    "text:sequence-decls", "text:variable-decls", "text:user-field-decls",
    "text:dde-connection-decls", "table:table-column", "table:table-columns",
    "table:table-column-group", "text:table-of-content-source",
    "text:alphabetical-index-source", "text:illustration-index-source",
    "text:table-index-source", "text:object-index-source", "text:user-index-source",
    "text:bibliography-source", "office:forms", "text:tracked-changes")}


class _Reader:
    def __init__(self, root):
        self.styles = _Styles(root)
        self.main = []
        self.side = []

    # Blocks: paragraphs, lists, tables, sections and whatever holds them.
    def blocks(self, element, target):
        previous_was_table = False
        for child in element:
            tag = child.tag
            if tag in (q("text:p"), q("text:h")):
                para = Paragraph(after_table=previous_was_table)
                target.append(para)
                self.paragraph(child, para, target)
            elif tag in _SKIP_BLOCK:
                continue
            elif tag.startswith("{%s}" % NS["draw"]):
                # Anchored to the page: not part of any paragraph.
                self.drawing(child)
            else:
                self.blocks(child, target)
            previous_was_table = tag == q("table:table")

    def drawing(self, element):
        for child in element:
            if child.tag in (q("text:p"), q("text:h"), q("text:list"), q("table:table")):
                self.blocks(element, self.side)
                return
            self.drawing(child)

    def paragraph(self, element, para, target):
        props = self.styles.paragraph_props(element.get(q("text:style-name")))
        self.inline(element, props, para)

    def add(self, text, props, para):
        # One props dict serves a whole run; resolve it once per script.
        formats = {}
        for ch in text:
            script = script_of(ch)
            fmt = formats.get(script)
            if fmt is None:
                fmt = formats[script] = self.styles.resolve(props, ch)
            para.chars.append((ch, fmt))

    def inline(self, element, props, para):
        if element.text:
            self.add(element.text, props, para)
        for child in element:
            tag = child.tag
            if tag in (q("text:span"), q("text:a")):
                name = child.get(q("text:style-name"))
                inner = self.styles.chain("text", name, props) if name else props
                self.inline(child, inner, para)
            elif tag == q("text:s"):
                self.add(" " * int(child.get(q("text:c"), "1")), props, para)
            elif tag == q("text:tab"):
                self.add("\t", props, para)
            elif tag == q("text:line-break"):
                self.add(LINE_BREAK, props, para)
            elif tag == q("text:note"):
                citation = child.find(q("text:note-citation"))
                if citation is not None:
                    self.inline(citation, props, para)
                body = child.find(q("text:note-body"))
                if body is not None:
                    self.blocks(body, self.side)
            elif tag == q("office:annotation"):
                self.blocks(child, self.side)
            elif tag.startswith("{%s}" % NS["draw"]):
                self.add(OBJECT_CHAR, props, para)
                self.drawing(child)
            elif tag in _SKIP_INLINE:
                pass
            else:
                # Fields and other inline containers: their text in place.
                self.inline(child, props, para)
            if child.tail:
                self.add(child.tail, props, para)


def _drop_quirk_spaces(paragraphs):
    for para in paragraphs:
        chars = para.chars
        para.chars = [c for i, c in enumerate(chars)
                      if not (c[0] == QUIRK_SPACE and i + 1 < len(chars) and chars[i + 1][0] == " ")]


def _plain_text(element):
    """The text of an element, without drawings (their binary data is text too)."""
    if element.tag.startswith("{%s}" % NS["draw"]):
        return element.tail or ""
    return (element.text or "") + "".join(_plain_text(c) for c in element) + (element.tail or "")


def _page_lines(root):
    lines = set()
    for page in root.iter(q("style:master-page")):
        for part in page:
            if "header" in part.tag or "footer" in part.tag:
                for para in part.iter(q("text:p")):
                    # Page numbers and counts change with the document around them.
                    text = (para.text or "") + "".join(_plain_text(c) for c in para)
                    text = re.sub(r"\d+", "#", text.strip())
                    if text:
                        lines.add(text)
    return lines


def _link(href, fodt_dir, source_dir):
    """A relative target as the source document wrote it: soffice writes it
    relative to the converted file."""
    if not href or not fodt_dir or not source_dir or re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:|^#", href):
        return href
    target = os.path.normpath(os.path.join(fodt_dir, href))
    written = os.path.relpath(target, source_dir)
    # A target that climbs all the way up was written from the root ("/url").
    depth = len([part for part in os.path.abspath(source_dir).split(os.sep) if part])
    return target if written.split(os.sep)[:depth] == [os.pardir] * depth else written


def parse(source, source_dir=None):
    """Reads a .fodt file (a path or a file object) into a Document. With
    source_dir, the folder of the document it was converted from, relative
    hyperlink targets are given as that document wrote them."""
    fodt_dir = os.path.dirname(os.path.abspath(source)) if isinstance(source, (str, os.PathLike)) else None
    root = ET.parse(source).getroot()
    body = root.find(q("office:body"))
    if body is None:
        raise ValueError("no office:body")
    text = body.find(q("office:text"))
    if text is None:
        raise ValueError("not a text document")
    reader = _Reader(root)
    reader.blocks(text, reader.main)
    _drop_quirk_spaces(reader.main)
    _drop_quirk_spaces(reader.side)
    return Document(
        main=reader.main,
        side=reader.side,
        pictures=sum(1 for _ in body.iter(q("draw:image"))),
        tables=sum(1 for _ in body.iter(q("table:table"))),
        list_items=sum(1 for _ in body.iter(q("text:list-item"))),
        notes=sum(1 for _ in body.iter(q("text:note"))),
        links=[_link(a.get("{http://www.w3.org/1999/xlink}href"), fodt_dir, source_dir)
               for a in body.iter(q("text:a"))],
        page_lines=_page_lines(root),
    )

#pragma once
// The page of a section as the merge compares and writes it: paper size and
// orientation, margins, gutter, header and footer distances, columns, page
// numbering, title page and facing pages. Read from an input's document words
// (\paperw, \margl, \landscape, ...) and section words (\pgwsxn, \marglsxn,
// \lndscpsxn, ...); written as section words, every value stated, so that a
// section reads the same whatever the merged document's own page is.
//
// Values are clamped as they are read: a page of absurd numbers (negative or
// huge sizes) becomes the nearest page readers can lay out.

#include "rtf/RtfLexer.h"
#include "rtf/RtfWriter.h"

#include <cstdint>

namespace plyndra {

/// How a section numbers its pages.
enum class PageNumbers : std::uint8_t { Decimal, UpperRoman, LowerRoman, UpperLetter, LowerLetter };

/// Where a section puts its text between the top and bottom margins.
enum class VerticalAlignment : std::uint8_t { Top, Centre, Justified, Bottom };

struct PageSetup {
    // What a document that says nothing has (US Letter, the RTF defaults).
    std::int32_t width = 12240;
    std::int32_t height = 15840;
    std::int32_t marginLeft = 1800;
    std::int32_t marginRight = 1800;
    std::int32_t marginTop = 1440;
    std::int32_t marginBottom = 1440;
    std::int32_t gutter = 0;
    std::int32_t headerDistance = 720;
    std::int32_t footerDistance = 720;
    std::int32_t columns = 1;
    std::int32_t columnSpace = 720;
    std::int32_t firstPageNumber = 1;
    bool landscape = false;
    bool mirrorMargins = false;
    bool facingPages =
        false;              ///< a document setting: left and right pages have headers of their own
    bool titlePage = false; ///< the first page has a header and footer of its own
    bool restartNumbers = false;
    PageNumbers numbers = PageNumbers::Decimal;
    VerticalAlignment alignment = VerticalAlignment::Top;

    bool operator==(const PageSetup &) const = default;

    /// A section must start on a page of its own when its paper or
    /// orientation differs from the section before (readers cannot change
    /// the page mid-page) or it lays out whole pages: a title page, facing
    /// pages, mirrored margins.
    bool needsOwnPage(const PageSetup &before) const {
        return width != before.width || height != before.height || landscape != before.landscape ||
               titlePage || facingPages || mirrorMargins;
    }

    /// Reads a document-level page word (\paperw, \margl, \landscape,
    /// \facingp, \pgnstart, ...); false when `t` is none.
    bool readDocumentWord(const RtfToken &t);
    /// Reads a section word the page models (\pgwsxn, \marglsxn, \cols,
    /// \titlepg, \pgnrestart, ...); false when `t` is none.
    bool readSectionWord(const RtfToken &t);

    /// The page as section words (after a \sectd): every value stated.
    void write(RtfWriter &out) const;
};

} // namespace plyndra

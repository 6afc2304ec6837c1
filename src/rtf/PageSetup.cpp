// A section's page read from document and section words, and written back as
// section words.

#include "rtf/PageSetup.h"

#include <algorithm>

namespace plyndra {

namespace {

// Twips: 110 inches, far above any paper readers print on; 0.1 inch the
// smallest paper.
constexpr std::int32_t kMaxLength = 158400;
constexpr std::int32_t kMinPaper = 144;

// Clamps a length word's parameter into [low, kMaxLength], and a word without a parameter reads as
// 0 before clamping. So a bare \paperw becomes 144, \margl-50 becomes 0, and \paperw200000 becomes
// 158400.
std::int32_t length(const RtfToken &t, std::int32_t low = 0) {
    return std::clamp<std::int32_t>(t.hasParam ? t.param : 0, low, kMaxLength);
}

/// A toggle word: on without a parameter or with one other than 0.
bool toggle(const RtfToken &t) {
    return !t.hasParam || t.param != 0;
}

} // namespace

// Each word only overwrites its own field, so a word given twice keeps its last value. False
// leaves the setup untouched, so the caller can try other readers on the same token. \facingp is
// read only here, and the header and footer distances only as section words.
bool PageSetup::readDocumentWord(const RtfToken &t) {
    if (t.is("paperw"))
        width = length(t, kMinPaper);
    else if (t.is("paperh"))
        height = length(t, kMinPaper);
    else if (t.is("margl"))
        marginLeft = length(t);
    else if (t.is("margr"))
        marginRight = length(t);
    else if (t.is("margt"))
        marginTop = length(t);
    else if (t.is("margb"))
        marginBottom = length(t);
    else if (t.is("gutter"))
        gutter = length(t);
    else if (t.is("landscape"))
        landscape = toggle(t);
    else if (t.is("margmirror"))
        mirrorMargins = toggle(t);
    else if (t.is("facingp"))
        facingPages = toggle(t);
    else if (t.is("pgnstart")) {
        // Numbering that starts at 1 is what a document does anyway: only
        // another number makes its section restart the count.
        firstPageNumber = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 32767);
        // Examples: \pgnstart0 gives 0 and a restart. A bare \pgnstart gives 1 and no restart.
        // \pgnstart40000 is clamped to 32767 and restarts.
        restartNumbers = firstPageNumber != 1;
    } else
        return false;
    return true;
}

// Unlike \pgnstart, \pgnstarts sets only the first number: restarting is decided by \pgnrestart or
// \pgncont alone, whichever comes last. \cols is kept in [1, 99], so \cols0 and a bare \cols both
// give 1, and \cols150 gives 99.
bool PageSetup::readSectionWord(const RtfToken &t) {
    if (t.is("pgwsxn"))
        width = length(t, kMinPaper);
    else if (t.is("pghsxn"))
        height = length(t, kMinPaper);
    else if (t.is("marglsxn"))
        marginLeft = length(t);
    else if (t.is("margrsxn"))
        marginRight = length(t);
    else if (t.is("margtsxn"))
        marginTop = length(t);
    else if (t.is("margbsxn"))
        marginBottom = length(t);
    else if (t.is("guttersxn"))
        gutter = length(t);
    else if (t.is("headery"))
        headerDistance = length(t);
    else if (t.is("footery"))
        footerDistance = length(t);
    else if (t.is("lndscpsxn"))
        landscape = toggle(t);
    else if (t.is("margmirsxn"))
        mirrorMargins = toggle(t);
    else if (t.is("titlepg"))
        titlePage = toggle(t);
    else if (t.is("cols"))
        columns = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 1, 99);
    else if (t.is("colsx"))
        columnSpace = length(t);
    else if (t.is("pgnstarts"))
        firstPageNumber = std::clamp<std::int32_t>(t.hasParam ? t.param : 1, 0, 32767);
    else if (t.is("pgnrestart"))
        restartNumbers = true;
    else if (t.is("pgncont"))
        restartNumbers = false;
    else if (t.is("pgndec"))
        numbers = PageNumbers::Decimal;
    else if (t.is("pgnucrm"))
        numbers = PageNumbers::UpperRoman;
    else if (t.is("pgnlcrm"))
        numbers = PageNumbers::LowerRoman;
    else if (t.is("pgnucltr"))
        numbers = PageNumbers::UpperLetter;
    else if (t.is("pgnlcltr"))
        numbers = PageNumbers::LowerLetter;
    else if (t.is("vertalt"))
        alignment = VerticalAlignment::Top;
    else if (t.is("vertalc"))
        alignment = VerticalAlignment::Centre;
    else if (t.is("vertalj"))
        alignment = VerticalAlignment::Justified;
    else if (t.is("vertalb"))
        alignment = VerticalAlignment::Bottom;
    else
        return false;
    return true;
}

// Writes every length with an explicit parameter, so the section does not depend on the page of
// the document it lands in. facingPages is not written, being a document setting that needsOwnPage
// still compares.
void PageSetup::write(RtfWriter &out) const {
    out.writeWord("pgwsxn", true, width);
    out.writeWord("pghsxn", true, height);
    out.writeWord("marglsxn", true, marginLeft);
    out.writeWord("margrsxn", true, marginRight);
    out.writeWord("margtsxn", true, marginTop);
    out.writeWord("margbsxn", true, marginBottom);
    out.writeWord("guttersxn", true, gutter);
    out.writeWord("headery", true, headerDistance);
    out.writeWord("footery", true, footerDistance);
    // These three have no word that turns them off: after \sectd they are off.
    if (landscape)
        out.writeWord("lndscpsxn");
    if (mirrorMargins)
        out.writeWord("margmirsxn");
    if (titlePage)
        out.writeWord("titlepg");
    out.writeWord("cols", true, columns);
    out.writeWord("colsx", true, columnSpace);
    out.writeWord("pgnstarts", true, firstPageNumber);
    // Both states have a word of their own, so one of them is always written.
    out.writeWord(restartNumbers ? "pgnrestart" : "pgncont");
    static constexpr const char *kNumbers[] = {"pgndec", "pgnucrm", "pgnlcrm", "pgnucltr",
                                               "pgnlcltr"};
    // The array is indexed by the enum's value, so its order must match PageNumbers (Decimal,
    // UpperRoman, LowerRoman, UpperLetter, LowerLetter); reordering either one alone writes the
    // wrong word.
    out.writeWord(kNumbers[static_cast<int>(numbers)]);
    static constexpr const char *kAlignments[] = {"vertalt", "vertalc", "vertalj", "vertalb"};
    // Indexed by VerticalAlignment's value in the order Top, Centre, Justified, Bottom, which this
    // array must follow.
    out.writeWord(kAlignments[static_cast<int>(alignment)]);
}

} // namespace plyndra

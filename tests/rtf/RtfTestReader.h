#pragma once
// A small reader of merged RTF for the tests: the text, paragraph by
// paragraph, and the font, size, boldness and colour of every character.
// It reads only what the merge writes (\uN with one fallback character,
// fonts and colours by table, \plain, \b, \fs, \f, \cf, \par, the paper
// size and orientation of sections and the text of their headers and
// footers) and skips every other destination.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace plyndra {

struct CharFormat {
    QString font;
    int halfPoints = 24;
    bool bold = false;
    QString colour; ///< "r,g,b", empty for the automatic colour

    bool operator==(const CharFormat &) const = default;
};

/// A section as readers take it: its settings are those in force where it
/// ends (a \sect, or the document's end, where only the top level's count),
/// and a header or footer kind it has no group of comes from the section
/// before.
struct ReadSection {
    QString start; ///< "first", else its \sbk... word without "sbk" ("page" by default)
    int width = 0; ///< of its paper, in twips
    int height = 0;
    bool landscape = false;
    QStringList headers; ///< "kind=text" of each header and footer it shows, in kind order
    int firstParagraph = 0;
};

struct ReadDocument {
    QStringList paragraphs;          ///< the last one is the text after the last \par
    QStringList paragraphStyles;     ///< the style name in force at each \par
    std::vector<CharFormat> formats; ///< one per character of text() (breaks included)
    std::vector<ReadSection> sections;
    QString text() const { return paragraphs.join(QLatin1Char('\n')); }
    /// The format of the first character of the first occurrence of `needle`.
    CharFormat formatOf(const QString &needle) const;
    /// Each section as "start WIDTHxHEIGHT[ landscape][ kind=text...]: paragraph|paragraph".
    QStringList sectionSummary() const;
};

ReadDocument readRtf(const QByteArray &rtf);

/// Empty when `rtf` is one balanced RTF document of 7-bit bytes (nothing but
/// line ends after its closing brace, no \bin); else what is wrong.
QString wellFormedProblem(const QByteArray &rtf);

} // namespace plyndra

#pragma once
// A small reader of merged RTF for the tests: the text, paragraph by
// paragraph, and the font, size, boldness and colour of every character.
// It reads only what the merge writes (\uN with one fallback character,
// fonts and colours by table, \plain, \b, \fs, \f, \cf, \par) and skips
// every other destination.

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

struct ReadDocument {
    QStringList paragraphs;          ///< the last one is the text after the last \par
    QStringList paragraphStyles;     ///< the style name in force at each \par
    std::vector<CharFormat> formats; ///< one per character of text() (breaks included)
    QString text() const { return paragraphs.join(QLatin1Char('\n')); }
    /// The format of the first character of the first occurrence of `needle`.
    CharFormat formatOf(const QString &needle) const;
};

ReadDocument readRtf(const QByteArray &rtf);

/// Empty when `rtf` is one balanced RTF document of 7-bit bytes (nothing but
/// line ends after its closing brace, no \bin); else what is wrong.
QString wellFormedProblem(const QByteArray &rtf);

} // namespace plyndra

#include "RtfTestReader.h"

#include "rtf/RtfLexer.h"

#include <QHash>

#include <cstring>

namespace plyndra {

CharFormat ReadDocument::formatOf(const QString &needle) const {
    const qsizetype at = text().indexOf(needle);
    if (at < 0 || at >= static_cast<qsizetype>(formats.size()))
        return CharFormat{QStringLiteral("<not found>"), 0, false, QString()};
    return formats[static_cast<std::size_t>(at)];
}

namespace {

struct State {
    int font = 0;
    CharFormat format;
    int colour = 0;
    int style = -1;
    enum { Body, Skip, FontTable, ColourTable, StyleSheet } kind = Body;
    bool fresh = true;
};

} // namespace

ReadDocument readRtf(const QByteArray &rtf) {
    ReadDocument doc;
    doc.paragraphs.append(QString());
    QHash<int, QString> fonts;
    QHash<int, QString> styles;
    std::vector<QString> colours{QString()};
    int deff = 0;
    int fontEntry = -1;
    QString fontName;
    int rgb[3] = {0, 0, 0};
    bool rgbSeen = false;
    int skipFallback = 0;

    RtfLexer lexer(rtf.constData(), rtf.size());
    std::vector<State> stack{State{}};
    auto put = [&](char16_t c) {
        if (skipFallback > 0) {
            --skipFallback;
            return;
        }
        State &s = stack.back();
        if (s.kind != State::Body)
            return;
        CharFormat f = s.format;
        f.font = fonts.value(s.font);
        f.colour = s.colour >= 0 && s.colour < static_cast<int>(colours.size())
                       ? colours[static_cast<std::size_t>(s.colour)]
                       : QString();
        doc.paragraphs.back().append(QChar(c));
        doc.formats.push_back(f);
    };
    RtfToken t;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        State &s = stack.back();
        switch (t.type) {
        case RtfTokenType::GroupOpen:
            skipFallback = 0;
            stack.push_back(stack.back());
            stack.back().fresh = true;
            continue;
        case RtfTokenType::GroupClose:
            skipFallback = 0;
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        case RtfTokenType::Symbol:
            if (t.hex == '*' && s.fresh) {
                s.kind = State::Skip;
                continue;
            }
            s.fresh = false;
            if (t.hex == '{' || t.hex == '}' || t.hex == '\\')
                put(t.hex);
            else if (t.hex == '~')
                put(u'\u00a0');
            continue;
        case RtfTokenType::Hex:
            s.fresh = false;
            put(t.hex);
            continue;
        case RtfTokenType::Text:
            s.fresh = false;
            for (qsizetype i = 0; i < t.textLength; ++i) {
                const char c = t.text[i];
                if (c == '\r' || c == '\n')
                    continue;
                if (s.kind == State::StyleSheet) {
                    if (c == ';') {
                        styles.insert(s.style, fontName.trimmed());
                        fontName.clear();
                    } else {
                        fontName.append(QLatin1Char(c));
                    }
                } else if (s.kind == State::FontTable) {
                    if (c == ';') {
                        fonts.insert(fontEntry, fontName.trimmed());
                        fontName.clear();
                    } else {
                        fontName.append(QLatin1Char(c));
                    }
                } else if (s.kind == State::ColourTable) {
                    if (c == ';') {
                        colours.push_back(
                            rgbSeen ? QStringLiteral("%1,%2,%3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2])
                                    : QString());
                        rgb[0] = rgb[1] = rgb[2] = 0;
                        rgbSeen = false;
                    }
                } else {
                    put(static_cast<unsigned char>(c));
                }
            }
            continue;
        case RtfTokenType::Binary:
            lexer.readBinary(t.param, [](const char *, qsizetype) {});
            continue;
        case RtfTokenType::Word:
        case RtfTokenType::End:
            break;
        }
        const bool fresh = s.fresh;
        s.fresh = false;
        const int p = t.hasParam ? t.param : -1;
        if (fresh && (t.is("fonttbl"))) {
            s.kind = State::FontTable;
        } else if (fresh && t.is("colortbl")) {
            s.kind = State::ColourTable;
            colours.clear();
        } else if (fresh && t.is("stylesheet")) {
            s.kind = State::StyleSheet;
        } else if (t.is("s") || t.is("cs") || t.is("ds") || t.is("ts")) {
            if (s.kind == State::StyleSheet)
                fontName.clear();
            s.style = p;
        } else if (fresh && (t.is("info") || t.is("pict") || t.is("header") || t.is("footer") ||
                             t.is("footnote") || t.is("fldinst") || t.is("listtable") ||
                             t.is("listoverridetable") || t.is("pntext") || t.is("listtext") ||
                             t.is("object"))) {
            s.kind = State::Skip;
        } else if (t.is("f") && s.kind == State::FontTable) {
            fontEntry = p;
            fontName.clear();
        } else if (t.is("red") || t.is("green") || t.is("blue")) {
            rgb[t.is("red") ? 0 : t.is("green") ? 1 : 2] = p;
            rgbSeen = true;
        } else if (t.is("deff")) {
            deff = p;
        } else if (t.is("f")) {
            s.font = p;
        } else if (t.is("fs")) {
            s.format.halfPoints = p;
        } else if (t.is("b")) {
            s.format.bold = p != 0;
        } else if (t.is("cf")) {
            s.colour = p < 0 ? 0 : p;
        } else if (t.is("pard")) {
            s.style = -1;
        } else if (t.is("plain")) {
            s.format = CharFormat{};
            s.font = deff;
            s.colour = 0;
        } else if (t.is("u") && t.hasParam) {
            put(static_cast<char16_t>(p & 0xFFFF));
            skipFallback = 1;
        } else if (t.is("par") && s.kind == State::Body) {
            doc.paragraphs.append(QString());
            doc.paragraphStyles.append(styles.value(s.style));
            CharFormat f;
            doc.formats.push_back(f); // the break
        } else if (t.is("tab")) {
            put(u'\t');
        }
    }
    return doc;
}

QString wellFormedProblem(const QByteArray &rtf) {
    if (!rtf.startsWith("{\\rtf1"))
        return QStringLiteral("does not start with {\\rtf1");
    for (const char c : rtf)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QStringLiteral("holds a byte above 127");
    RtfLexer lexer(rtf.constData(), rtf.size());
    RtfToken t;
    qint64 depth = 0;
    bool closed = false;
    for (lexer.next(t); t.type != RtfTokenType::End; lexer.next(t)) {
        if (closed) {
            if (t.type == RtfTokenType::Text &&
                QByteArray(t.text, t.textLength).trimmed().isEmpty())
                continue;
            return QStringLiteral("bytes after the closing brace");
        }
        if (t.type == RtfTokenType::GroupOpen)
            ++depth;
        else if (t.type == RtfTokenType::GroupClose && --depth == 0)
            closed = true;
        else if (t.type == RtfTokenType::Binary)
            return QStringLiteral("holds \\bin");
        else if (t.type == RtfTokenType::Symbol && t.hex == 0)
            return QStringLiteral("holds an overlong control word or a NUL");
    }
    if (!closed)
        return QStringLiteral("unbalanced: %1 groups left open").arg(depth);
    return {};
}

} // namespace plyndra

// The INI text as a stream: the text form (UTF-8, UTF-16 transcoded), the
// line judge that finds a key and where a new one goes, and the copy that
// writes the text back with one change.
#include "settings/IniScan.h"

#include "codepage/CodePage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace plyndra {

qint64 IniMemorySource::read(char *into, qint64 size) {
    const qsizetype n = std::min<qsizetype>({qsizetype(size), m_blockSize, m_bytes.size() - m_at});
    if (n > 0)
        std::memcpy(into, m_bytes.data() + m_at, std::size_t(n));
    m_at += n;
    return n;
}

bool IniMemorySource::rewind() {
    m_at = 0;
    return true;
}

namespace {

constexpr qsizetype kBlockSize = qsizetype(1) << 16;

#ifdef Q_OS_WIN
const QByteArray kNativeLineEnding = QByteArrayLiteral("\r\n");
#else
const QByteArray kNativeLineEnding = QByteArrayLiteral("\n");
#endif

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool startsLikeMark(QByteArrayView text) {
    return text.startsWith("\xEF\xBB\xBF") || text.startsWith("\xFF\xFE") ||
           text.startsWith("\xFE\xFF");
}

/// The bytes of a source as UTF-8 text, a piece at a time: a UTF-8 mark is
/// dropped, UTF-16 with a mark is transcoded, anything else is taken as it is.
class Utf8Text {
public:
    explicit Utf8Text(IniSource &source)
        : m_source(source), m_block(kBlockSize, Qt::Uninitialized) {}

    /// The next piece of text in `piece` (empty at the end); false when the
    /// source cannot be read.
    bool next(QByteArrayView &piece) {
        if (!m_started)
            return start(piece);
        if (m_ended) {
            piece = {};
            return true;
        }
        const qint64 n = m_source.read(m_block.data(), m_block.size());
        if (n < 0)
            return false;
        return deliver(QByteArrayView(m_block.constData(), n), n == 0, piece);
    }

private:
    bool start(QByteArrayView &piece) {
        m_started = true;
        // Enough bytes to know the mark, however small the source's blocks.
        qsizetype have = 0;
        bool atEnd = false;
        while (have < 3) {
            const qint64 n = m_source.read(m_block.data() + have, m_block.size() - have);
            if (n < 0)
                return false;
            if (n == 0) {
                atEnd = true;
                break;
            }
            have += n;
        }
        QByteArrayView head(m_block.constData(), have);
        if (head.startsWith("\xEF\xBB\xBF")) {
            head = head.sliced(3);
        } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
            m_decoder.emplace(head.startsWith("\xFF\xFE") ? kCodePageUtf16Le : kCodePageUtf16Be);
            m_encoder.emplace(kCodePageUtf8);
            head = head.sliced(2);
        }
        return deliver(head, atEnd, piece);
    }

    bool deliver(QByteArrayView bytes, bool atEnd, QByteArrayView &piece) {
        m_ended = atEnd;
        if (!m_decoder) {
            piece = bytes;
        } else {
            m_text.resize(0);
            m_decoder->decode(std::string_view(bytes.data(), std::size_t(bytes.size())), m_text);
            if (atEnd)
                m_decoder->finish(m_text);
            m_converted.resize(0);
            m_encoder->encode(m_text, m_converted);
            if (atEnd)
                m_encoder->finish(m_converted);
            piece = m_converted;
        }
        // Only the mark, or half a character, gives no text yet: an empty
        // piece means the end.
        return piece.isEmpty() && !atEnd ? next(piece) : true;
    }

    IniSource &m_source;
    QByteArray m_block;
    bool m_started = false;
    bool m_ended = false;
    std::optional<CodePageDecoder> m_decoder;
    std::optional<CodePageEncoder> m_encoder;
    QString m_text;
    QByteArray m_converted;
};

/// Text added a piece at a time and kept as QString::trimmed() would give
/// it: the first `keep` units of it, its length, and its last character.
class TrimmedText {
public:
    explicit TrimmedText(qsizetype keep) : m_keep(keep) {}

    void add(QStringView piece) {
        for (const QChar c : piece) {
            const bool space = c.isSpace();
            if (!m_started && space)
                continue;
            m_started = true;
            ++m_length;
            if (!space) {
                m_trimmedLength = m_length;
                m_last = c;
            }
            if (m_text.size() < m_keep)
                m_text.append(c);
        }
    }
    /// More than `keep` units once trimmed: adding more cannot change that.
    bool overflowed() const { return m_trimmedLength > m_keep; }
    qsizetype length() const { return m_trimmedLength; }
    /// The first min(keep, length()) units.
    QStringView kept() const {
        return QStringView(m_text).first(std::min(m_keep, m_trimmedLength));
    }
    QChar last() const { return m_last; }

private:
    qsizetype m_keep;
    QString m_text;
    qsizetype m_length = 0;        ///< units since the first non-space one
    qsizetype m_trimmedLength = 0; ///< up to the last non-space one
    QChar m_last;
    bool m_started = false;
};

/// A name or value of a line, decoded as it passes (ASCII as it is, the
/// rest through a UTF-8 decoder from its first byte that is not ASCII on).
class LinePart {
public:
    explicit LinePart(qsizetype keep) : m_text(keep) {}
    void reset(qsizetype keep) {
        m_decoder.reset();
        m_text = TrimmedText(keep);
    }
    void add(QByteArrayView bytes) {
        if (m_text.overflowed())
            return;
        if (!m_decoder && std::all_of(bytes.begin(), bytes.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x80;
            })) {
            m_text.add(QString::fromLatin1(bytes));
            return;
        }
        if (!m_decoder)
            m_decoder.emplace(kCodePageUtf8);
        m_piece.resize(0);
        m_decoder->decode(std::string_view(bytes.data(), std::size_t(bytes.size())), m_piece);
        m_text.add(m_piece);
    }
    const TrimmedText &finish() {
        if (m_decoder) {
            m_piece.resize(0);
            m_decoder->finish(m_piece);
            m_text.add(m_piece);
            m_decoder.reset();
        }
        return m_text;
    }

private:
    std::optional<CodePageDecoder> m_decoder;
    TrimmedText m_text;
    QString m_piece;
};

/// What a read returns for a value: one pair of matching outer quotes
/// removed, cut to the longest read.
QString valueOf(const TrimmedText &text) {
    const QStringView kept = text.kept();
    const qsizetype length = text.length();
    if (length >= 2 && (kept.front() == u'"' || kept.front() == u'\'') &&
        text.last() == kept.front())
        return kept.sliced(1, std::min(length - 2, kIniMaxValueLength)).toString();
    return kept.first(std::min(length, kIniMaxValueLength)).toString();
}

bool sameName(const TrimmedText &name, const QString &wanted) {
    return !name.overflowed() && name.kept().compare(wanted, Qt::CaseInsensitive) == 0;
}

/// Where a key is or goes in the text, and what a read returns.
struct KeyPlace {
    bool sectionFound = false;
    bool keyFound = false;
    QString value;                   ///< keyFound: as a read returns it
    qint64 valueStart = 0;           ///< keyFound: where the value's bytes start (after blanks)
    qint64 valueEnd = 0;             ///< keyFound: the end of the key line's text
    qint64 insertAt = 0;             ///< sectionFound, !keyFound: past the section's last key line
    bool insertAfterUnended = false; ///< that line ends the text without a line ending
    QByteArray firstLineEnding;      ///< empty: none, or no line at all
    bool startsLikeMark = false;     ///< the text begins like a byte-order mark
    bool endsUnended = false;        ///< scanned to the end: the last line has no ending
};

/// Judges the lines of the text as they pass and finds the key's place.
/// A key is wanted when `key` is not empty; otherwise only the start of the
/// text is looked at.
class KeyScanner {
public:
    KeyScanner(const QString &section, const QString &key)
        : m_section(section.trimmed()), m_key(key.trimmed()) {}

    /// Takes the next piece of text; true once the place is known (the key's
    /// line or the end of its section has passed), when no more is needed.
    bool feed(QByteArrayView piece) {
        if (m_head.size() < 3)
            m_head += piece.first(std::min<qsizetype>(3 - m_head.size(), piece.size()));
        if (m_key.isEmpty())
            return m_head.size() >= 3;
        for (qsizetype i = 0; i < piece.size() && !m_done; ++i)
            i = take(piece, i);
        flushRun(piece, piece.size());
        if (m_runStart >= 0)
            m_runStart = 0; // the run goes on in the next piece
        m_offset += piece.size();
        return m_done;
    }

    /// The end of the text.
    const KeyPlace &finish() {
        m_place.startsLikeMark = startsLikeMark(m_head);
        if (m_key.isEmpty() || m_done)
            return m_place;
        if (m_pendingCr) {
            completeLine(QByteArrayLiteral("\r"), m_offset);
        } else if (m_lineOpen) {
            endText(m_offset);
            completeLine(QByteArray(), m_offset);
        }
        if (!m_done)
            m_place.endsUnended = m_lastUnended;
        return m_place;
    }

    const KeyPlace &place() {
        m_place.startsLikeMark = startsLikeMark(m_head);
        return m_place;
    }

private:
    enum class Phase { Blanks, Ignored, SectionName, KeyName, ValueBlanks, Value };
    enum class LineKind { Other, Section, Key };

    /// Takes the byte at `i` (and, where it can, the run after it); returns
    /// the index of the last byte taken.
    qsizetype take(QByteArrayView piece, qsizetype i) {
        const char c = piece[i];
        const qint64 at = m_offset + i;
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n') {
                completeLine(QByteArrayLiteral("\r\n"), at + 1);
                return i;
            }
            completeLine(QByteArrayLiteral("\r"), at);
            if (m_done)
                return i;
        }
        if (c == '\r' || c == '\n') {
            flushRun(piece, i);
            endText(at);
            if (c == '\r')
                m_pendingCr = true;
            else
                completeLine(QByteArrayLiteral("\n"), at + 1);
            return i;
        }
        if (!m_lineOpen)
            startLine();
        switch (m_phase) {
        case Phase::Blanks:
            if (isBlank(c))
                return i;
            if (c == ';') {
                m_phase = Phase::Ignored;
                return skipTo(piece, i, "\r\n");
            }
            if (c == '[') {
                m_phase = Phase::SectionName;
                m_runStart = i + 1;
                return i;
            }
            m_phase = Phase::KeyName;
            m_runStart = i;
            return take(piece, i);
        case Phase::Ignored:
            return skipTo(piece, i, "\r\n");
        case Phase::SectionName:
            if (c != ']')
                return skipTo(piece, i, "]\r\n");
            flushRun(piece, i);
            m_kind = LineKind::Section;
            m_phase = Phase::Ignored;
            return i;
        case Phase::KeyName:
            if (c != '=')
                return skipTo(piece, i, "=\r\n");
            flushRun(piece, i);
            m_kind = LineKind::Key;
            m_keyMatches = m_inSection && !m_place.keyFound && sameName(m_name.finish(), m_key);
            if (m_keyMatches)
                m_value.reset(kIniMaxValueLength + 2);
            m_phase = Phase::ValueBlanks;
            m_runStart = i + 1;
            return i;
        case Phase::ValueBlanks:
            if (isBlank(c))
                return i;
            m_valueStart = at;
            m_phase = Phase::Value;
            return skipTo(piece, i, "\r\n");
        case Phase::Value:
            return skipTo(piece, i, "\r\n");
        }
        return i;
    }

    /// The index of the byte before the next of `stops` in `piece` after `i`
    /// (or of the last byte of the piece).
    static qsizetype skipTo(QByteArrayView piece, qsizetype i, const char *stops) {
        const char *end = piece.data() + piece.size();
        const char *found = std::find_if(piece.data() + i + 1, end, [stops](char c) {
            return c != '\0' && std::strchr(stops, c) != nullptr;
        });
        return (found - piece.data()) - 1;
    }

    /// Hands the bytes of the current name or value from the run's start up
    /// to `end` (not included) to its decoder.
    void flushRun(QByteArrayView piece, qsizetype end) {
        if (m_runStart < 0)
            return;
        const QByteArrayView run =
            piece.sliced(m_runStart, std::max<qsizetype>(end - m_runStart, 0));
        switch (m_phase) {
        case Phase::SectionName:
            m_name.add(run);
            break;
        case Phase::KeyName:
            m_name.add(run);
            break;
        case Phase::ValueBlanks:
        case Phase::Value:
            if (m_keyMatches)
                m_value.add(run);
            break;
        case Phase::Blanks:
        case Phase::Ignored:
            break;
        }
        m_runStart = end;
    }

    void startLine() {
        m_lineOpen = true;
        m_phase = Phase::Blanks;
        m_kind = LineKind::Other;
        m_runStart = -1;
        // Names can match only up to the longer wanted one (case folding
        // keeps lengths; twice that is ample); a value is read up to what a
        // read returns, past a quote.
        m_name.reset(std::max(m_section.size(), m_key.size()) * 2 + 2);
        m_keyMatches = false;
    }

    /// The current line's text ends at `at` (its ending, if any, follows).
    void endText(qint64 at) {
        if (!m_lineOpen)
            startLine();
        m_runStart = -1;
        switch (m_phase) {
        case Phase::SectionName:
            m_kind = LineKind::Section;
            break;
        case Phase::ValueBlanks:
            m_valueStart = at;
            break;
        case Phase::Blanks:
        case Phase::Ignored:
        case Phase::KeyName:
        case Phase::Value:
            break;
        }
        m_textEnd = at;
    }

    /// The line is complete with `ending`; the next one starts at `next`.
    void completeLine(const QByteArray &ending, qint64 next) {
        if (m_lines++ == 0)
            m_place.firstLineEnding = ending;
        m_lastUnended = ending.isEmpty();
        m_lineOpen = false;
        if (m_kind == LineKind::Section) {
            const bool matches = sameName(m_name.finish(), m_section);
            if (m_inSection) {
                m_done = true; // the section ended without the key
            } else if (matches && !m_place.sectionFound) {
                m_place.sectionFound = true;
                m_inSection = true;
                insertAfter(next, ending);
            }
        } else if (m_kind == LineKind::Key && m_inSection) {
            if (m_keyMatches) {
                m_place.keyFound = true;
                m_place.value = valueOf(m_value.finish());
                m_place.valueStart = m_valueStart;
                m_place.valueEnd = m_textEnd;
                m_done = true;
            } else {
                insertAfter(next, ending);
            }
        }
    }

    void insertAfter(qint64 next, const QByteArray &ending) {
        m_place.insertAt = next;
        m_place.insertAfterUnended = ending.isEmpty();
    }

    QString m_section;
    QString m_key;
    KeyPlace m_place;
    QByteArray m_head; ///< the first bytes of the text
    qint64 m_offset = 0;
    qint64 m_lines = 0;
    bool m_done = false;
    bool m_inSection = false;
    bool m_lastUnended = false;

    // The line being read.
    bool m_lineOpen = false;
    bool m_pendingCr = false; ///< its text ended with a CR; an LF next belongs to its ending
    Phase m_phase = Phase::Blanks;
    LineKind m_kind = LineKind::Other;
    qsizetype m_runStart = -1; ///< where the bytes of its name or value start in this piece
    LinePart m_name{0};
    LinePart m_value{0};
    bool m_keyMatches = false;
    qint64 m_valueStart = 0;
    qint64 m_textEnd = 0;
};

/// Runs `scanner` over the text until it knows the place or the text ends.
bool scan(IniSource &source, KeyScanner &scanner) {
    Utf8Text text(source);
    for (;;) {
        QByteArrayView piece;
        if (!text.next(piece))
            return false;
        if (piece.isEmpty()) {
            scanner.finish();
            return true;
        }
        if (scanner.feed(piece))
            return true;
    }
}

} // namespace

IniLookup findIniValue(IniSource &source, const QString &section, const QString &key,
                       QString &value) {
    if (key.trimmed().isEmpty())
        return IniLookup::Missing;
    KeyScanner scanner(section, key);
    if (!scan(source, scanner))
        return IniLookup::Failed;
    const KeyPlace &place = scanner.place();
    if (!place.keyFound)
        return IniLookup::Missing;
    value = place.value;
    return IniLookup::Found;
}

bool isWritableIniKey(const QString &section, const QString &key, const QString &value) {
    const auto holdsLineBreak = [](const QString &s) {
        return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
    };
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    return !sectionName.isEmpty() && !keyName.isEmpty() && !holdsLineBreak(section) &&
           !holdsLineBreak(key) && !holdsLineBreak(value) &&
           !sectionName.contains(QLatin1Char(']')) && !keyName.contains(QLatin1Char('=')) &&
           !keyName.startsWith(QLatin1Char('[')) && !keyName.startsWith(QLatin1Char(';'));
}

bool rewriteIni(IniSource &source, const QString &section, const QString &key,
                const std::optional<QString> &value,
                const std::function<bool(QByteArrayView)> &write) {
    if (value && !isWritableIniKey(section, key, *value))
        return false;
    KeyScanner scanner(section, value ? key : QString());
    if (!scan(source, scanner) || !source.rewind())
        return false;
    const KeyPlace &place = scanner.place();

    // The change: `insertion` in place of the bytes from `cutFrom` to `cutTo`.
    constexpr qint64 kAtEnd = std::numeric_limits<qint64>::max();
    qint64 cutFrom = kAtEnd;
    qint64 cutTo = kAtEnd;
    QByteArray insertion;
    if (value) {
        const QByteArray ending =
            place.firstLineEnding.isEmpty() ? kNativeLineEnding : place.firstLineEnding;
        const QByteArray keyLine = key.trimmed().toUtf8() + '=' + value->toUtf8();
        if (place.keyFound) {
            cutFrom = place.valueStart;
            cutTo = place.valueEnd;
            insertion = value->toUtf8();
        } else if (place.sectionFound) {
            cutFrom = cutTo = place.insertAt;
            insertion = (place.insertAfterUnended ? ending : QByteArray()) + keyLine + ending;
        } else {
            insertion = (place.endsUnended ? ending : QByteArray()) + '[' +
                        section.trimmed().toUtf8() + ']' + ending + keyLine + ending;
        }
    }

    if (place.startsLikeMark && !write("\xEF\xBB\xBF"))
        return false;
    Utf8Text text(source);
    qint64 offset = 0;
    bool inserted = false;
    for (;;) {
        QByteArrayView piece;
        if (!text.next(piece))
            return false;
        if (piece.isEmpty())
            break;
        const qint64 end = offset + piece.size();
        // What of the piece lies before the cut, then after it.
        const qint64 before = std::clamp(cutFrom, offset, end) - offset;
        if (before > 0 && !write(piece.first(before)))
            return false;
        if (!inserted && cutFrom <= end && cutFrom < kAtEnd) {
            if (!write(insertion))
                return false;
            inserted = true;
        }
        const qint64 after = std::clamp(cutTo, offset, end) - offset;
        if (after < piece.size() && !write(piece.sliced(after)))
            return false;
        offset = end;
    }
    return inserted || insertion.isEmpty() || write(insertion);
}

} // namespace plyndra

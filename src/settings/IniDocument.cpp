// The INI layer: parsing, value look-up and in-place replacement, and the
// file reads and writes (a write goes through a temporary file and a rename).
#include "settings/IniDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace plyndra {

namespace {

#ifdef Q_OS_WIN
const QByteArray kNativeLineEnding = QByteArrayLiteral("\r\n");
#else
const QByteArray kNativeLineEnding = QByteArrayLiteral("\n");
#endif

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

qsizetype skipBlanks(const QByteArray &text, qsizetype from) {
    while (from < text.size() && isBlank(text.at(from)))
        ++from;
    return from;
}

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool holdsLineBreak(const QString &s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

/// UTF-8 bytes as text, a U+FEFF at the front kept (QString::fromUtf8 drops it).
QString textOf(QByteArrayView bytes) {
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(bytes);
}

bool startsWithMark(const QByteArray &text) {
    return text.startsWith("\xEF\xBB\xBF") || text.startsWith("\xFF\xFE") ||
           text.startsWith("\xFE\xFF");
}

/// Contents as UTF-8 bytes: a UTF-8 mark is dropped, UTF-16 with a mark is
/// transcoded, anything else is taken as it is.
QByteArray asUtf8(const QByteArray &contents) {
    if (contents.startsWith("\xEF\xBB\xBF"))
        return contents.mid(3);
    const auto utf16 = [&](QStringConverter::Encoding encoding) {
        QStringDecoder decode(encoding, QStringConverter::Flag::Stateless);
        return QString(decode(QByteArrayView(contents).sliced(2))).toUtf8();
    };
    if (contents.startsWith("\xFF\xFE"))
        return utf16(QStringConverter::Utf16LE);
    if (contents.startsWith("\xFE\xFF"))
        return utf16(QStringConverter::Utf16BE);
    return contents;
}

QString unquoted(QString value) {
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniDocument IniDocument::fromBytes(const QByteArray &contents) {
    IniDocument doc;
    const QByteArray text = asUtf8(contents);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype newline = text.indexOf('\n', start);
        Line line;
        if (newline < 0) {
            line.text = text.mid(start);
            start = text.size();
        } else {
            const bool crlf = newline > start && text.at(newline - 1) == '\r';
            const qsizetype end = crlf ? newline - 1 : newline;
            line.text = text.mid(start, end - start);
            line.ending = crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
            start = newline + 1;
        }
        doc.m_lines.push_back(std::move(line));
    }
    return doc;
}

IniDocument::ParsedLine IniDocument::parse(const QByteArray &text) {
    ParsedLine parsed;
    const qsizetype first = skipBlanks(text, 0);
    if (first >= text.size() || text.at(first) == ';')
        return parsed;
    if (text.at(first) == '[') {
        const qsizetype close = text.indexOf(']', first + 1);
        const qsizetype end = close < 0 ? text.size() : close;
        parsed.kind = LineKind::Section;
        parsed.name = textOf(text.mid(first + 1, end - first - 1)).trimmed();
        return parsed;
    }
    const qsizetype equals = text.indexOf('=', first);
    if (equals < 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = textOf(text.mid(first, equals - first)).trimmed();
    parsed.valueAt = equals + 1;
    return parsed;
}

qsizetype IniDocument::findSection(const QString &section) const {
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        const ParsedLine parsed = parse(m_lines[size_t(i)].text);
        if (parsed.kind == LineKind::Section && sameName(parsed.name, wanted))
            return i;
    }
    return -1;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const {
    const qsizetype at = findSection(section);
    if (at < 0)
        return std::nullopt;
    const QString wanted = key.trimmed();
    for (size_t i = size_t(at) + 1; i < m_lines.size(); ++i) {
        const QByteArray &text = m_lines[i].text;
        const ParsedLine parsed = parse(text);
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind == LineKind::Key && sameName(parsed.name, wanted))
            return unquoted(textOf(text.mid(parsed.valueAt))).left(kIniMaxValueLength);
    }
    return std::nullopt;
}

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value) {
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || holdsLineBreak(section) ||
        holdsLineBreak(key) || holdsLineBreak(value) || sectionName.contains(QLatin1Char(']')) ||
        keyName.contains(QLatin1Char('=')) || keyName.startsWith(QLatin1Char('[')) ||
        keyName.startsWith(QLatin1Char(';')))
        return false;

    const QByteArray ending = newLineEnding();
    const QByteArray keyLine = keyName.toUtf8() + '=' + value.toUtf8();
    const qsizetype at = findSection(sectionName);
    if (at < 0) {
        if (!m_lines.empty() && m_lines.back().ending.isEmpty())
            m_lines.back().ending = ending;
        m_lines.push_back({'[' + sectionName.toUtf8() + ']', ending});
        m_lines.push_back({keyLine, ending});
        return true;
    }

    size_t insertAfter = size_t(at);
    for (size_t i = size_t(at) + 1; i < m_lines.size(); ++i) {
        Line &line = m_lines[i];
        const ParsedLine parsed = parse(line.text);
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind != LineKind::Key)
            continue;
        if (sameName(parsed.name, keyName)) {
            // Keep the key as spelled in the file and the blanks after "=".
            const qsizetype valueAt = skipBlanks(line.text, parsed.valueAt);
            line.text = line.text.left(valueAt) + value.toUtf8();
            return true;
        }
        insertAfter = i;
    }
    if (m_lines[insertAfter].ending.isEmpty())
        m_lines[insertAfter].ending = ending;
    m_lines.insert(m_lines.begin() + qsizetype(insertAfter) + 1, Line{keyLine, ending});
    return true;
}

QByteArray IniDocument::newLineEnding() const {
    if (!m_lines.empty() && !m_lines.front().ending.isEmpty())
        return m_lines.front().ending;
    return kNativeLineEnding;
}

QByteArray IniDocument::toBytes() const {
    QByteArray out;
    // Text that itself begins like a byte-order mark (after a mark that was
    // dropped) keeps a UTF-8 mark in front, so that it reads back as it is.
    if (!m_lines.empty() && startsWithMark(m_lines.front().text))
        out += "\xEF\xBB\xBF";
    for (const Line &line : m_lines)
        out += line.text + line.ending;
    return out;
}

namespace {

/// The file's bytes; nullopt when it exists but cannot be read.
std::optional<QByteArray> readExisting(const QString &path) {
    if (QFileInfo(path).isDir())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return contents;
}

} // namespace

IniReadResult readIniValue(const QString &path, const QString &section, const QString &key) {
    if (!QFileInfo::exists(path))
        return {IniReadStatus::Missing, {}};
    const std::optional<QByteArray> contents = readExisting(path);
    if (!contents)
        return {IniReadStatus::Failed, {}};
    std::optional<QString> value = IniDocument::fromBytes(*contents).value(section, key);
    if (!value)
        return {IniReadStatus::Missing, {}};
    return {IniReadStatus::Found, std::move(*value)};
}

bool writeIniValue(const QString &path, const QString &section, const QString &key,
                   const QString &value) {
    IniDocument doc;
    if (QFileInfo::exists(path)) {
        const std::optional<QByteArray> contents = readExisting(path);
        if (!contents)
            return false;
        doc = IniDocument::fromBytes(*contents);
    }
    if (!doc.setValue(section, key, value))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = doc.toBytes();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace plyndra

// The RTF merge's facade: the merge state behind RtfMerger, and the pieces
// that need no splicer (name and separator lines, plain-text inputs).

#include "rtf/RtfMerger.h"

#include "rtf/BodyOutput.h"
#include "rtf/CodePageTable.h"
#include "rtf/HeaderTables.h"
#include "rtf/InputSplicer.h"
#include "rtf/RtfWriter.h"
#include "rtf/SectionLayout.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace plyndra {

namespace {

// The paragraph and character format of text that brings none: the default
// font (f0: Tahoma, GB2312 character set), 10 pt.
constexpr char kDefaultFormat[] = "\\pard\\plain\\fs20";
constexpr char kDefaultCharacters[] = "\\plain\\fs20";

} // namespace

class RtfMerger::Private {
public:
    Private(ByteSink sink, qsizetype blockSize, const QString &spillFolder)
        : tables(codePages, spillFolder), body(std::move(sink), blockSize), sections(spillFolder) {}

    /// Where an RTF input's body goes; writes what goes before it.
    BodyStart startBody(RtfMerger &merger, const InputSection &section);

    CodePageTables codePages;
    HeaderTables tables;
    BodyOutput body;
    SectionLayout sections;
    /// What inputs given by a read function are read into: one block for all.
    std::vector<char> readBlock;
    bool seenRtf = false;
    bool bodyEmpty = true;     ///< nothing is written yet
    bool nameLineNext = false; ///< the next line is an input's name line
    bool namePending = false;  ///< a name line waits for its input's body
    QString nameLine;
};

RtfMerger::RtfMerger(ByteSink body, qsizetype blockSize, const QString &spillFolder)
    : d(std::make_unique<Private>(std::move(body), std::max<qsizetype>(blockSize, 1),
                                  spillFolder)) {}

RtfMerger::~RtfMerger() = default;

void RtfMerger::beginInput() {
    writeNameLine();
    d->nameLineNext = true;
}

void RtfMerger::appendLine(QStringView line) {
    if (d->nameLineNext) {
        d->nameLineNext = false;
        d->namePending = true;
        d->nameLine = line.toString();
        return;
    }
    writeNameLine();
    writeLine(line);
}

void RtfMerger::writeNameLine() {
    if (d->namePending) {
        d->namePending = false;
        writeLine(d->nameLine);
    }
}

void RtfMerger::writeLine(QStringView line, const std::function<void(RtfWriter &)> &before) {
    RtfWriter &out = d->body.writer();
    d->bodyEmpty = false;
    if (m_endsWithBreak) {
        d->body.closePiece();
        if (before)
            before(out);
        out.writeRaw('{');
        out.writeWords(QByteArray(kDefaultFormat));
        out.writeWord("f", true, 0);
        for (const char32_t c : line.toUcs4())
            out.writeCharacter(c);
        out.writeWord("par");
        out.clearWordState();
        out.writeRaw("}\r\n");
        m_endsWithBreak = true;
    } else {
        out.writeWord("par");
        d->body.closePiece();
        if (before)
            before(out);
        out.writeRaw('{');
        out.writeWords(QByteArray(kDefaultFormat));
        out.writeWord("f", true, 0);
        for (const char32_t c : line.toUcs4())
            out.writeCharacter(c);
        out.clearWordState();
        d->body.markPieceOpen();
        m_endsWithBreak = line.isEmpty();
    }
    d->body.flushIfFull();
}

void RtfMerger::beginText() {
    d->nameLineNext = false;
    writeNameLine();
    d->bodyEmpty = false;
    d->body.closePiece();
    d->body.writer().writeRaw('{');
    // Going on in the last paragraph: no \pard (see InputSplicer::startPiece()).
    d->body.writer().writeWords(QByteArray(m_endsWithBreak ? kDefaultFormat : kDefaultCharacters));
    d->body.writer().writeWord("f", true, 0);
    d->body.markPieceOpen();
    m_afterCr = false;
}

void RtfMerger::addText(QStringView text) {
    RtfWriter &out = d->body.writer();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' || c == u'\n') {
            if (!(c == u'\n' && m_afterCr))
                out.writeWord("par");
            m_afterCr = c == u'\r';
            m_endsWithBreak = true;
            continue;
        }
        m_afterCr = false;
        m_endsWithBreak = false;
        if (c >= 0x20 && c < 0x80 && c != u'\\' && c != u'{' && c != u'}') {
            // Copy the run of plain ASCII at once.
            qsizetype j = i + 1;
            while (j < text.size()) {
                const char16_t n = text[j].unicode();
                if (n < 0x20 || n >= 0x80 || n == u'\\' || n == u'{' || n == u'}')
                    break;
                ++j;
            }
            const QByteArray ascii = text.sliced(i, j - i).toLatin1();
            out.writeRaw(ascii.constData(), ascii.size());
            i = j - 1;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.writeUnicodeUnit(c);
            out.writeUnicodeUnit(text[++i].unicode());
            continue;
        }
        out.writeCharacter(c);
    }
    d->body.flushIfFull();
}

void RtfMerger::endText() {
    d->body.flushIfFull();
}

void RtfMerger::appendRtf(const RtfLexer::ReadFn &read) {
    std::vector<char> &block = d->readBlock;
    if (block.empty())
        block.resize(std::size_t(1) << 20);
    appendRtf([&read, &block]() -> std::string_view {
        const qint64 got = read(block.data(), static_cast<qint64>(block.size()));
        return got > 0 ? std::string_view(block.data(), static_cast<std::size_t>(got))
                       : std::string_view();
    });
}

void RtfMerger::appendRtf(const RtfLexer::ChunkFn &chunks) {
    d->nameLineNext = false;
    const BodyStartFn startBody = [this](const InputSection &section) {
        return d->startBody(*this, section);
    };
    InputSplicer splicer(d->body, d->tables, d->codePages, d->sections, chunks, !d->seenRtf,
                         startBody);
    d->seenRtf = true;
    bool lastBreak = false;
    if (splicer.run(lastBreak))
        m_endsWithBreak = lastBreak;
    writeNameLine(); // an input without a body: its name line all the same
    d->body.flushIfFull();
}

BodyStart RtfMerger::Private::startBody(RtfMerger &merger, const InputSection &section) {
    const SectionStart start = sections.decide(section, bodyEmpty);
    const auto before = [this, start, &section](RtfWriter &) {
        if (start != SectionStart::FlowOn)
            sections.begin(start, section, body);
    };
    if (namePending) {
        // The section break goes before the name line, in place of the break
        // the append rule puts before it (or right before it).
        namePending = false;
        merger.writeLine(nameLine, before);
    } else if (start != SectionStart::FlowOn) {
        // A section break ends the paragraph the document ends in.
        body.closePiece();
        sections.begin(start, section, body);
        merger.m_endsWithBreak = true;
    }
    bodyEmpty = false;
    return BodyStart{start, !merger.m_endsWithBreak};
}

void RtfMerger::finishBody() {
    writeNameLine();
    d->body.closePiece();
    d->body.flush();
}

void RtfMerger::writeHeader(const ByteSink &into) const {
    d->tables.writeHeader(into);
}

qint64 RtfMerger::headerSize() const {
    return d->tables.headerSize();
}

QByteArray RtfMerger::header() const {
    QByteArray header;
    writeHeader([&header](const char *data, qsizetype size) { header.append(data, size); });
    return header;
}

} // namespace plyndra

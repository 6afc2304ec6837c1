#include "merge/RtfSink.h"

#include "merge/UnmarkedInput.h"

#include <string_view>

namespace plyndra {

namespace {

constexpr qint64 kBlockSize = qint64(1) << 20;
constexpr qint64 kInsertAbove = 4 * kBlockSize;

/// Runs `write`; a failed write of the output or of the engine's temporary
/// files becomes saveError(), as the rich-text merge reports every failed save.
template <typename Write> void saving(Write write) {
    try {
        write();
    } catch (const MergeError &error) {
        if (error.kind() == MergeError::Kind::Write)
            throw RtfSink::saveError();
        throw;
    } catch (const SpillError &) {
        throw RtfSink::saveError();
    }
}

/// Runs `read`, a read of an input: reads go through the input so that they
/// count towards the merge's progress and can be cancelled; a failed read is
/// a failed load here.
template <typename Read> auto loading(Read read) {
    try {
        return read();
    } catch (const MergeError &) {
        throw RtfSink::loadError();
    }
}

/// Line ends (which RTF readers skip) that fill the room made before the body
/// after the header.
QByteArray headerPadding(qint64 size) {
    QByteArray padding(static_cast<qsizetype>(size), '\n');
    for (qsizetype i = 0; i + 1 < padding.size(); i += 2)
        padding[i] = '\r';
    return padding;
}

} // namespace

RtfSink::RtfSink(const OutputDestination &destination, CodePageId codePage,
                 CodePageId languageCodePage)
    : m_output(destination), m_bodyWriter([this](const char *data, qint64 size) {
          m_output.write(data, size);
          m_output.startWriteBack();
      }),
      m_codePage(codePage), m_languageCodePage(languageCodePage),
      m_merger([this](const char *data, qsizetype size) { writeBody(data, size); },
               qsizetype(kBlockSize), m_output.stagingFolder()) {}

RtfSink::~RtfSink() = default;

MergeError RtfSink::saveError() {
    return MergeError(MergeError::Kind::OutOfResources, QStringLiteral("Failed to Save Stream"));
}

MergeError RtfSink::loadError() {
    return MergeError(MergeError::Kind::OutOfResources, QStringLiteral("Failed to Load Stream"));
}

void RtfSink::writeBody(const char *data, qsizetype size) {
    saving([&] { m_bodyWriter.write(data, size); });
    m_bodySize += size;
}

qint64 RtfSink::read(InputFile &input, char *into, qint64 size) {
    return loading([&] { return input.read(into, size); });
}

void RtfSink::beginInput() {
    saving([&] { m_merger.beginInput(); });
}

void RtfSink::appendLine(const QString &line) {
    saving([&] { m_merger.appendLine(line); });
}

void RtfSink::appendContent(InputFile &input) {
    // The input rule looks at the head where the read-ahead put it. Only
    // where it must be read (plain text, or a first piece shorter than the
    // head) are its bytes taken into `head`, which goes first.
    static constexpr QByteArrayView kRtfHead("{\\rtf");
    QByteArray head;
    if (!loading([&] { return input.peek(); }).startsWith(kRtfHead)) {
        head.resize(kRtfHead.size());
        qint64 got = 0;
        while (got < head.size()) {
            const qint64 n = read(input, head.data() + got, head.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        head.resize(got);
        if (head != kRtfHead) {
            appendText(input, std::move(head));
            return;
        }
    }
    // An RTF input is lexed where the read-ahead put it, chunk by chunk.
    bool headGiven = head.isEmpty();
    saving([&] {
        m_merger.appendRtf([&]() -> std::string_view {
            if (!headGiven) {
                headGiven = true;
                return {head.constData(), static_cast<std::size_t>(head.size())};
            }
            const QByteArrayView chunk = loading([&] { return input.takeChunk(); });
            return {chunk.data(), static_cast<std::size_t>(chunk.size())};
        });
    });
}

void RtfSink::appendText(InputFile &input, QByteArray head) {
    CodePageId encoding = m_codePage;
    qsizetype mark = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        encoding = kCodePageUtf8;
        mark = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        encoding = kCodePageUtf16Le;
        mark = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        encoding = kCodePageUtf16Be;
        mark = 2;
    }
    head.remove(0, mark);
    m_merger.beginText();
    if (mark == 0 && m_codePage == kCodePageUtf8) {
        // As the plain-text merge reads it; ASCII goes in as it comes.
        DecidedInput decided = readUntilDecided(
            [this, &input](char *into, qint64 size) { return read(input, into, size); },
            std::move(head), kBlockSize, m_languageCodePage,
            [this](const char *data, qsizetype size) {
                m_merger.addText(QString::fromLatin1(data, size));
            });
        encoding = decided.codePage;
        head = std::move(decided.rest);
    }
    CodePageDecoder decoder(encoding);
    QString text;
    decoder.decode(std::string_view(head.constData(), static_cast<std::size_t>(head.size())), text);
    if (m_block.size() != kBlockSize)
        m_block.resize(kBlockSize);
    for (;;) {
        m_merger.addText(text);
        text.resize(0);
        const qint64 n = read(input, m_block.data(), m_block.size());
        if (n == 0)
            break;
        decoder.decode(std::string_view(m_block.constData(), static_cast<std::size_t>(n)), text);
    }
    decoder.finish(text);
    m_merger.addText(text);
    m_merger.endText();
}

void RtfSink::commit() {
    saving([&] {
        m_merger.finishBody();
        m_bodyWriter.finish();
        m_output.write(RtfMerger::kTrailer, qsizetype(sizeof RtfMerger::kTrailer) - 1);
        // A small body is copied: the output then has no padding after its
        // header. The header can be large: it is written in pieces.
        if (m_bodySize >= kInsertAbove) {
            const qint64 headerSize = m_merger.headerSize();
            if (const qint64 room = m_output.insertRoomAtStart(headerSize); room > 0) {
                qint64 at = 0;
                m_merger.writeHeader([this, &at](const char *data, qsizetype size) {
                    m_output.writeAt(at, data, size);
                    at += size;
                });
                const QByteArray padding = headerPadding(room - headerSize);
                m_output.writeAt(at, padding.constData(), padding.size());
                m_output.commit();
                return;
            }
        }
        m_output.commit([this](const OutputFile::ByteWriter &write) {
            m_merger.writeHeader([&write](const char *data, qsizetype size) { write(data, size); });
        });
    });
}

} // namespace plyndra

#include "merge/RtfSink.h"

#include "merge/UnmarkedInput.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

/// Puts the merger's header before the bytes of the file at `path` without
/// copying them: the file system shifts the bytes up by whole blocks, and the
/// header is padded with line ends (which RTF readers skip) to fill them.
/// False when the file system cannot do it (nothing is changed then); throws
/// saveError when the header cannot be written into the room made for it.
bool insertHeader(const QString &path, const RtfMerger &merger) {
#if defined(Q_OS_LINUX) && defined(FALLOC_FL_INSERT_RANGE)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const qint64 block = ::fstat(fd, &info) == 0 && info.st_blksize > 0 ? info.st_blksize : 4096;
    const qint64 headerSize = merger.headerSize();
    const qint64 room = (headerSize + block - 1) / block * block;
    if (info.st_size == 0 || ::fallocate(fd, FALLOC_FL_INSERT_RANGE, 0, room) != 0) {
        ::close(fd);
        return false;
    }
    // The header, then line ends up to the end of the room.
    QByteArray padding(static_cast<qsizetype>(room - headerSize), '\n');
    for (qsizetype i = 0; i + 1 < padding.size(); i += 2)
        padding[i] = '\r';
    qint64 at = 0;
    const auto put = [fd, &at](const char *data, qint64 size) {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd, data + done, static_cast<std::size_t>(size - done),
                                       static_cast<off_t>(at + done));
            if (n <= 0) {
                ::close(fd);
                throw RtfSink::saveError();
            }
            done += n;
        }
        at += size;
    };
    try {
        merger.writeHeader(put);
    } catch (const SpillError &) {
        ::close(fd);
        throw RtfSink::saveError();
    }
    put(padding.constData(), padding.size());
    if (::close(fd) != 0)
        throw RtfSink::saveError();
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(merger);
    return false;
#endif
}

} // namespace

RtfSink::RtfSink(const QString &outputPath, CodePageId codePage, CodePageId languageCodePage)
    : m_output(outputPath), m_body(outputPath), m_bodyWriter([this](const char *data, qint64 size) {
          m_body.write(data, size);
          m_body.startWriteBack();
      }),
      m_codePage(codePage), m_languageCodePage(languageCodePage),
      m_merger([this](const char *data, qsizetype size) { writeBody(data, size); },
               qsizetype(kBlockSize), QFileInfo(outputPath).absolutePath()) {}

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
    // Reads go through the input so that they count towards the merge's
    // progress and can be cancelled; a failed read is a failed load here.
    try {
        return input.read(into, size);
    } catch (const MergeError &) {
        throw loadError();
    }
}

void RtfSink::beginInput() {
    saving([&] { m_merger.beginInput(); });
}

void RtfSink::appendLine(const QString &line) {
    saving([&] { m_merger.appendLine(line); });
}

void RtfSink::appendContent(InputFile &input) {
    QByteArray head(5, Qt::Uninitialized);
    qint64 got = 0;
    while (got < head.size()) {
        const qint64 n = read(input, head.data() + got, head.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    head.resize(got);
    if (head != "{\\rtf") {
        appendText(input, std::move(head));
        return;
    }
    bool headGiven = false;
    saving([&] {
        m_merger.appendRtf([&](char *into, qint64 size) -> qint64 {
            if (!headGiven) {
                headGiven = true;
                const qint64 n = std::min<qint64>(size, head.size());
                std::memcpy(into, head.constData(), static_cast<std::size_t>(n));
                return n;
            }
            return read(input, into, size);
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
        m_body.write(RtfMerger::kTrailer, qsizetype(sizeof RtfMerger::kTrailer) - 1);
        // A small body is copied: the output then has no padding after its header.
        if (m_bodySize >= kInsertAbove && insertHeader(m_body.temporaryPath(), m_merger)) {
            m_body.commit();
            return;
        }
        m_merger.writeHeader(
            [this](const char *data, qsizetype size) { m_output.write(data, size); });
        QFile body(m_body.temporaryPath());
        if (!body.open(QIODevice::ReadOnly))
            throw saveError();
        if (m_block.size() != kBlockSize)
            m_block.resize(kBlockSize);
        for (;;) {
            const qint64 n = body.read(m_block.data(), m_block.size());
            if (n < 0)
                throw saveError();
            if (n == 0)
                break;
            m_output.write(m_block.constData(), n);
        }
        m_output.commit();
    });
}

} // namespace plyndra

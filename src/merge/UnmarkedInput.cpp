// Reading an unmarked input up to the decision on its code page: ASCII handed
// on block by block, then the sample gathered and judged.
#include "merge/UnmarkedInput.h"

#include "codepage/CodePageDetection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace plyndra {

namespace {

/// The index of the first byte of data[0..size) that is not ASCII, or size.
/// Eight bytes at a time: a text that is all ASCII is scanned to its end.
qsizetype firstNonAscii(const char *data, qsizetype size) {
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ULL)
            break;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return i;
}

} // namespace

DecidedInput readUntilDecided(const InputRead &read, QByteArray head, qsizetype blockSize,
                              CodePageId languageCp,
                              const std::function<void(const char *, qsizetype)> &ascii) {
    QByteArray block = std::move(head);
    bool atEnd = false;
    qsizetype start = firstNonAscii(block.constData(), block.size());
    while (start == block.size()) {
        if (!block.isEmpty())
            ascii(block.constData(), block.size());
        if (atEnd)
            return {kCodePageUtf8, {}};
        block.resize(blockSize);
        const qint64 got = read(block.data(), blockSize);
        block.resize(got);
        atEnd = got < blockSize;
        start = firstNonAscii(block.constData(), block.size());
    }
    if (start > 0)
        ascii(block.constData(), start);
    block.remove(0, start);

    // The sample: kDetectionSample bytes from the first that is not ASCII,
    // or up to the end of the input.
    const auto sampleSize = static_cast<qsizetype>(kDetectionSample);
    while (!atEnd && block.size() < sampleSize) {
        const qsizetype had = block.size();
        const qsizetype want = std::max(blockSize, sampleSize - had);
        block.resize(had + want);
        const qint64 got = read(block.data() + had, want);
        block.resize(had + got);
        atEnd = got < want;
    }
    const qsizetype sample = std::min(block.size(), sampleSize);
    const bool sampleIsAll = atEnd && sample == block.size();
    const CodePageId cp =
        unmarkedTextCodePage(std::string_view(block.constData(), static_cast<std::size_t>(sample)),
                             sampleIsAll, languageCp);
    return {cp, std::move(block)};
}

} // namespace plyndra

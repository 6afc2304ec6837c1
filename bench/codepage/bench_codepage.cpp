// Times the code-page encoder and decoder on text that converts cleanly and on
// text made only of characters the code page cannot hold (each becomes '?'),
// and of bytes that form no character (each becomes U+FFFD).
// Run: build/bench/bench_codepage [characters]

#include "codepage/CodePage.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void encode(const char *what, plyndra::CodePageId cp, const QString &text) {
    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = plyndra::CodePageEncoder::encodeAll(cp, text);
    std::printf("encode %-34s cp %5d: %6lld ms (%lld bytes)\n", what, cp,
                static_cast<long long>(timer.elapsed()), static_cast<long long>(bytes.size()));
}

void decode(const char *what, plyndra::CodePageId cp, const QByteArray &bytes) {
    QElapsedTimer timer;
    timer.start();
    const QString text = plyndra::CodePageDecoder::decodeAll(
        cp, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    std::printf("decode %-34s cp %5d: %6lld ms (%lld characters)\n", what, cp,
                static_cast<long long>(timer.elapsed()), static_cast<long long>(text.size()));
}

} // namespace

int main(int argc, char **argv) {
    const qsizetype n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    const QString latin(n, QChar(0xE9));
    const QString han(n, QChar(0x4E2D));
    encode("e-acute, held", 1252, latin);
    encode("e-acute, not held", 20127, latin);
    encode("han, held", 936, han);
    encode("han, not held", 1251, han);
    decode("bytes of no character", 20127, QByteArray(n, '\x80'));
    decode("two-byte characters", 936, QByteArray(n, '\x81'));
    return 0;
}

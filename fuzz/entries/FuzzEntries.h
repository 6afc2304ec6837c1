#pragma once
// Entry functions of the fuzz targets. Each takes any bytes, runs one part of
// the program over them and checks what must hold for every input; a broken
// check prints what failed and aborts, which libFuzzer reports as a crash.
// The same functions replay the stored regression inputs in the test suite.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plyndra {
class RtfLexer;
}

namespace plyndra::fuzz {

/// One entry: its name (the fuzz target is fuzz_<name>) and its function.
struct Entry {
    std::string_view name;
    void (*run)(const std::uint8_t *data, std::size_t size);
};

/// Code-page decoder and encoder, both line copiers of the plain-text merge:
/// the first byte picks a code page, the second a block size, the rest is text.
void textStreams(const std::uint8_t *data, std::size_t size);

/// The INI layer: parse any bytes, read a value, write one key and read it back,
/// whole and in small blocks. The first three bytes give the lengths of a
/// section, a key and a value that follow (the first byte's top three bits
/// also the block size); the rest is the file.
void iniRoundTrip(const std::uint8_t *data, std::size_t size);

/// The RTF lexer: the first byte picks a block size and the second a read
/// size for a lexer that pulls its input, and which groups both skip unread;
/// its tokens must be those of a lexer over the whole input in memory.
void rtfLexer(const std::uint8_t *data, std::size_t size);

/// The tokens of `lexer` written out one per line, runs of text and \bin
/// payloads joined, so that two lexers that cut the input differently into
/// blocks give the same string; every `skipEvery`-th group is skipped unread
/// (none for 0). Fails when a token breaks what every token must hold or the
/// lexer does not come to an end within `inputSize` tokens.
std::string rtfTokenList(RtfLexer &lexer, std::size_t inputSize, unsigned skipEvery);

/// The text of an RTF document for the plain-text merge: the first byte picks
/// a read size; the text must be that of the document read whole.
void rtfText(const std::uint8_t *data, std::size_t size);

/// The RTF merge of two inputs (RTF or plain text): the first byte picks the
/// options and the plain-text code page, the second a read size, the next two
/// where the rest is cut into the two inputs. The output must be 7-bit and
/// one balanced group, with only settings and section breaks between its
/// pieces, \sectd after every break the merge writes and no \sect in a
/// header, footer or note.
void rtfMerge(const std::uint8_t *data, std::size_t size);

/// Every entry built in this configuration.
std::span<const Entry> entries();

[[noreturn]] void fail(const char *what, const char *file, int line);

} // namespace plyndra::fuzz

#define PLYNDRA_FUZZ_CHECK(cond)                                                                   \
    ((cond) ? void() : ::plyndra::fuzz::fail(#cond, __FILE__, __LINE__))

#pragma once
// Code pages: the system's legacy character set and conversions to and from it.
//
// Character sets are named by their Windows code page numbers throughout the
// project (936, 1251, 65001, ...), since that is how both the settings file
// and RTF documents (\ansicpg, \cpg) name them. Legacy code pages convert
// through iconv on POSIX and the Win32 calls on Windows; UTF-8 and UTF-16 are
// decoded by our own code and encoded through QStringEncoder.
//
// No widgets, no settings file: callers pass the override they read.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>

namespace plyndra {

using CodePageId = int;

inline constexpr CodePageId kCodePageUtf8 = 65001;
inline constexpr CodePageId kCodePageUtf16Le = 1200;
inline constexpr CodePageId kCodePageUtf16Be = 1201;
inline constexpr CodePageId kCodePageGbk = 936;

/// The code page named by a character set name (as nl_langinfo(CODESET) or
/// iconv name it: "UTF-8", "GB18030", "ISO-8859-5", "WINDOWS-1251", ...).
/// Plain ASCII ("ANSI_X3.4-1968", the C and POSIX locales) and anything
/// unknown count as UTF-8 (65001), so that no text is lost to substitutes.
CodePageId codePageFromCharsetName(std::string_view charset);

/// The system code page: `override` when it names a supported code page,
/// else GetACP() on Windows, else the locale's character set (after
/// setlocale(LC_ALL, "") has been called by the program) mapped as above.
CodePageId systemCodePage(std::optional<CodePageId> override = std::nullopt);

/// Parses the text of a `CodePage` setting ("936", " 65001 "). nullopt for
/// anything that is not a supported code page number.
std::optional<CodePageId> parseCodePageSetting(QStringView text);

/// True when conversions for `cp` are available on this machine.
bool isCodePageSupported(CodePageId cp);

/// The UTF-8 sequence that starts p[0..n) (n > 0): its length (1 to 4) when
/// it is well-formed; 0 when it is malformed, `malformed` then set to the
/// bytes that one U+FFFD stands for (the maximal malformed part, as the
/// decoder below takes it); -1 when it is well-formed so far but cut off at n.
int utf8SequenceAt(const unsigned char *p, std::size_t n, std::size_t &malformed);

/// Streaming decoder from a code page to UTF-16. Never fails: a byte sequence
/// that forms no character becomes U+FFFD (one per malformed sequence), and a
/// character split across two chunks is carried over to the next call.
/// An unsupported code page decodes as UTF-8.
class CodePageDecoder {
public:
    explicit CodePageDecoder(CodePageId cp);
    ~CodePageDecoder();
    CodePageDecoder(CodePageDecoder &&) noexcept;
    CodePageDecoder &operator=(CodePageDecoder &&) noexcept;

    CodePageId codePage() const;

    /// Decodes `bytes` and appends the text to `out`.
    void decode(std::string_view bytes, QString &out);
    /// Ends the stream: bytes still held back (an incomplete character) become U+FFFD.
    void finish(QString &out);

    /// One-shot convenience: decode a whole buffer.
    static QString decodeAll(CodePageId cp, std::string_view bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Streaming encoder from UTF-16 to a code page. Never fails: a character the
/// code page cannot hold becomes '?' (a surrogate pair counts as one
/// character; a lone surrogate is unrepresentable everywhere).
/// An unsupported code page encodes as UTF-8.
class CodePageEncoder {
public:
    explicit CodePageEncoder(CodePageId cp);
    ~CodePageEncoder();
    CodePageEncoder(CodePageEncoder &&) noexcept;
    CodePageEncoder &operator=(CodePageEncoder &&) noexcept;

    CodePageId codePage() const;

    /// Encodes `text` and appends the bytes to `out`. A high surrogate at the
    /// end of `text` is held until the next call (or `finish`).
    void encode(QStringView text, QByteArray &out);
    /// Ends the stream: a held-back lone surrogate becomes '?'.
    void finish(QByteArray &out);

    static QByteArray encodeAll(CodePageId cp, QStringView text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace plyndra

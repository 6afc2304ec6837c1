// Which code page a text without a byte-order mark is in: the UTF-8 census,
// uchardet's answer mapped to our code pages, the language table.
#include "codepage/CodePageDetection.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <memory>

namespace plyndra {

namespace {

/// At least this many well-formed multi-byte sequences for each malformed
/// one, and a sample still reads as UTF-8.
constexpr std::size_t kWellFormedPerMalformed = 8;

/// Fewer bytes that are not ASCII than this, and a sample is too short for
/// the detector to be trusted over the user's language.
constexpr std::size_t kShortSample = 16;

struct Census {
    std::size_t wellFormed = 0; ///< well-formed sequences of two to four bytes
    std::size_t malformed = 0;  ///< malformed parts, one per U+FFFD a decoder gives
    std::size_t nonAscii = 0;   ///< bytes 80..FF
};

Census utf8Census(std::string_view sample, bool atEnd) {
    Census census;
    const auto *p = reinterpret_cast<const unsigned char *>(sample.data());
    const std::size_t n = sample.size();
    for (std::size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t malformed = 0;
        const int length = utf8SequenceAt(p + i, n - i, malformed);
        if (length < 0) { // cut off by the end of the sample
            if (atEnd)
                ++census.malformed;
            census.nonAscii += n - i;
            break;
        }
        const std::size_t used = length > 0 ? std::size_t(length) : malformed;
        if (length > 0)
            ++census.wellFormed;
        else
            ++census.malformed;
        for (std::size_t k = 0; k < used; ++k)
            census.nonAscii += p[i + k] >= 0x80 ? 1 : 0;
        i += used;
    }
    return census;
}

bool isMultiByte(CodePageId cp) {
    return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 54936;
}

/// True when `sample` decodes in `cp` without a malformed sequence.
bool decodesCleanly(CodePageId cp, std::string_view sample, bool atEnd) {
    CodePageDecoder decoder(cp);
    QString text;
    decoder.decode(sample, text);
    if (atEnd)
        decoder.finish(text);
    return !text.contains(QChar(0xFFFD));
}

/// True for the legacy code pages whose detection is taken: the ones text
/// written on Windows and older Unix systems comes in. Other answers of the
/// detector (DOS, Mac, ISO-2022 and Thai code pages, EUC-TW, HZ) are too
/// rare to beat the user's language, and GBK is read as its superset GB18030.
bool isAcceptedLegacyCodePage(CodePageId cp) {
    switch (cp) {
    case 54936: // GB18030
    case 950:   // Big5
    case 932:   // Shift_JIS
    case 20932: // EUC-JP
    case 949:   // EUC-KR and its superset UHC
    case 20866: // KOI8-R
    case 28603: // ISO-8859-13
    case 28605: // ISO-8859-15
        return true;
    default:
        return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28599);
    }
}

/// The Windows code page of the same script as the ISO 8859 code page `cp`,
/// for a text that holds bytes 0x80..0x9F: control characters in ISO 8859,
/// which no text uses, and letters and punctuation in the Windows code pages
/// (ś, ź, Š, ž in 1250; curly quotes and dashes in all of them). The detector
/// often names the ISO page for such text, which would lose those
/// characters. `cp` itself for any other code page.
CodePageId windowsCodePageOfSameScript(CodePageId cp) {
    switch (cp) {
    case 28591: // ISO-8859-1, Western
    case 28605: // ISO-8859-15, Western with the euro
        return 1252;
    case 28592: // Central European
        return 1250;
    case 28594: // ISO-8859-4, Baltic
    case 28603: // ISO-8859-13, Baltic
        return 1257;
    case 28595: // Cyrillic
        return 1251;
    case 28596: // Arabic
        return 1256;
    case 28597: // Greek
        return 1253;
    case 28598: // Hebrew
        return 1255;
    case 28599: // Turkish
        return 1254;
    default:
        return cp;
    }
}

bool holdsC1Bytes(std::string_view sample) {
    return std::any_of(sample.begin(), sample.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte <= 0x9F;
    });
}

struct Language {
    QLocale::Language language;
    CodePageId cp;
};

// Windows' ANSI code page for each language that has one other than 1252
// (Chinese, whose code page depends on the script, apart).
constexpr std::array kLanguageCodePages{
    Language{QLocale::Japanese, 932},     Language{QLocale::Korean, 949},
    Language{QLocale::Russian, 1251},     Language{QLocale::Ukrainian, 1251},
    Language{QLocale::Bulgarian, 1251},   Language{QLocale::Belarusian, 1251},
    Language{QLocale::Macedonian, 1251},  Language{QLocale::Serbian, 1251},
    Language{QLocale::Kazakh, 1251},      Language{QLocale::Kyrgyz, 1251},
    Language{QLocale::Tajik, 1251},       Language{QLocale::Mongolian, 1251},
    Language{QLocale::Tatar, 1251},       Language{QLocale::Polish, 1250},
    Language{QLocale::Czech, 1250},       Language{QLocale::Slovak, 1250},
    Language{QLocale::Hungarian, 1250},   Language{QLocale::Slovenian, 1250},
    Language{QLocale::Croatian, 1250},    Language{QLocale::Romanian, 1250},
    Language{QLocale::Bosnian, 1250},     Language{QLocale::Albanian, 1250},
    Language{QLocale::Greek, 1253},       Language{QLocale::Turkish, 1254},
    Language{QLocale::Azerbaijani, 1254}, Language{QLocale::Hebrew, 1255},
    Language{QLocale::Arabic, 1256},      Language{QLocale::Persian, 1256},
    Language{QLocale::Urdu, 1256},        Language{QLocale::Lithuanian, 1257},
    Language{QLocale::Latvian, 1257},     Language{QLocale::Estonian, 1257},
    Language{QLocale::Vietnamese, 1258},  Language{QLocale::Thai, 874},
};

} // namespace

CodePageId languageCodePage(const QLocale &locale) {
    if (locale.language() == QLocale::Chinese) {
        const QLocale::Territory territory = locale.territory();
        const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                                 territory == QLocale::Taiwan || territory == QLocale::HongKong ||
                                 territory == QLocale::Macao;
        return traditional ? 950 : 54936;
    }
    for (const Language &entry : kLanguageCodePages) {
        if (entry.language == locale.language())
            return entry.cp;
    }
    return 1252;
}

CodePageId userLanguageCodePage() {
#ifdef Q_OS_WIN
    return languageCodePage(QLocale::system());
#else
    // "zh_CN.UTF-8", "ru_RU.utf8", "C.UTF-8": QLocale takes the language and
    // territory and leaves the character set.
    const char *name = std::setlocale(LC_CTYPE, nullptr);
    return languageCodePage(name ? QLocale(QString::fromLatin1(name)) : QLocale::c());
#endif
}

std::optional<CodePageId> detectLegacyCodePage(std::string_view sample) {
    const std::unique_ptr<uchardet, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                         uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0)
        return std::nullopt;
    uchardet_data_end(detector.get());
    CodePageId cp = codePageFromCharsetName(uchardet_get_charset(detector.get()));
    if (holdsC1Bytes(sample))
        cp = windowsCodePageOfSameScript(cp);
    if (!isAcceptedLegacyCodePage(cp) || !isCodePageSupported(cp))
        return std::nullopt;
    return cp;
}

CodePageId unmarkedTextCodePage(std::string_view sample, bool atEnd, CodePageId languageCp) {
    const Census census = utf8Census(sample, atEnd);
    if (census.malformed == 0 || census.wellFormed >= kWellFormedPerMalformed * census.malformed)
        return kCodePageUtf8;
    const std::optional<CodePageId> detected = detectLegacyCodePage(sample);
    if (detected == languageCp)
        return languageCp;
    if (census.nonAscii < kShortSample && isMultiByte(languageCp) &&
        decodesCleanly(languageCp, sample, atEnd))
        return languageCp;
    return detected.value_or(languageCp);
}

} // namespace plyndra

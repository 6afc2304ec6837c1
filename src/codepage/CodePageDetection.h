#pragma once
// Which code page a text without a byte-order mark is in, when the system
// code page is UTF-8 and the text may have been written on a system with a
// legacy one: UTF-8 when it reads as UTF-8, else the legacy code page the
// content tells (uchardet), else the one of the user's language.
//
// The decision is made once per text, on a sample: the bytes from its first
// byte that is not ASCII on, up to kDetectionSample bytes. Bytes before it
// are ASCII, which every code page considered here reads the same.

#include "codepage/CodePage.h"

#include <QLocale>

#include <optional>
#include <string_view>

namespace plyndra {

/// How many bytes, from the first that is not ASCII on, the decision reads.
inline constexpr std::size_t kDetectionSample = 64 * 1024;

/// The legacy code page of a locale's language, the one Windows uses as its
/// ANSI code page for it: zh_TW, zh_HK, zh_MO and Traditional Chinese 950
/// (Big5), other Chinese 54936 (GB18030), ja 932 (Shift_JIS), ko 949,
/// Cyrillic languages (ru, uk, bg, be, mk, sr, kk, ky, tg, mn, tt) 1251,
/// Central European ones (pl, cs, sk, hu, sl, hr, ro, bs, sq) 1250, el 1253,
/// tr and az 1254, he 1255, ar, fa and ur 1256, lt, lv and et 1257, vi 1258,
/// th 874, anything else 1252.
CodePageId languageCodePage(const QLocale &locale);

/// languageCodePage() of the user's language: the locale that names the
/// character set (LC_CTYPE, as setlocale(LC_ALL, "") set it from the
/// environment; QCoreApplication does that), on Windows the system locale.
CodePageId userLanguageCodePage();

/// The legacy code page uchardet names for `sample`, when it names one of
/// these: GB18030 (54936), Big5 (950), Shift_JIS (932), EUC-JP (20932),
/// EUC-KR and UHC (949), Windows-1250..1258, ISO-8859-1..9, -13 and -15, and
/// KOI8-R (20866), and this machine converts it; an ISO 8859 answer for a
/// sample holding bytes 0x80..0x9F (controls there, letters and punctuation
/// in the Windows code pages) becomes the Windows code page of its script
/// (ISO-8859-2 1250, ISO-8859-1 1252, ...). nullopt for any other answer
/// (ASCII, UTF-8, UTF-16, Mac, DOS and ISO-2022 code pages, none).
std::optional<CodePageId> detectLegacyCodePage(std::string_view sample);

/// The code page to read a text without a byte-order mark in, under a UTF-8
/// system code page, from `sample` (the text from its first byte that is not
/// ASCII on, up to kDetectionSample bytes; `atEnd` when the text ends with
/// it) and the user's `languageCp` (languageCodePage()):
///
/// 1. UTF-8 (65001) when the sample reads as UTF-8: it holds no malformed
///    sequence, or at least eight well-formed multi-byte sequences for each
///    malformed one (UTF-8 text with a stray byte, which becomes one U+FFFD).
///    Legacy text gives far fewer: GBK, Big5, Shift_JIS and EUC text about
///    one well-formed sequence (by chance) for three malformed ones, single-
///    byte code pages almost none. A sequence cut off by the end of a sample
///    that is not the end of the text is not counted.
/// 2. Else the code page detectLegacyCodePage() names, else `languageCp`.
///    For a short sample (fewer than 16 bytes that are not ASCII, some eight
///    Chinese characters: too few for the detector, which then mostly answers
///    a Western or Greek code page) `languageCp` wins when it is a
///    multi-byte code page that decodes the sample without a malformed
///    sequence: a few Chinese characters from a Chinese user are far more
///    likely GBK than anything else.
CodePageId unmarkedTextCodePage(std::string_view sample, bool atEnd, CodePageId languageCp);

} // namespace plyndra

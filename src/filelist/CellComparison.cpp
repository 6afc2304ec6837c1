// How the header sort compares two cell texts: numbers by their value,
// rounded, and other texts by UTF-16 code unit with only ASCII letters folded.
#include "filelist/CellComparison.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>

namespace plyndra {

bool isNumber(QStringView s) {
    if (s.isEmpty() || s.front() == QLatin1Char('.') || s.back() == QLatin1Char('.'))
        return false;
    int stops = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('.'))
            ++stops;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return stops <= 1;
}

namespace {

/// The digits of a number (isNumber) scaled by 10^fractionDigits, without
/// leading zeros ("" for zero).
std::string scaledDigits(QStringView number, qsizetype fractionDigits) {
    const qsizetype stop = number.indexOf(QLatin1Char('.'));
    const QStringView whole = stop < 0 ? number : number.left(stop);
    const QStringView fraction = stop < 0 ? QStringView() : number.mid(stop + 1);
    std::string digits;
    digits.reserve(size_t(whole.size() + fractionDigits));
    for (QChar c : whole)
        digits.push_back(char(c.unicode()));
    for (QChar c : fraction)
        digits.push_back(char(c.unicode()));
    digits.append(size_t(fractionDigits - fraction.size()), '0');
    digits.erase(0, digits.find_first_not_of('0') == std::string::npos
                        ? digits.size()
                        : digits.find_first_not_of('0'));
    return digits;
}

qsizetype fractionLength(QStringView number) {
    const qsizetype stop = number.indexOf(QLatin1Char('.'));
    return stop < 0 ? 0 : number.size() - stop - 1;
}

bool lessDigits(const std::string &a, const std::string &b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

/// big - small for digit strings with big >= small.
std::string subtractDigits(const std::string &big, const std::string &small) {
    std::string result(big.size(), '0');
    int borrow = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        const size_t fromEnd = big.size() - 1 - i;
        int digit = big[fromEnd] - '0' - borrow;
        if (i < small.size())
            digit -= small[small.size() - 1 - i] - '0';
        borrow = digit < 0 ? 1 : 0;
        result[fromEnd] = char('0' + digit + 10 * borrow);
    }
    return result;
}

/// x - y, exactly, rounded to the nearest integer with halves to even and
/// clamped to int.
int compareNumbers(QStringView x, QStringView y) {
    const qsizetype scale = std::max(fractionLength(x), fractionLength(y));
    const std::string a = scaledDigits(x, scale);
    const std::string b = scaledDigits(y, scale);
    if (a == b)
        return 0;
    const bool negative = lessDigits(a, b);
    std::string diff = negative ? subtractDigits(b, a) : subtractDigits(a, b);
    if (diff.size() <= size_t(scale))
        diff.insert(0, size_t(scale) + 1 - diff.size(), '0');
    const std::string whole = diff.substr(0, diff.size() - size_t(scale));
    const std::string fraction = diff.substr(diff.size() - size_t(scale));

    long long magnitude = 0;
    for (char c : whole) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > INT_MAX) {
            magnitude = INT_MAX;
            break;
        }
    }
    if (!fraction.empty() && magnitude < INT_MAX) {
        // One half in the fraction's digits: "5" then zeros. (Built in place:
        // GCC 12 at -O2 reports a false -Wrestrict for "5" + std::string.)
        std::string half(fraction.size(), '0');
        half.front() = '5';
        const int order = fraction.compare(half);
        if (order > 0 || (order == 0 && magnitude % 2 == 1))
            ++magnitude;
    }
    return int(negative ? -magnitude : magnitude);
}

char16_t foldAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

int compareTexts(QStringView a, QStringView b) {
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int diff = int(foldAscii(a[i].unicode())) - int(foldAscii(b[i].unicode()));
        if (diff != 0)
            return diff;
    }
    return int(std::clamp<qsizetype>(a.size() - b.size(), INT_MIN, INT_MAX));
}

/// The whole and fraction digits of a size text ("12.50 KB": "12" and "50"),
/// or nullopt when the text is not one.
std::optional<std::pair<QStringView, QStringView>> sizeDigits(QStringView text) {
    static const QString unit = QStringLiteral(" KB");
    if (!text.endsWith(unit))
        return std::nullopt;
    const QStringView number = text.chopped(unit.size());
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype mark = 0;
    while (mark < number.size() && isDigit(number[mark]))
        ++mark;
    if (mark == 0)
        return std::nullopt;
    if (mark == number.size())
        return std::pair(number, QStringView());
    const QStringView fraction = number.mid(mark + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    return std::pair(number.left(mark), fraction);
}

} // namespace

int compareSizeTexts(QStringView a, QStringView b) {
    const auto x = sizeDigits(a);
    const auto y = sizeDigits(b);
    if (!x || !y)
        return compareCellTexts(a, b);
    const auto withoutLeadingZeros = [](QStringView digits) {
        while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
            digits = digits.mid(1);
        return digits;
    };
    const QStringView wholeX = withoutLeadingZeros(x->first);
    const QStringView wholeY = withoutLeadingZeros(y->first);
    if (wholeX.size() != wholeY.size())
        return wholeX.size() < wholeY.size() ? -1 : 1;
    if (const int order = wholeX.compare(wholeY); order != 0)
        return order < 0 ? -1 : 1;
    // The fractions digit by digit, the shorter one padded with zeros.
    for (qsizetype i = 0; i < std::max(x->second.size(), y->second.size()); ++i) {
        const QChar dx = i < x->second.size() ? x->second[i] : QLatin1Char('0');
        const QChar dy = i < y->second.size() ? y->second[i] : QLatin1Char('0');
        if (dx != dy)
            return dx < dy ? -1 : 1;
    }
    return 0;
}

int compareCellTexts(QStringView a, QStringView b) {
    if (isNumber(a) && isNumber(b))
        return compareNumbers(a, b);
    return compareTexts(a, b);
}

} // namespace plyndra

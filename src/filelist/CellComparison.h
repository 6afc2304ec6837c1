#pragma once
// How the header sort compares two cell texts of the file list. No widgets,
// no platform calls: testable headless.

#include <QStringView>

namespace plyndra {

/// True when `s` is non-empty, holds only the digits 0-9 and at most one
/// ".", and neither begins nor ends with ".". "7", "012", "12.5" pass;
/// "", ".5", "5.", "1.2.3", "-3", " 1", "1,5" and full-width digits do not.
bool isNumber(QStringView s);

/// Negative when `a` sorts before `b` ascending, 0 when equal, positive
/// after. Two numbers (isNumber) compare by x - y rounded to the nearest
/// integer, halves to even, so numbers closer than one half are equal. Other
/// texts compare by UTF-16 code unit with only ASCII a-z folded to upper
/// case; a shorter prefix sorts first. So "_x.txt" sorts after "a.txt".
int compareCellTexts(QStringView a, QStringView b);

/// As compareCellTexts, for texts of the size column ("1.50 KB", or "1,50 KB"
/// under a decimal comma): by the exact value of the number before " KB", so
/// "9.00 KB" sorts before "10.00 KB" and "0.98 KB" before "0.99 KB". A text
/// that is not a number of digits with at most one decimal mark before " KB"
/// compares by compareCellTexts.
int compareSizeTexts(QStringView a, QStringView b);

} // namespace plyndra

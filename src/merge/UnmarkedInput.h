#pragma once
// The start of an input without a byte-order mark under a UTF-8 system code
// page, read up to the point where its code page is decided: both merges read
// such text as UTF-8 when it is UTF-8, else in a legacy code page
// (unmarkedTextCodePage).
//
// The decision is made once, on the sample from the input's first byte that
// is not ASCII on (up to kDetectionSample bytes), and never revisited: a
// stray byte later in a UTF-8 text becomes one U+FFFD, and legacy text after
// any length of ASCII is still found. The ASCII before the sample reads the
// same in every code page concerned and is handed on as it is read, so
// memory holds a block and the sample, never a whole input.

#include "codepage/CodePage.h"

#include <QByteArray>

#include <functional>

namespace plyndra {

struct DecidedInput {
    CodePageId codePage; ///< for `rest` and all that follows it in the input
    QByteArray rest;     ///< read but not handed on: the sample, or nothing at the end
};

/// Reads up to `size` bytes of the input into `into`, fewer only at its end.
using InputRead = std::function<qint64(char *into, qint64 size)>;

/// Hands `head` (bytes already read) and what `read` gives after it to
/// `ascii`, in pieces of at most `blockSize` bytes, up to the first byte that
/// is not ASCII; then reads the sample and decides its code page with the
/// user's `languageCp`. At the end of an input that is all ASCII the code
/// page is UTF-8 and `rest` empty.
DecidedInput readUntilDecided(const InputRead &read, QByteArray head, qsizetype blockSize,
                              CodePageId languageCp,
                              const std::function<void(const char *data, qsizetype size)> &ascii);

} // namespace plyndra

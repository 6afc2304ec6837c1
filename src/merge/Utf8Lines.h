#pragma once
// The fast path of the plain-text merge when input and output are both UTF-8:
// bytes are checked and copied as they are, without decoding to UTF-16.

#include <cstddef>

namespace plyndra {

/// Copies UTF-8 from p[0..n) to `out`, writing every line break (CR LF, lone
/// LF, lone CR) as CR LF and every malformed sequence as U+FFFD (EF BF BD),
/// one per maximal malformed part as the UTF-8 decoder of the code-page
/// module does. Unless `final`, stops before a sequence that is well-formed
/// so far but cut off at n, so the caller can carry it to the next block.
/// `lastWasCr` tells whether the byte before p[0] was a CR (then an LF at
/// p[0] completes that break) and is updated. `out` needs room for 3n bytes
/// and is advanced past what was written. Returns the bytes consumed.
std::size_t copyUtf8Lines(const unsigned char *p, std::size_t n, bool final, bool &lastWasCr,
                          char *&out);

} // namespace plyndra

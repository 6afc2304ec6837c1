#pragma once
// Rules for files dropped on the window: which drags carry files, which names
// are taken, how a path is split into folder and name, and the size text
// shown in the list. No widgets: testable headless.

#include <QChar>
#include <QString>
#include <QStringList>

class QMimeData;

namespace plyndra {

/// The local paths of a drag, in order and in native form, when it carries
/// files only (a folder loses a trailing separator); empty for anything else
/// (text, web addresses, a mix), which the window refuses.
///
/// A path's bytes that are not UTF-8 (a name made on a system with another
/// character set, common in archives from Windows) cannot be held as text:
/// decoded, they would name another file or none. Each such byte is kept as
/// the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), which no file name
/// holds, so that hasUnreadablePart() tells such a path and
/// shownUnreadablePart() can name it.
QStringList droppedLocalPaths(const QMimeData *mime);

/// True when `path` holds a byte that was not UTF-8 (a lone surrogate, see
/// droppedLocalPaths): no file can be opened by it.
bool hasUnreadablePart(const QString &path);

/// The part of `path` to name in a refusal: from the start of the first
/// name (folder or file) that cannot be read to the end, each byte that is
/// not UTF-8 shown as "?". "/tmp/caf\xE9.txt" gives "caf?.txt".
QString shownUnreadablePart(const QString &path);

/// True when the last four characters of `name` (the whole name when shorter),
/// with ASCII a-z upper-cased, are ".TXT" or ".RTF". "B.TXT", "notes.Rtf" and
/// ".rtf" pass; "txt", "a.text" and "docs" do not.
bool isAcceptedFileName(const QString &name);

/// A dropped path cut at its last directory separator.
struct DroppedPathParts {
    QString folder; // up to and including the last separator; empty without one
    QString name;   // everything after it; the whole path without one
};

/// Splits `path` at its last directory separator ("/"; on Windows "\" too).
/// folder + name gives `path` back.
DroppedPathParts splitDroppedPath(const QString &path);

/// The size in bytes of the regular file at `path`; -1 for a folder, a
/// missing path or anything whose size cannot be read.
qint64 fileSizeForList(const QString &path);

/// The size text of a list row: `bytes` / 1024 with exactly two decimals,
/// rounded half up on the exact decimal value, `decimalMark` between the
/// parts, no thousands separators, then " KB". 128 gives "0.13 KB", 5 gives
/// "0.00 KB", 1536 "1.50 KB"; -1 (size unknown) gives "0.00 KB" (a negative
/// value that rounds to zero has no minus sign).
QString formatSizeText(qint64 bytes, QChar decimalMark);

} // namespace plyndra

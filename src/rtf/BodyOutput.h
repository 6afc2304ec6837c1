#pragma once
// Body output: the body of the merged document goes to the caller's sink in
// blocks as it is written, each piece in a group of its own; a picture group
// is held back until its data shows whether readers can make it out (one
// they cannot is wrapped so that it costs the document nothing).

#include "rtf/RtfWriter.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <string_view>

namespace plyndra {

class BodyOutput {
public:
    using ByteSink = std::function<void(const char *data, qsizetype size)>;

    /// `sink` receives the body in pieces of about `blockSize` bytes.
    BodyOutput(ByteSink sink, qsizetype blockSize);

    /// Where the body is written.
    RtfWriter &writer() { return m_writer; }

    /// A picture held back longer than this many bytes is judged on what it
    /// shows by then.
    static constexpr qsizetype kMaxHeldPicture = qsizetype(4) << 20;

    /// Hands the bytes written so far to the sink once they fill a block.
    void flushIfFull() {
        if (m_writer.bytes().size() >= m_blockSize)
            flush();
    }
    /// Hands every byte written so far to the sink, but a picture whose
    /// verdict is still open.
    void flush();

    /// The piece written last was opened with a "{" that closePiece() closes.
    void markPieceOpen() { m_pieceOpen = true; }
    /// Closes the open piece, then writes the words set for after it.
    void closePiece();
    /// Words to stand at the top level right after the open piece (section
    /// settings, which readers take there only).
    void setAfterPiece(QByteArray words) { m_afterPiece = std::move(words); }

    /// A picture group has just begun (its "{" is among the last bytes
    /// written): held back from the sink from there. False when its "{" went
    /// to the sink already, so it cannot be held.
    bool holdPicture();
    /// The picture group held back has ended (its "}" written): judged, and
    /// closed once more when it was wrapped.
    void endPicture();

private:
    void judgePicture(bool complete);
    /// Puts `text` in place of `count` bytes of the writer's buffer at `at`.
    void replace(qsizetype at, qsizetype count, std::string_view text);

    ByteSink m_sink;
    qsizetype m_blockSize;
    RtfWriter m_writer;
    bool m_pieceOpen = false;
    QByteArray m_afterPiece;
    /// Where the picture group held back starts in the writer's buffer; -1
    /// when none is.
    qsizetype m_pictureAt = -1;
    bool m_pictureWrapped = false; ///< its group is to be closed with one more "}"
    qsizetype m_pictureLooked = 0; ///< how much of it was there when last looked at
};

} // namespace plyndra

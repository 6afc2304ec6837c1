// The body to the sink in blocks; a picture group held back until its data
// is judged, and wrapped when readers could not make it out.

#include "rtf/BodyOutput.h"

#include "rtf/PictureCheck.h"

namespace plyndra {

BodyOutput::BodyOutput(ByteSink sink, qsizetype blockSize)
    : m_sink(std::move(sink)), m_blockSize(blockSize) {}

void BodyOutput::flush() {
    if (m_pictureAt >= 0)
        judgePicture(false);
    ByteBuffer &bytes = m_writer.bytes();
    const qsizetype n = m_pictureAt >= 0 ? m_pictureAt : bytes.size();
    if (n > 0)
        m_sink(bytes.constData(), n);
    if (m_pictureAt >= 0) {
        if (n > 0)
            replace(0, n, {});
        m_pictureAt = 0;
    } else {
        bytes.truncate(0);
    }
}

void BodyOutput::closePiece() {
    if (m_pieceOpen) {
        m_writer.clearWordState();
        m_writer.writeRaw("}\r\n");
        m_pieceOpen = false;
        if (!m_afterPiece.isEmpty()) {
            m_writer.writeBytes(m_afterPiece);
            m_writer.clearWordState();
            m_afterPiece.clear();
        }
    }
}

bool BodyOutput::holdPicture() {
    m_writer.flushRun();
    const ByteBuffer &bytes = m_writer.bytes();
    qsizetype at = bytes.size() - 1;
    while (at >= 0 && bytes.constData()[at] != '{')
        --at;
    m_pictureAt = at;
    m_pictureWrapped = false;
    m_pictureLooked = 0;
    return m_pictureAt >= 0;
}

void BodyOutput::endPicture() {
    m_writer.flushRun();
    if (m_pictureAt >= 0)
        judgePicture(true);
    if (m_pictureWrapped) {
        m_pictureWrapped = false;
        m_writer.clearWordState();
        m_writer.writeRaw('}');
    }
}

void BodyOutput::judgePicture(bool complete) {
    const ByteBuffer &bytes = m_writer.bytes();
    const qsizetype held = bytes.size() - m_pictureAt;
    // A picture held back this long is judged on what it shows so far: its
    // verdict cannot wait for ever, the memory it holds must not grow.
    const bool final = complete || held >= kMaxHeldPicture;
    if (!final && held < 2 * m_pictureLooked)
        return; // looked at again only when it has doubled: linear time in all
    m_pictureLooked = held;
    const PictureVerdict verdict = checkPicture(bytes.constData() + m_pictureAt, held,
                                                final ? PictureEnd::Final : PictureEnd::Open);
    if (verdict == PictureVerdict::Undecided)
        return;
    if (verdict == PictureVerdict::Unreadable) {
        // In a {\nonshppict} group, for readers without shapes: readers with
        // them skip it.
        replace(m_pictureAt, 0, "{\\nonshppict");
        m_pictureWrapped = true;
    }
    m_pictureAt = -1;
}

void BodyOutput::replace(qsizetype at, qsizetype count, std::string_view text) {
    m_writer.bytes().replace(at, count, text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace plyndra

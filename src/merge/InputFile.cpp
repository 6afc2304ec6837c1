#include "merge/InputFile.h"

#include "merge/MergeError.h"
#include "merge/MergeProgress.h"

#include <QFile>

namespace plyndra {

InputFile::InputFile(const QString &path, MergeProgress *progress)
    : m_path(path), m_file(std::make_unique<QFile>(path)), m_progress(progress) {
    if (!m_file->open(QIODevice::ReadOnly))
        throw MergeError::openError(path, m_file->errorString());
}

InputFile::~InputFile() = default;

std::int64_t InputFile::read(char *into, std::int64_t size) {
    std::int64_t done = 0;
    while (done < size) {
        const qint64 n = m_file->read(into + done, size - done);
        if (n < 0)
            throw MergeError::readError(m_path, m_file->errorString());
        if (n == 0)
            break;
        done += n;
    }
    if (m_progress != nullptr && done > 0)
        m_progress->addBytes(done);
    return done;
}

} // namespace plyndra

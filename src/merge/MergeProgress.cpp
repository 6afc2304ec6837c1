/*
 * Keeps the file and byte counters; every update, reset included, ends in changed(), where the
 * owner may redraw or cancel.
 */
#include "merge/MergeProgress.h"

namespace plyndra {

void MergeProgress::start(std::int64_t files, std::int64_t bytes) {
    m_filesDone = 0;
    m_fileCount = files;
    m_bytesRead = 0;
    m_byteCount = bytes;
    changed();
}

void MergeProgress::finishFile() {
    ++m_filesDone;
    changed();
}

void MergeProgress::addBytes(std::int64_t bytes) {
    m_bytesRead += bytes;
    changed();
}

} // namespace plyndra

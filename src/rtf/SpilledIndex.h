#pragma once
// An index from byte strings to numbers whose memory stays bounded however
// many keys it holds: the newest entries in a hash table, older ones in
// sorted runs in an unnamed temporary file (SpillBuffer), each run with a
// Bloom filter and every 32nd key in memory, so that looking up a key a run
// does not hold costs no read, and one it holds costs one short read. The
// merged header tables know the fonts, colours, style names and style sheets
// of every input by such indexes.

#include "rtf/SpillBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace plyndra {

/// The two hashes of a key that a run's Bloom filter is tested with.
struct BloomHashes;

class SpilledIndex {
public:
    /// About this many bytes of keys (and their entries) stay in memory.
    static constexpr qsizetype kMemoryLimit = qsizetype(2) << 20;

    explicit SpilledIndex(const QString &spillFolder, qsizetype memoryLimit = kMemoryLimit);

    /// The value of `key`, if it was inserted. Throws SpillError when the
    /// file cannot be read.
    std::optional<qint64> find(const QByteArray &key) const;
    bool contains(const QByteArray &key) const { return find(key).has_value(); }
    /// Sets the value of `key` (a later insert of a key wins). Throws
    /// SpillError when the file cannot be written.
    void insert(const QByteArray &key, qint64 value);

    /// Runs written to the file so far (tests).
    qsizetype runCount() const { return static_cast<qsizetype>(m_runs.size()); }

private:
    /// Keys moved out of memory together, sorted, as records of the key's
    /// size (4 bytes), the value (8 bytes) and the key.
    struct Run {
        qint64 begin = 0;
        qint64 end = 0;
        std::vector<std::uint64_t> bloom; ///< bits, set for every key of the run
        std::vector<QByteArray> everyNth; ///< the key of every 32nd record
        std::vector<qint64> everyNthAt;   ///< where that record starts
        bool mayHold(const BloomHashes &hashes) const;
    };
    void writeRun();
    std::optional<qint64> findInRun(const Run &run, QByteArrayView key) const;

    qsizetype m_memoryLimit;
    QHash<QByteArray, qint64> m_recent;
    qsizetype m_recentBytes = 0;
    SpillBuffer m_file;
    std::vector<Run> m_runs; ///< oldest first
};

} // namespace plyndra

// The spilled index: a hash table in memory, sorted runs in a file.

#include "rtf/SpilledIndex.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace plyndra {

/// The two hashes of a key that its Bloom filter bits are made from.
struct BloomHashes {
    explicit BloomHashes(QByteArrayView key)
        : h1(qHash(key, std::size_t(0x9E3779B97F4A7C15ULL))),
          h2(qHash(key, std::size_t(0xC2B2AE3D27D4EB4FULL)) | 1) {}
    std::size_t h1;
    std::size_t h2;
};

namespace {

/// Every how many records a run keeps a key in memory.
constexpr std::size_t kEveryNth = 32;
/// Bloom filter bits per key and bits set per key: about one key in a
/// hundred that a run does not hold passes its filter.
constexpr std::size_t kBloomBitsPerKey = 10;
constexpr int kBloomProbes = 7;
/// What an entry costs in memory besides its key.
constexpr qsizetype kEntryCost = 64;
/// A record's size and value before its key.
constexpr qsizetype kRecordHead = 4 + 8;

/// The bits a key sets in a filter of `bits` bits.
template <typename Visit>
void forBloomBits(const BloomHashes &hashes, std::size_t bits, Visit visit) {
    for (int i = 0; i < kBloomProbes; ++i)
        visit((hashes.h1 + std::size_t(i) * hashes.h2) % bits);
}

} // namespace

SpilledIndex::SpilledIndex(const QString &spillFolder, qsizetype memoryLimit)
    : m_memoryLimit(memoryLimit), m_file(spillFolder, 0) {}

std::optional<qint64> SpilledIndex::find(const QByteArray &key) const {
    if (const auto it = m_recent.constFind(key); it != m_recent.cend())
        return it.value();
    if (m_runs.empty())
        return std::nullopt;
    const BloomHashes hashes(key); // made once for all the runs
    for (auto run = m_runs.rbegin(); run != m_runs.rend(); ++run) {
        if (!run->mayHold(hashes))
            continue;
        if (const std::optional<qint64> value = findInRun(*run, key))
            return value;
    }
    return std::nullopt;
}

void SpilledIndex::insert(const QByteArray &key, qint64 value) {
    const qsizetype before = m_recent.size();
    m_recent.insert(key, value); // one look-up, whether the key is new or not
    if (m_recent.size() == before)
        return;
    m_recentBytes += key.size() + kEntryCost;
    if (m_recentBytes > m_memoryLimit)
        writeRun();
}

bool SpilledIndex::Run::mayHold(const BloomHashes &hashes) const {
    const std::size_t bits = bloom.size() * 64;
    bool all = true;
    forBloomBits(hashes, bits,
                 [&](std::size_t bit) { all = all && (bloom[bit / 64] >> (bit % 64) & 1); });
    return all;
}

void SpilledIndex::writeRun() {
    std::vector<QHash<QByteArray, qint64>::const_iterator> entries;
    entries.reserve(static_cast<std::size_t>(m_recent.size()));
    for (auto it = m_recent.cbegin(); it != m_recent.cend(); ++it)
        entries.push_back(it);
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.key() < b.key(); });
    Run run;
    run.begin = m_file.size();
    run.bloom.assign((entries.size() * kBloomBitsPerKey + 63) / 64, 0);
    const std::size_t bits = run.bloom.size() * 64;
    QByteArray records;
    qint64 appended = 0; // bytes of records already in the file
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const QByteArray &key = entries[i].key();
        const qint64 value = entries[i].value();
        if (i % kEveryNth == 0) {
            run.everyNth.push_back(key);
            run.everyNthAt.push_back(run.begin + appended + records.size());
        }
        forBloomBits(BloomHashes(key), bits, [&](std::size_t bit) {
            run.bloom[bit / 64] |= std::uint64_t(1) << (bit % 64);
        });
        const auto size = static_cast<std::uint32_t>(key.size());
        records.append(reinterpret_cast<const char *>(&size), sizeof size);
        records.append(reinterpret_cast<const char *>(&value), sizeof value);
        records.append(key);
        if (records.size() >= (qsizetype(1) << 20)) {
            m_file.append(records);
            appended += records.size();
            records.clear();
        }
    }
    m_file.append(records);
    run.end = m_file.size();
    m_runs.push_back(std::move(run));
    // As many keys come again before the next run: room for them now saves
    // growing the table step by step.
    const qsizetype keys = m_recent.size();
    m_recent.clear();
    m_recent.reserve(keys);
    m_recentBytes = 0;
}

std::optional<qint64> SpilledIndex::findInRun(const Run &run, QByteArrayView key) const {
    // The last kept key not after `key` starts the stretch that may hold it.
    const auto after = std::upper_bound(
        run.everyNth.begin(), run.everyNth.end(), key,
        [](QByteArrayView k, const QByteArray &kept) { return k < QByteArrayView(kept); });
    if (after == run.everyNth.begin())
        return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(after - run.everyNth.begin()) - 1;
    const qint64 begin = run.everyNthAt[at];
    const qint64 end = at + 1 < run.everyNthAt.size() ? run.everyNthAt[at + 1] : run.end;
    const QByteArray stretch = m_file.read(begin, static_cast<qsizetype>(end - begin));
    for (qsizetype p = 0; p + kRecordHead <= stretch.size();) {
        const auto size = qFromUnaligned<std::uint32_t>(stretch.constData() + p);
        const auto value = qFromUnaligned<qint64>(stretch.constData() + p + 4);
        const QByteArrayView stored(stretch.constData() + p + kRecordHead, qsizetype(size));
        if (stored == key)
            return value;
        p += kRecordHead + qsizetype(size);
    }
    return std::nullopt;
}

} // namespace plyndra

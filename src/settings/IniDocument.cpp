// The INI layer: text in memory and files, both over the streaming scan; a
// file is opened without blocking and used only when it is a regular file,
// and written through a temporary file and a rename.
#include "settings/IniDocument.h"

#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace plyndra {

// rewriteIni with no value copies the text once, so m_bytes holds its UTF-8 form: UTF-16 is
// transcoded and its mark becomes a UTF-8 one. The sink never fails, so the result is not checked.
IniDocument IniDocument::fromBytes(const QByteArray &contents) {
    IniDocument doc;
    IniMemorySource source(contents);
    rewriteIni(source, QString(), QString(), std::nullopt, [&doc](QByteArrayView bytes) {
        doc.m_bytes.append(bytes);
        return true;
    });
    return doc;
}

// Each call scans m_bytes again from the start.
std::optional<QString> IniDocument::value(const QString &section, const QString &key) const {
    IniMemorySource source(m_bytes);
    QString value;
    if (findIniValue(source, section, key, value) != IniLookup::Found)
        return std::nullopt;
    return value;
}

// The rewrite goes into a separate buffer, so m_bytes stays as it was when rewriteIni refuses.
bool IniDocument::setValue(const QString &section, const QString &key, const QString &value) {
    IniMemorySource source(m_bytes);
    QByteArray written;
    if (!rewriteIni(source, section, key, value, [&written](QByteArrayView bytes) {
            written.append(bytes);
            return true;
        }))
        return false;
    m_bytes = std::move(written);
    return true;
}

namespace {

/// How opening a settings file went.
enum class Opened { Regular, Missing, Unusable };

#ifdef Q_OS_UNIX

/// An existing settings file, read through its descriptor.
class IniFileSource final : public IniSource {
public:
    /// Opens `path` without waiting for a writer (a FIFO would block open()),
    /// then keeps it only if it is a regular file.
    explicit IniFileSource(const QString &path) {
        // O_NONBLOCK lets a FIFO with no writer open at once instead of waiting.
        m_descriptor =
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_descriptor < 0) {
            // Only ENOENT counts as missing. Any other failure, such as a denied permission, is
            // Unusable, so a write will not replace a file it could not read.
            m_opened = errno == ENOENT ? Opened::Missing : Opened::Unusable;
            return;
        }
        struct stat status {};
        // fstat checks the descriptor already opened, not the path a second time. Directories,
        // FIFOs and devices are all refused.
        if (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            m_opened = Opened::Unusable;
            return;
        }
        m_opened = Opened::Regular;
    }
    ~IniFileSource() override {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    IniFileSource(const IniFileSource &) = delete;
    IniFileSource &operator=(const IniFileSource &) = delete;

    Opened opened() const { return m_opened; }

    qint64 read(char *into, qint64 size) override {
        for (;;) {
            // Retries a read cut short by a signal. Any other error returns -1, which the scan
            // treats as a failed read.
            const ssize_t n = ::read(m_descriptor, into, std::size_t(size));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }
    // lseek returns the new offset, so 0 means success. rewriteIni rewinds between its scan and
    // its copy.
    bool rewind() override { return ::lseek(m_descriptor, 0, SEEK_SET) == 0; }

private:
    int m_descriptor = -1;
    Opened m_opened = Opened::Unusable;
};

#else

/// An existing settings file, read through QFile.
class IniFileSource final : public IniSource {
public:
    // A dangling symbolic link fails exists() but passes isSymLink(), so it stays Unusable rather
    // than Missing. Anything that is not a readable regular file also keeps the Unusable default.
    explicit IniFileSource(const QString &path) : m_file(path) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            m_opened = Opened::Missing;
        else if (info.isFile() && m_file.open(QIODevice::ReadOnly))
            m_opened = Opened::Regular;
    }
    Opened opened() const { return m_opened; }
    qint64 read(char *into, qint64 size) override { return m_file.read(into, size); }
    bool rewind() override { return m_file.seek(0); }

private:
    QFile m_file;
    Opened m_opened = Opened::Unusable;
};

#endif

} // namespace

IniReadResult readIniValue(const QString &path, const QString &section, const QString &key) {
    IniFileSource source(path);
    switch (source.opened()) {
    case Opened::Missing:
        return {IniReadStatus::Missing, {}};
    case Opened::Unusable:
        return {IniReadStatus::Failed, {}};
    case Opened::Regular:
        break;
    }
    QString value;
    switch (findIniValue(source, section, key, value)) {
    case IniLookup::Found:
        return {IniReadStatus::Found, std::move(value)};
    case IniLookup::Missing:
        return {IniReadStatus::Missing, {}};
    case IniLookup::Failed:
        break;
    }
    return {IniReadStatus::Failed, {}};
}

bool writeIniValue(const QString &path, const QString &section, const QString &key,
                   const QString &value) {
    if (!isWritableIniKey(section, key, value))
        return false;
    IniFileSource existing(path);
    // An unusable file fails the write rather than being overwritten. A missing one is read as the
    // empty text of nothing, so the result holds only the new section and key.
    if (existing.opened() == Opened::Unusable)
        return false;
    IniMemorySource nothing({});
    IniSource &source =
        existing.opened() == Opened::Regular ? static_cast<IniSource &>(existing) : nothing;
    // QSaveFile writes to a temporary file, and commit() renames it over path. The existing file
    // stays open and is read while the new one is written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write counts as a failure, which stops rewriteIni; cancelWriting() then drops the
    // temporary file.
    const bool written = rewriteIni(source, section, key, value, [&file](QByteArrayView bytes) {
        return file.write(bytes.data(), bytes.size()) == bytes.size();
    });
    if (!written) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace plyndra

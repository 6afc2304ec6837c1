// What a merge does with what stands at its output path: FIFOs, devices,
// sockets and the program's own descriptors written into, links in shared
// folders, refused outputs, what a replaced file keeps (as root and as an
// unprivileged user, in a child process), the modes staging files are made
// with, and what a merge killed by a real signal leaves behind.
//
// The tests run as root in CI, where permission bits stop nothing: whatever
// needs an ordinary user runs in a forked child that has become nobody
// (uid 65534).
#include "merge/MergeCommand.h"
#include "merge/OutputFile.h"
#include "merge/StagingFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plyndra;

// Every file this test process creates goes through these, so that a test
// can see the permission bits a staging file is made with: the bits of the
// moment it exists, before anything could narrow them.
namespace {

std::atomic<bool> g_recordCreations{false};
std::mutex g_creationsMutex;
std::vector<unsigned> g_creationModes;

/// True for the flags of an open() that creates a file (and so takes a mode).
bool creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

void recordCreation(int flags, unsigned mode) {
    if (!g_recordCreations.load() || !creates(flags))
        return;
    const std::lock_guard lock(g_creationsMutex);
    g_creationModes.push_back(mode);
}

template <typename Function> Function realFunction(const char *name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char *, int, ...);
using OpenAtFunction = int (*)(int, const char *, int, ...);

unsigned modeArgument(int flags, va_list arguments) {
    return creates(flags) ? va_arg(arguments, unsigned) : 0;
}

} // namespace

extern "C" int open(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeArgument(flags, arguments);
    va_end(arguments);
    recordCreation(flags, mode);
    static const auto real = realFunction<OpenFunction>("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeArgument(flags, arguments);
    va_end(arguments);
    recordCreation(flags, mode);
    static const auto real = realFunction<OpenFunction>("open64");
    return real(path, flags, mode);
}

extern "C" int openat(int folder, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeArgument(flags, arguments);
    va_end(arguments);
    recordCreation(flags, mode);
    static const auto real = realFunction<OpenAtFunction>("openat");
    return real(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char *path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const unsigned mode = modeArgument(flags, arguments);
    va_end(arguments);
    recordCreation(flags, mode);
    static const auto real = realFunction<OpenAtFunction>("openat64");
    return real(folder, path, flags, mode);
}

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kSharedGroup = 4242; ///< a group nobody is given as a supplementary one

QByteArray native(const QString &path) {
    return QFile::encodeName(path);
}

MergeRow rowFor(const QString &path) {
    const qsizetype split = path.lastIndexOf(QLatin1Char('/')) + 1;
    return MergeRow{path.left(split), path.mid(split)};
}

MergeRequest requestFor(const QStringList &inputs, OutputType type) {
    MergeRequest request;
    request.type = type;
    request.options = MergeOptions{true, false};
    for (const QString &input : inputs)
        request.rows.push_back(rowFor(input));
    return request;
}

/// The folder's entries, hidden ones included (a left-over staging file shows here).
QStringList entries(const QString &folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat statusOf(const QString &path) {
    struct stat status {};
    ::lstat(native(path).constData(), &status);
    return status;
}

/// Who a child process becomes before it runs its work.
struct Identity {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;
};

/// Runs `work` in a forked child (as `as` when given) and returns the text it
/// returns, or a text saying how the child ended when it did not finish.
QString inChild(const std::function<QString()> &work, std::optional<Identity> as = std::nullopt) {
    return runInChild([&]() -> QString {
        if (as && (::setgroups(as->groups.size(), as->groups.data()) != 0 ||
                   ::setresgid(as->group, as->group, as->group) != 0 ||
                   ::setresuid(as->user, as->user, as->user) != 0))
            return QStringLiteral("<could not become the user>");
        try {
            return work();
        } catch (const MergeError &error) {
            return errorBoxText(error);
        }
    });
}

/// Reads everything written into the FIFO at `path`, or sent over one
/// connection to a socket it makes listen at `path`, on a thread of its own
/// that gives up after ten seconds without an end.
class StreamReader {
public:
    explicit StreamReader(const QString &path, bool socket) {
        if (socket) {
            m_from = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = native(path);
            std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
            ::bind(m_from, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            ::listen(m_from, 1);
        } else {
            // Open already, so that the writer's open() finds a reader.
            m_from = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        m_thread = std::thread([this, socket] { read(socket); });
    }
    ~StreamReader() {
        m_thread.join();
        ::close(m_from);
    }

    /// Everything read up to the writer's end.
    QByteArray bytes() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_bytes;
    }

private:
    void read(bool socket) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int from = m_from;
        char block[65536];
        for (;;) {
            // A FIFO shows no end before a writer came and went.
            pollfd ready{from, POLLIN, 0};
            if (::poll(&ready, 1, 100) == 0) {
                if (std::chrono::steady_clock::now() > deadline)
                    break;
                continue;
            }
            if (socket && from == m_from) {
                from = ::accept4(m_from, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            const ssize_t n = ::read(from, block, sizeof block);
            if (n <= 0 && !(n < 0 && errno == EAGAIN))
                break;
            if (n > 0)
                m_bytes.append(block, n);
        }
        if (from != m_from)
            ::close(from);
    }

    int m_from = -1;
    std::thread m_thread;
    QByteArray m_bytes;
};

/// A child process that is killed and waited for when the test returns
/// early, so that none is left behind holding the test's output open.
struct ChildProcess {
    pid_t pid = -1;
    ~ChildProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

/// Signals a pipe at the first progress report of a merge, then waits there
/// for ever: the merge is running, with its staging file made, until a
/// signal ends the process.
class StallingProgress final : public MergeProgress {
public:
    explicit StallingProgress(int readyPipe) : m_readyPipe(readyPipe) {}

protected:
    void changed() override {
        [[maybe_unused]] const ssize_t n = ::write(m_readyPipe, "r", 1);
        for (;;)
            ::pause();
    }

private:
    int m_readyPipe;
};

} // namespace

class TestOutputFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void streamsAreWrittenInto_data();
    void streamsAreWrittenInto();
    void ownDescriptorsAreWrittenInto_data();
    void ownDescriptorsAreWrittenInto();
    void refusedOutputs_data();
    void refusedOutputs();
    void linksInSharedFolders_data();
    void linksInSharedFolders();
    void replacedFileKeepsItsAttributes_data();
    void replacedFileKeepsItsAttributes();
    void stagingFilesAreNeverWiderThanTheOutput_data();
    void stagingFilesAreNeverWiderThanTheOutput();
    void interruptedMergeLeavesNothing_data();
    void interruptedMergeLeavesNothing();

private:
    QString path(const char *relative) const {
        return m_dir->filePath(QString::fromUtf8(relative));
    }
    /// What a merge of the two inputs writes into a new regular file.
    QByteArray expectedMerge(OutputType type) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_inputs;
};

void TestOutputFile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Children that become nobody must reach it.
    QCOMPARE(::chmod(native(m_dir->path()).constData(), 0755), 0);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("in")));
    m_inputs = {path("in/one.txt"), path("in/two.rtf")};
    writeFile(m_inputs[0], "one");
    writeFile(m_inputs[1], "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 two\\par}");
}

QByteArray TestOutputFile::expectedMerge(OutputType type) const {
    QTemporaryDir reference;
    const QString out = reference.filePath(QStringLiteral("out"));
    runMergeTo(requestFor(m_inputs, type), out);
    return readFile(out);
}

void TestOutputFile::streamsAreWrittenInto_data() {
    QTest::addColumn<QString>("standing"); // what stands at the output path
    QTest::addColumn<OutputType>("type");
    QTest::newRow("a FIFO gets the plain-text merge") << QStringLiteral("fifo") << OutputType::Text;
    QTest::newRow("a FIFO gets the RTF document once it is complete")
        << QStringLiteral("fifo") << OutputType::Rtf;
    QTest::newRow("a link to a FIFO: the FIFO gets it, the link stays")
        << QStringLiteral("link to fifo") << OutputType::Text;
    QTest::newRow("a socket is connected to and gets it")
        << QStringLiteral("socket") << OutputType::Rtf;
    QTest::newRow("a character device stays a device")
        << QStringLiteral("character device") << OutputType::Text;
}

void TestOutputFile::streamsAreWrittenInto() {
    QFETCH(QString, standing);
    QFETCH(OutputType, type);
    const QString out = path("out");
    if (standing == QLatin1String("character device")) {
        // A null device of our own: /dev/null itself must never be at risk.
        if (::mknod(native(out).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot make a device node here: ") +
                             systemErrorText(errno)));
        runMergeTo(requestFor(m_inputs, type), out);
        QVERIFY(S_ISCHR(statusOf(out).st_mode));
        QCOMPARE(statusOf(out).st_rdev, makedev(1, 3));
        QCOMPARE(entries(m_dir->path()), (strings({"in", "out"})));
        return;
    }
    const bool socket = standing == QLatin1String("socket");
    const bool throughLink = standing == QLatin1String("link to fifo");
    const QString stream = throughLink ? path("fifo") : out;
    if (!socket)
        QCOMPARE(::mkfifo(native(stream).constData(), 0600), 0);
    if (throughLink)
        QVERIFY(QFile::link(QStringLiteral("fifo"), out));
    const QStringList before = entries(m_dir->path());
    StreamReader reader(stream, socket);

    QString failure;
    try {
        runMergeTo(requestFor(m_inputs, type), out);
    } catch (const MergeError &error) {
        failure = errorBoxText(error);
    }

    QCOMPARE(failure, QString());
    QCOMPARE(reader.bytes(), expectedMerge(type));
    const mode_t kind = statusOf(stream).st_mode & S_IFMT;
    QCOMPARE(kind, socket ? mode_t(S_IFSOCK) : mode_t(S_IFIFO));
    QCOMPARE(QFileInfo(out).isSymLink(), throughLink);
    QCOMPARE(entries(m_dir->path()),
             before + (socket ? QStringList(QStringLiteral("out")) : QStringList()));
}

void TestOutputFile::ownDescriptorsAreWrittenInto_data() {
    QTest::addColumn<QString>("name"); // %1 stands for the descriptor's number
    QTest::addColumn<bool>("appendingFile");
    QTest::newRow("/proc/self/fd/N of a pipe") << QStringLiteral("/proc/self/fd/%1") << false;
    QTest::newRow("/dev/fd/N of a pipe") << QStringLiteral("/dev/fd/%1") << false;
    QTest::newRow("/dev/fd/N of a file open for appending: appended, not replaced")
        << QStringLiteral("/dev/fd/%1") << true;
}

void TestOutputFile::ownDescriptorsAreWrittenInto() {
    QFETCH(QString, name);
    QFETCH(bool, appendingFile);
    const QString file = path("log.txt");
    int ends[2] = {-1, -1};
    if (appendingFile) {
        writeFile(file, "old\n");
        ends[1] = ::open(native(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } else {
        QCOMPARE(::pipe2(ends, O_CLOEXEC), 0);
    }
    QVERIFY(ends[1] >= 0);
    QByteArray got;
    std::thread reader([&] {
        if (ends[0] < 0)
            return;
        char block[65536];
        for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;)
            got.append(block, n);
    });
    QString failure;
    try {
        runMergeTo(requestFor(m_inputs, OutputType::Text), name.arg(ends[1]));
    } catch (const MergeError &error) {
        failure = errorBoxText(error);
    }
    ::close(ends[1]);
    reader.join();
    if (ends[0] >= 0)
        ::close(ends[0]);
    QCOMPARE(failure, QString());
    if (appendingFile)
        QCOMPARE(readFile(file), "old\n" + expectedMerge(OutputType::Text));
    else
        QCOMPARE(got, expectedMerge(OutputType::Text));
}

void TestOutputFile::refusedOutputs_data() {
    QTest::addColumn<QString>("standing");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    QTest::newRow("a block device")
        << QStringLiteral("block device") << QStringLiteral("Is a block device");
    QTest::newRow("a link to itself")
        << QStringLiteral("loop") << QStringLiteral("Too many levels of symbolic links");
}

void TestOutputFile::refusedOutputs() {
    QFETCH(QString, standing);
    QFETCH(QString, cause);
    const QString out = path("out");
    if (standing == QLatin1String("folder")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    } else if (standing == QLatin1String("block device")) {
        if (::mknod(native(out).constData(), S_IFBLK | 0600, makedev(7, 200)) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot make a device node here: ") +
                             systemErrorText(errno)));
    } else {
        QVERIFY(QFile::link(QStringLiteral("out"), out));
    }
    const struct stat before = statusOf(out);
    try {
        runMergeTo(requestFor(m_inputs, OutputType::Text), out);
        QFAIL("the merge succeeded");
    } catch (const MergeError &error) {
        QCOMPARE(errorBoxText(error),
                 QStringLiteral("ClassName: EFCreateError\rMessage: Cannot create file \"%1\". %2")
                     .arg(out, cause));
    }
    QCOMPARE(statusOf(out).st_mode, before.st_mode);
    QCOMPARE(statusOf(out).st_ino, before.st_ino);
    QCOMPARE(entries(m_dir->path()), (strings({"in", "out"})));
}

void TestOutputFile::linksInSharedFolders_data() {
    // The kernel's rule for links in sticky world-writable folders
    // (protected_symlinks), which the merge applies itself: it renames its
    // file onto the link's target, and nothing it does would make the
    // system check the link.
    QTest::addColumn<uid_t>("folderOwner");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<uid_t>("linkOwner");
    QTest::addColumn<bool>("followed");
    QTest::newRow("another user's link in a sticky shared folder is refused")
        << uid_t(0) << 01777 << kNobody << false;
    QTest::newRow("the user's own link there is followed") << uid_t(0) << 01777 << uid_t(0) << true;
    QTest::newRow("the folder owner's link there is followed")
        << kNobody << 01777 << kNobody << true;
    QTest::newRow("another user's link in a folder without the sticky bit is followed")
        << uid_t(0) << 0777 << kNobody << true;
    QTest::newRow("another user's link in a sticky folder only its owner writes is followed")
        << uid_t(0) << 01755 << kNobody << true;
}

void TestOutputFile::linksInSharedFolders() {
    QFETCH(uid_t, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(uid_t, linkOwner);
    QFETCH(bool, followed);
    const QString shared = path("shared");
    const QString victim = path("victim.txt");
    const QString link = path("shared/out.txt");
    writeFile(victim, "secret");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("shared")));
    QCOMPARE(::chown(native(shared).constData(), folderOwner, 0), 0);
    QCOMPARE(::chmod(native(shared).constData(), mode_t(folderMode)), 0);
    QVERIFY(QFile::link(victim, link));
    QCOMPARE(::lchown(native(link).constData(), linkOwner, 0), 0);

    QString failure;
    try {
        runMergeTo(requestFor(m_inputs, OutputType::Text), link);
    } catch (const MergeError &error) {
        failure = errorBoxText(error);
    }
    if (followed) {
        QCOMPARE(failure, QString());
        QCOMPARE(readFile(victim), expectedMerge(OutputType::Text));
    } else {
        QCOMPARE(failure, QStringLiteral("ClassName: EFCreateError\rMessage: Cannot create file "
                                         "\"%1\". The symbolic link belongs to another user of a "
                                         "shared folder and is not followed")
                              .arg(link));
        QCOMPARE(readFile(victim), QByteArray("secret"));
    }
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(entries(shared), QStringList(QStringLiteral("out.txt")));
}

void TestOutputFile::replacedFileKeepsItsAttributes_data() {
    QTest::addColumn<bool>("asNobody"); // else as root
    QTest::addColumn<uid_t>("owner");
    QTest::addColumn<gid_t>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<uid_t>("newOwner");
    QTest::addColumn<QString>(
        "failure"); // empty: the merge succeeds, the file keeps group and mode
    QTest::newRow("root merging into a user's file leaves it the user's")
        << false << kNobody << kNogroup << 0640 << kNobody << QString();
    QTest::newRow("root replacing a read-only file keeps it read-only")
        << false << uid_t(0) << gid_t(0) << 0444 << uid_t(0) << QString();
    QTest::newRow("a group member keeps the group-shared file's group and its write bit")
        << true << uid_t(0) << kSharedGroup << 0664 << kNobody << QString();
    QTest::newRow("a read-only file is refused like any program that cannot write it")
        << true << kNobody << kNogroup << 0444 << kNobody << QStringLiteral("Permission denied");
}

void TestOutputFile::replacedFileKeepsItsAttributes() {
    QFETCH(bool, asNobody);
    QFETCH(uid_t, owner);
    QFETCH(gid_t, group);
    QFETCH(int, mode);
    QFETCH(uid_t, newOwner);
    QFETCH(QString, failure);
    // A folder nobody may write, so that only the file's own bits decide.
    const QString folder = path("shared");
    const QString out = path("shared/out.txt");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("shared")));
    QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    writeFile(out, "old");
    QCOMPARE(::chown(native(out).constData(), owner, group), 0);
    QCOMPARE(::chmod(native(out).constData(), mode_t(mode)), 0);

    const MergeRequest request = requestFor(m_inputs, OutputType::Text);
    const QString outcome = inChild(
        [&] {
            runMergeTo(request, out);
            return QStringLiteral("merged");
        },
        asNobody ? std::optional(Identity{kNobody, kNogroup, {kNogroup, kSharedGroup}})
                 : std::nullopt);

    const struct stat after = statusOf(out);
    if (!failure.isEmpty()) {
        QCOMPARE(outcome, QStringLiteral("ClassName: EFCreateError\rMessage: Cannot create file "
                                         "\"%1\". %2")
                              .arg(out, failure));
        QCOMPARE(readFile(out), QByteArray("old"));
    } else {
        QCOMPARE(outcome, QStringLiteral("merged"));
        QCOMPARE(readFile(out), expectedMerge(OutputType::Text));
    }
    QCOMPARE(after.st_uid, newOwner);
    QCOMPARE(after.st_gid, group);
    QCOMPARE(QString::number(after.st_mode & 07777, 8), QString::number(mode, 8));
    QCOMPARE(entries(folder), QStringList(QStringLiteral("out.txt")));
}

void TestOutputFile::stagingFilesAreNeverWiderThanTheOutput_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<OutputType>("type");
    QTest::newRow("a secret plain-text output") << 0600 << OutputType::Text;
    QTest::newRow("a secret RTF output (two staging files)") << 0600 << OutputType::Rtf;
    QTest::newRow("an output the group may read") << 0640 << OutputType::Text;
}

void TestOutputFile::stagingFilesAreNeverWiderThanTheOutput() {
    // A file is readable by whoever its bits allow from the moment it is
    // created: narrowing them afterwards leaves a moment in which a watcher
    // reads what it must not.
    QFETCH(int, mode);
    QFETCH(OutputType, type);
    const QString out = path("out");
    writeFile(out, "old");
    QCOMPARE(::chmod(native(out).constData(), mode_t(mode)), 0);
    for (const bool unnamed : {true, false}) {
        StagingFile::setUnnamedFilesAllowed(unnamed);
        {
            const std::lock_guard lock(g_creationsMutex);
            g_creationModes.clear();
        }
        g_recordCreations = true;
        runMergeTo(requestFor(m_inputs, type), out);
        g_recordCreations = false;
        StagingFile::setUnnamedFilesAllowed(true);
        const std::lock_guard lock(g_creationsMutex);
        QVERIFY(!g_creationModes.empty());
        for (const unsigned created : g_creationModes)
            QVERIFY2((created & 07777 & ~unsigned(mode)) == 0,
                     qPrintable(QStringLiteral("made with %1 for a %2 output")
                                    .arg(created, 0, 8)
                                    .arg(mode, 0, 8)));
    }
    QCOMPARE(QString::number(statusOf(out).st_mode & 07777, 8), QString::number(mode, 8));
}

void TestOutputFile::interruptedMergeLeavesNothing_data() {
    QTest::addColumn<OutputType>("type");
    QTest::addColumn<bool>("unnamed"); // the file system allows unnamed files
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toFifo"); // the output is a FIFO: staging in the temporary folder
    QTest::newRow("SIGKILL: an unnamed file is simply gone")
        << OutputType::Text << true << SIGKILL << false;
    QTest::newRow("SIGKILL during an RTF merge") << OutputType::Rtf << true << SIGKILL << false;
    QTest::newRow("SIGTERM with unnamed files") << OutputType::Text << true << SIGTERM << false;
    QTest::newRow("named files: SIGTERM removes them")
        << OutputType::Text << false << SIGTERM << false;
    QTest::newRow("named files: SIGINT removes them")
        << OutputType::Rtf << false << SIGINT << false;
    QTest::newRow("named files: SIGHUP removes them")
        << OutputType::Text << false << SIGHUP << false;
    QTest::newRow("a FIFO output: SIGTERM removes the named staging file in the temporary folder")
        << OutputType::Rtf << false << SIGTERM << true;
    QTest::newRow("a FIFO output: SIGKILL leaves nothing in the temporary folder")
        << OutputType::Text << true << SIGKILL << true;
}

void TestOutputFile::interruptedMergeLeavesNothing() {
    QFETCH(OutputType, type);
    QFETCH(bool, unnamed);
    QFETCH(int, signal);
    QFETCH(bool, toFifo);
    const QString out = path("out");
    const QString temporary = path("tmp");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("tmp")));
    if (toFifo)
        QCOMPARE(::mkfifo(native(out).constData(), 0600), 0);
    else
        writeFile(out, "old");
    const QStringList before = entries(m_dir->path());
    std::optional<StreamReader> reader;
    if (toFifo)
        reader.emplace(out, false);

    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const MergeRequest request = requestFor(m_inputs, type);
    ChildProcess child{::fork()};
    if (child.pid == 0) {
        // As a program starts: the test library's own handlers gone.
        for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(each, SIG_DFL);
        qputenv("TMPDIR", native(temporary));
        StagingFile::setUnnamedFilesAllowed(unnamed);
        StallingProgress progress(ready[1]);
        MergeRequest stalling = request;
        stalling.progress = &progress;
        try {
            runMergeTo(stalling, out);
        } catch (...) {
        }
        ::_exit(3);
    }
    ::close(ready[1]);
    char got = 0;
    QCOMPARE(::read(ready[0], &got, 1), ssize_t(1));
    ::close(ready[0]);
    // The merge is running with its staging file made: named ones show.
    const QString stagingFolder = toFifo ? temporary : m_dir->path();
    QCOMPARE(entries(stagingFolder).size() - (toFifo ? 0 : before.size()), unnamed ? 0 : 1);

    QCOMPARE(::kill(child.pid, signal), 0);
    int status = 0;
    QCOMPARE(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);
    if (toFifo) {
        QCOMPARE(reader->bytes(), QByteArray()); // nothing of an unfinished merge
        reader.reset();
    }
    QCOMPARE(entries(m_dir->path()), before);
    QCOMPARE(entries(temporary), QStringList());
    if (!toFifo)
        QCOMPARE(readFile(out), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"

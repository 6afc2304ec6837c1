#pragma once
// The per-file frame shared by the plain-text and the rich-text merge, and the
// types both merges and their callers (the window, plyndra-merge) speak.
//
// No widgets: the window gathers these values from its controls and shows the
// outcome; the merges throw MergeError and never show anything themselves.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

class QFile;

namespace plyndra::merge {

/// One row of the file list as the merge sees it: the folder cell (ending in
/// the directory separator) and the file-name cell. Path = folder + name.
struct MergeRow {
    QString folder;
    QString name;

    QString path() const { return folder + name; }
};

struct MergeOptions {
    bool addFileName = true;  ///< header line (the name, see headerLine) before each file
    bool addBlankLine = true; ///< separator line "  " after each file
};

/// The separator line: exactly two spaces, not an empty line.
inline const QString kSeparatorLine = QStringLiteral("  ");

/// An error that ends a merge. `typeName` is the error class shown in the error
/// box ("EFOpenError", "EFCreateError", "EReadError", "EWriteError",
/// "EOutOfMemory", "EOutOfResources"); `message` the text after "Message: ".
class MergeError : public std::exception {
public:
    MergeError(QString typeName, QString message);

    const QString &typeName() const { return m_typeName; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

    /// The path is shown absolute; `cause` is the system's text for what went
    /// wrong, shown without its trailing blanks, line breaks and full stops.
    /// "Cannot open file "<abs path>". <cause>"
    static MergeError openError(const QString &path, const QString &cause);
    /// "Cannot create file "<abs path>". <cause>"
    static MergeError createError(const QString &path, const QString &cause);
    /// EWriteError: "Stream write error "<abs path>". <cause>"
    static MergeError writeError(const QString &path, const QString &cause);
    /// EReadError: "Stream read error "<abs path>". <cause>"
    static MergeError readError(const QString &path, const QString &cause);
    /// EOutOfMemory: "Out of memory"
    static MergeError outOfMemory();

private:
    QString m_typeName;
    QString m_message;
    std::string m_what;
};

/// The error box text: "ClassName: " + type + CR + "Message: " + message.
QString errorBoxText(const MergeError &error);

class MergeProgress;

/// One input file, opened for reading. Only regular files are ever opened
/// (a FIFO or device would block or never end).
class InputFile {
public:
    /// Opens `path`; throws MergeError::openError when it cannot be read.
    /// Reads through read() and readAll() are counted in `progress` (if any).
    explicit InputFile(const QString &path, MergeProgress *progress = nullptr);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const QString &path() const { return m_path; }
    std::int64_t size() const;

    /// Reads the next `size` bytes into `into`, fewer only at the end of the
    /// file; returns how many (0 at the end). Throws MergeError::readError
    /// when reading fails, and MergeCancelled when the merge is cancelled.
    std::int64_t read(char *into, std::int64_t size);
    /// The rest of the file, read as read() does.
    QByteArray readAll();

private:
    QString m_path;
    std::unique_ptr<QFile> m_file;
    MergeProgress *m_progress;
};

/// Where the frame sends each piece of the merged output, in order. A sink
/// writes to a temporary file beside the output and replaces the output only
/// in commit(); destroying a sink that was not committed removes the
/// temporary file and leaves any existing output untouched.
class MergeSink {
public:
    virtual ~MergeSink() = default;
    /// A header or separator line (holds no line break).
    virtual void appendLine(const QString &line) = 0;
    /// The whole content of one input.
    virtual void appendContent(InputFile &input) = 0;
    /// Finishes the output and puts it in place of the target.
    virtual void commit() = 0;
};

/// Runs the frame: for every row in order whose path names an existing regular
/// file (others are skipped without a word), opens it, then sends the header
/// line (when addFileName), the content, and the separator line (when
/// addBlankLine) to the sink; finally commits the sink. Any MergeError (and
/// MergeCancelled) propagates with the sink uncommitted; running out of
/// memory becomes MergeError::outOfMemory(). With `progress`, the rows and
/// the sizes of their files are reported at the start, every finished row
/// after it, and every read of an InputFile.
void runMergeFrame(const std::vector<MergeRow> &rows, const MergeOptions &options, MergeSink &sink,
                   MergeProgress *progress = nullptr);

/// The header line for a file-name cell: ASCII-lower-cased, then the leftmost
/// ".txt" removed, then the leftmost ".rtf" removed.
QString headerLine(const QString &fileName);

} // namespace plyndra::merge

// plyndra-merge: merges text files from the command line exactly as the
// window's merge button does.

#include "codepage/CodePageDetection.h"
#include "merge/MergeCommand.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace plyndra;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: plyndra-merge [--name-lines] [--separator] [--type .txt|.rtf] "
    "--output PATH [--] FILE...\n"
    "       plyndra-merge [OPTION]... --output PATH --files-from LIST [--null] [FILE...]\n"
    "\n"
    "Joins the FILEs, in the order given, into one new file at PATH.\n"
    "\n"
    "  --name-lines   put a line with each file's name (lower-cased, without\n"
    "                 .txt/.rtf) before its content\n"
    "  --separator    put a line of two spaces after each file's content\n"
    "  --type T       .txt (the default): plain text in the system code page,\n"
    "                 lines ended by CR LF; .rtf: one RTF document\n"
    "  --output PATH  the output file; an existing file is replaced only when\n"
    "                 the merge succeeds; a FIFO, device or socket is written\n"
    "                 into once the merge is complete; - is standard output\n"
    "                 (the success text then goes to standard error)\n"
    "  --files-from LIST\n"
    "                 merge the files named in LIST too, one name per line, in\n"
    "                 its place among the FILEs; - reads the names from standard\n"
    "                 input. Any number of files: no argument limit applies\n"
    "  --null         names in LIST end with a NUL byte instead of a line end\n"
    "                 (as find -print0 writes them)\n"
    "  --             ends the options (for file names that begin with -)\n"
    "  --help         shows this text\n"
    "  --version      shows the version\n"
    "\n"
    "FILEs that do not exist or are not regular files are skipped, each named\n"
    "on standard error; when not one FILE can be read, the merge fails and\n"
    "nothing is written. A name that is not UTF-8 is refused.\n"
    "\n"
    "A FILE whose content starts with {\\rtf is RTF (a .txt merge takes\n"
    "the text it shows). Other FILEs with a byte-order mark are read as\n"
    "UTF-8 or UTF-16, the rest in the system code page: the CodePage\n"
    "setting in section Main of Config.ini, else the locale's character\n"
    "set. Under UTF-8, text that is not UTF-8 is read in the legacy code\n"
    "page its content tells, else in that of the locale's language.\n"
    "\n"
    "Exit status: 0 on success, 1 when the request is refused or the merge\n"
    "fails (the reason on standard error), 2 on a usage error.\n";

/// A FILE argument, or a list of names given by --files-from.
struct InputArgument {
    enum class Kind { File, List };
    Kind kind;
    QString text; ///< the file name, or where the list is ("-": standard input)
};

struct Arguments {
    MergeOptions options{false, false};
    OutputType type = OutputType::Text;
    std::optional<QString> output;
    std::vector<InputArgument> inputs;
    bool nullSeparated = false;
    bool help = false;
    bool version = false;
};

void print(std::FILE *stream, const QString &text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

int usageError(const QString &problem) {
    print(stderr, QStringLiteral("plyndra-merge: ") + problem);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

/// Parses the arguments after the program name; nullopt with `problem` set
/// when they do not fit the usage.
std::optional<Arguments> parse(const QStringList &args, QString &problem) {
    Arguments parsed;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            parsed.inputs.push_back({InputArgument::Kind::File, arg});
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--help")) {
            parsed.help = true;
        } else if (arg == QLatin1String("--version")) {
            parsed.version = true;
        } else if (arg == QLatin1String("--name-lines")) {
            parsed.options.addFileName = true;
        } else if (arg == QLatin1String("--separator")) {
            parsed.options.addBlankLine = true;
        } else if (arg == QLatin1String("--null")) {
            parsed.nullSeparated = true;
        } else if (arg == QLatin1String("--type") || arg == QLatin1String("--output") ||
                   arg == QLatin1String("--files-from")) {
            if (i + 1 == args.size()) {
                problem = arg + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            const QString &value = args[++i];
            if (arg == QLatin1String("--output")) {
                parsed.output = value;
            } else if (arg == QLatin1String("--files-from")) {
                parsed.inputs.push_back({InputArgument::Kind::List, value});
            } else if (value == QLatin1String(".txt") || value == QLatin1String(".rtf")) {
                parsed.type = outputTypeFromText(value);
            } else {
                problem = QStringLiteral("--type is .txt or .rtf, not ") + value;
                return std::nullopt;
            }
        } else {
            problem = QStringLiteral("unknown option ") + arg;
            return std::nullopt;
        }
    }
    if (parsed.help || parsed.version)
        return parsed;
    if (!parsed.output) {
        problem = QStringLiteral("--output PATH is required");
        return std::nullopt;
    }
    const bool anyList =
        std::any_of(parsed.inputs.cbegin(), parsed.inputs.cend(), [](const InputArgument &input) {
            return input.kind == InputArgument::Kind::List;
        });
    if (parsed.nullSeparated && !anyList) {
        problem = QStringLiteral("--null needs --files-from");
        return std::nullopt;
    }
    return parsed;
}

/// The index just past the last directory separator of `path` (0 when none).
qsizetype nameStart(const QString &path) {
    qsizetype at = path.lastIndexOf(QLatin1Char('/'));
    if (QDir::separator() != QLatin1Char('/'))
        at = std::max(at, path.lastIndexOf(QDir::separator()));
    return at + 1;
}

MergeRow rowOf(const QString &file) {
    const qsizetype split = nameStart(file);
    return MergeRow{file.left(split), file.mid(split)};
}

/// `bytes` for a message: printable ASCII as it is, every other byte as \xHH.
QString escapedBytes(const QByteArray &bytes) {
    QString text;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x") +
                    QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return text;
}

/// A name given as bytes, as text. A file name is bytes on POSIX and Qt
/// reads it as UTF-8; a name that is not UTF-8 would name another file once
/// held as text, so it is refused (nullopt, `problem` set) instead.
std::optional<QString> nameText(const QByteArray &bytes, QString &problem) {
#ifdef Q_OS_WIN
    const QString text = QString::fromUtf8(bytes);
    const bool same = text.toUtf8() == bytes;
#else
    const QString text = QFile::decodeName(bytes);
    const bool same = QFile::encodeName(text) == bytes;
#endif
    if (same)
        return text;
    problem = QStringLiteral("cannot take \"%1\": names must be UTF-8").arg(escapedBytes(bytes));
    return std::nullopt;
}

/// The arguments after the program name, each checked by nameText().
std::optional<QStringList> argumentsOf(const QCoreApplication &app, int argc, char **argv,
                                       QString &problem) {
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    Q_UNUSED(problem);
    return app.arguments().mid(1);
#else
    Q_UNUSED(app);
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const std::optional<QString> text = nameText(QByteArray(argv[i]), problem);
        if (!text)
            return std::nullopt;
        args.append(*text);
    }
    return args;
#endif
}

/// The names in the list at `where` ("-": standard input), each ended by
/// `separator` (the last one may lack it); empty names are no names.
std::optional<QStringList> namesInList(const QString &where, char separator, QString &problem) {
    QFile list;
    bool opened;
    if (where == QLatin1String("-")) {
        opened = list.open(stdin, QIODevice::ReadOnly);
    } else {
        list.setFileName(where);
        opened = list.open(QIODevice::ReadOnly);
    }
    QByteArray bytes;
    if (opened)
        bytes = list.readAll();
    if (!opened || list.error() != QFileDevice::NoError) {
        problem = QStringLiteral("cannot read the list \"%1\": %2").arg(where, list.errorString());
        return std::nullopt;
    }
    QStringList names;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf(separator, start);
        if (end < 0)
            end = bytes.size();
        if (end > start) {
            const std::optional<QString> text = nameText(bytes.sliced(start, end - start), problem);
            if (!text)
                return std::nullopt;
            names.append(*text);
        }
        start = end + 1;
    }
    return names;
}

/// Every input file in order: FILE arguments and the names of the lists.
std::optional<QStringList> inputFiles(const Arguments &args, QString &problem) {
    QStringList files;
    for (const InputArgument &input : args.inputs) {
        if (input.kind == InputArgument::Kind::File) {
            files.append(input.text);
            continue;
        }
        const std::optional<QStringList> names =
            namesInList(input.text, args.nullSeparated ? '\0' : '\n', problem);
        if (!names)
            return std::nullopt;
        files.append(*names);
    }
    return files;
}

/// True when `path` leads to the very file, pipe or terminal that standard
/// output is.
bool namesStandardOutput(const QString &path) {
#ifdef Q_OS_UNIX
    struct stat named {};
    struct stat standardOutput {};
    return ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           ::fstat(STDOUT_FILENO, &standardOutput) == 0 && named.st_dev == standardOutput.st_dev &&
           named.st_ino == standardOutput.st_ino;
#else
    Q_UNUSED(path);
    return false;
#endif
}

int runRequest(const Arguments &args) {
    QString problem;
    const std::optional<QStringList> files = inputFiles(args, problem);
    if (!files) {
        print(stderr, QStringLiteral("plyndra-merge: ") + problem);
        return kExitFailure;
    }
    const QString &output = *args.output;
    const MergeCheck check =
        checkMergeRequest(output, output.mid(nameStart(output)), files->size());
    if (check != MergeCheck::Ok) {
        print(stderr, checkMessage(check));
        return kExitFailure;
    }
    MergeRequest request;
    request.rows.reserve(std::size_t(files->size()));
    for (const QString &file : *files)
        request.rows.push_back(rowOf(file));
    request.options = args.options;
    request.type = args.type;
    request.codePage = Settings().codePage();
    request.languageCodePage = userLanguageCodePage();
    const bool toStandardOutput = output == QLatin1String("-");
    // The success text must not land in the merge: standard error takes it
    // when the output is standard output, by "-" or by a name such as /dev/stdout.
    const bool outputIsStandardOutput = toStandardOutput || namesStandardOutput(output);
    try {
        for (const SkippedRow &row :
             runMergeTo(request, toStandardOutput ? OutputDestination::standardOutput()
                                                  : OutputDestination(output)))
            print(stderr, QStringLiteral("plyndra-merge: skipped \"%1\": %2")
                              .arg(QDir::toNativeSeparators(row.path), row.cause));
    } catch (const MergeError &error) {
        // The error box separates class and message with a lone CR, which a
        // terminal would print over the first line.
        print(stderr, errorBoxText(error).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        return kExitFailure;
    }
    // Standard output holds the merge itself when it is the output.
    print(outputIsStandardOutput ? stderr : stdout, successMessage());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    QCoreApplication app(argc, argv);
    QString problem;
    const std::optional<QStringList> texts = argumentsOf(app, argc, argv, problem);
    if (!texts) {
        print(stderr, QStringLiteral("plyndra-merge: ") + problem);
        return kExitFailure;
    }
    const std::optional<Arguments> args = parse(*texts, problem);
    if (!args)
        return usageError(problem);
    if (args->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args->version) {
        std::fputs("plyndra-merge " PLYNDRA_VERSION "\n", stdout);
        return 0;
    }
    return runRequest(*args);
}

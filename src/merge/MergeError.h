#pragma once
// The error that ends a merge, and the text the error box shows for it.
//
// What went wrong is a Kind. The error class name the box shows for a kind
// ("EFOpenError", "EWriteError", ...) is text for the user only: it is made
// in errorClassName() and nowhere else, and code compares kinds, not names.

#include <QString>

#include <exception>
#include <string>

namespace plyndra {

class MergeError : public std::exception {
public:
    enum class Kind {
        FileOpen,       ///< an input cannot be opened for reading
        FileCreate,     ///< the output cannot be created or put in place of the target
        Read,           ///< reading an input failed
        Write,          ///< writing the output failed
        OutOfMemory,    ///< memory ran out
        OutOfResources, ///< the rich-text merge failed to load an input or save the output
        Other,          ///< any other exception that ended the merge
    };

    /// `message` is the text after "Message: " in the error box.
    MergeError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    /// "<class name>: <message>", UTF-8.
    const char *what() const noexcept override { return m_what.c_str(); }

    // The path is shown absolute; `cause` is the system's text for what went
    // wrong, shown without its trailing blanks, line breaks and full stops.

    /// FileOpen: "Cannot open file "<abs path>". <cause>"
    static MergeError openError(const QString &path, const QString &cause);
    /// FileCreate: "Cannot create file "<abs path>". <cause>"
    static MergeError createError(const QString &path, const QString &cause);
    /// Write: "Stream write error "<abs path>". <cause>"
    static MergeError writeError(const QString &path, const QString &cause);
    /// Read: "Stream read error "<abs path>". <cause>"
    static MergeError readError(const QString &path, const QString &cause);
    /// OutOfMemory: "Out of memory"
    static MergeError outOfMemory();
    /// Other: the exception's own text (what(), in the locale's encoding).
    static MergeError unexpected(const std::exception &error);

private:
    Kind m_kind;
    QString m_message;
    std::string m_what;
};

/// The error class name the error box shows for `kind`: "EFOpenError",
/// "EFCreateError", "EReadError", "EWriteError", "EOutOfMemory",
/// "EOutOfResources", and "Exception" for Kind::Other.
QString errorClassName(MergeError::Kind kind);

/// The error box text: "ClassName: " + class name + CR + "Message: " + message.
QString errorBoxText(const MergeError &error);

} // namespace plyndra

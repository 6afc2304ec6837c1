/*
 * Builds the errors that end a merge: each factory picks a Kind and formats its message. The
 * constructor composes what() from the kind's class name and that message, so errorClassName()
 * feeds both what() and the error box. The four file errors share one message shape through
 * pathMessage.
 */
#include "merge/MergeError.h"

#include "merge/FileSystem.h"

namespace plyndra {

namespace {

// The shape is: what, a space, the absolute path in double quotes, a full stop, a space, then the
// cause.
QString pathMessage(const char *what, const QString &path, const QString &cause) {
    return QStringLiteral("%1 \"%2\". %3")
        .arg(QLatin1StringView(what), absolutePathText(path), causeText(cause));
}

} // namespace

// m_what is built from m_kind and m_message, which are declared before it and so are already set;
// reordering the members would read them unset.
MergeError::MergeError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)),
      m_what((errorClassName(m_kind) + QStringLiteral(": ") + m_message).toStdString()) {}

MergeError MergeError::openError(const QString &path, const QString &cause) {
    return MergeError(Kind::FileOpen, pathMessage("Cannot open file", path, cause));
}

MergeError MergeError::createError(const QString &path, const QString &cause) {
    return MergeError(Kind::FileCreate, pathMessage("Cannot create file", path, cause));
}

MergeError MergeError::writeError(const QString &path, const QString &cause) {
    return MergeError(Kind::Write, pathMessage("Stream write error", path, cause));
}

MergeError MergeError::readError(const QString &path, const QString &cause) {
    return MergeError(Kind::Read, pathMessage("Stream read error", path, cause));
}

MergeError MergeError::outOfMemory() {
    return MergeError(Kind::OutOfMemory, QStringLiteral("Out of memory"));
}

MergeError MergeError::unexpected(const std::exception &error) {
    return MergeError(Kind::Other, QString::fromLocal8Bit(error.what()));
}

QString errorClassName(MergeError::Kind kind) {
    switch (kind) {
    case MergeError::Kind::FileOpen:
        return QStringLiteral("EFOpenError");
    case MergeError::Kind::FileCreate:
        return QStringLiteral("EFCreateError");
    case MergeError::Kind::Read:
        return QStringLiteral("EReadError");
    case MergeError::Kind::Write:
        return QStringLiteral("EWriteError");
    case MergeError::Kind::OutOfMemory:
        return QStringLiteral("EOutOfMemory");
    case MergeError::Kind::OutOfResources:
        return QStringLiteral("EOutOfResources");
    case MergeError::Kind::Other:
        break;
    }
    // Kind::Other, and any value outside the listed kinds, falls through to this name.
    return QStringLiteral("Exception");
}

QString errorBoxText(const MergeError &error) {
    // Only CR separates the two lines, with no LF.
    return QStringLiteral("ClassName: ") + errorClassName(error.kind()) + QLatin1Char('\r') +
           QStringLiteral("Message: ") + error.message();
}

} // namespace plyndra

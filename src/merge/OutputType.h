#pragma once
// What a merge writes, and the type texts (".txt", ".rtf") that the window's
// type box and plyndra-merge's --type show and take for it.

#include <QString>
#include <QStringView>

namespace plyndra {

enum class OutputType {
    Text, ///< one text file in the system code page, lines ended by CR LF
    Rtf,  ///< one RTF document that keeps every input's formatting
};

/// The type a type text asks for: Text for exactly ".txt", Rtf for any other
/// text (".rtf", but also ".TXT").
OutputType outputTypeFromText(QStringView text);

/// The type text of `type`, ".txt" or ".rtf"; the output file name ends with it.
QString outputTypeText(OutputType type);

} // namespace plyndra

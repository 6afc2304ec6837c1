/*
 * Maps type texts to output types and back; only exactly ".txt" gives Text, so ".TXT" gives Rtf.
 */
#include "merge/OutputType.h"

namespace plyndra {

OutputType outputTypeFromText(QStringView text) {
    return text == QLatin1StringView(".txt") ? OutputType::Text : OutputType::Rtf;
}

QString outputTypeText(OutputType type) {
    switch (type) {
    case OutputType::Text:
        break;
    case OutputType::Rtf:
        return QStringLiteral(".rtf");
    }
    // Text breaks out of the switch to here.
    return QStringLiteral(".txt");
}

} // namespace plyndra

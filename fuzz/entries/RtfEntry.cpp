#include "FuzzEntries.h"

#include "codepage/CodePage.h"
#include "rtf/CodePageTable.h"
#include "rtf/ControlWords.h"
#include "rtf/RtfLexer.h"
#include "rtf/RtfMerger.h"
#include "rtf/RtfPlainText.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace plyndra::fuzz {

namespace {

/// A read function over `bytes` that hands out at most `piece` bytes a call.
RtfLexer::ReadFn readerOver(std::string_view bytes, qint64 piece) {
    return [bytes, piece, at = std::size_t(0)](char *into, qint64 size) mutable -> qint64 {
        const auto n = static_cast<std::size_t>(
            std::min({size, piece, static_cast<qint64>(bytes.size() - at)}));
        if (n > 0)
            std::memcpy(into, bytes.data() + at, n);
        at += n;
        return static_cast<qint64>(n);
    };
}

/// Hands one input to the merger by the input rule of the rich-text merge:
/// RTF when it starts with "{\rtf", else plain text in `codePage`, given in
/// pieces of `piece` bytes.
void appendInput(RtfMerger &merger, std::string_view input, CodePageId codePage, qint64 piece) {
    if (input.substr(0, 5) == "{\\rtf") {
        merger.appendRtf(readerOver(input, piece));
        return;
    }
    CodePageDecoder decoder(codePage);
    merger.beginText();
    QString text;
    for (std::size_t at = 0; at < input.size(); at += static_cast<std::size_t>(piece)) {
        decoder.decode(input.substr(at, static_cast<std::size_t>(piece)), text);
        merger.addText(text);
        text.resize(0);
    }
    decoder.finish(text);
    merger.addText(text);
    merger.endText();
}

/// What stands right in the merged document, between the pieces: the
/// header's words, the first input's document settings, section breaks with
/// their settings (page border words among them), line ends.
bool topLevelWord(const RtfToken &t) {
    const WordAction action = meaningOf(t).action;
    const std::string_view name(t.name, static_cast<std::size_t>(t.nameLength));
    return action == WordAction::Header || action == WordAction::Uc ||
           action == WordAction::DocFormat || action == WordAction::Section || name == "sect" ||
           name.starts_with("brdr") || name == "brsp";
}

/// A destination whose text is no body text: a section break in one would
/// end no section.
bool pageDestination(const RtfToken &t) {
    const std::string_view name(t.name, static_cast<std::size_t>(t.nameLength));
    return name.starts_with("header") || name.starts_with("footer") || name == "footnote" ||
           name.starts_with("ftn") || name.starts_with("aftn") || name == "annotation";
}

/// Checks the sections of a merged document (one balanced group, checked
/// before): between the pieces stand only settings and breaks, every break
/// carries its section's settings (\sect\sectd), and no \sect stands in a
/// header, footer or note. The header tables are not looked into: their
/// entries are the inputs' own, copied as they stand (an entry that never
/// closes takes whatever follows it in its input).
void checkSections(const QByteArray &output) {
    RtfLexer lexer(output.constData(), output.size());
    RtfToken token;
    // Where each open group is: body text, a header, footer or note, or a
    // header table.
    enum class Place { Body, PageDestination, Table };
    std::vector<Place> places{Place::Body};
    bool fresh = false;
    bool afterBreak = false; // a \sect right in the document was the last word
    for (lexer.next(token); token.type != RtfTokenType::End; lexer.next(token)) {
        const std::size_t depth = places.size() - 1; // 1: right in the document
        switch (token.type) {
        case RtfTokenType::GroupOpen:
            PLYNDRA_FUZZ_CHECK(!afterBreak);
            places.push_back(places.back());
            fresh = true;
            continue;
        case RtfTokenType::GroupClose:
            PLYNDRA_FUZZ_CHECK(!afterBreak);
            places.pop_back();
            fresh = false;
            continue;
        case RtfTokenType::Binary:
            lexer.readBinary(token.param, [](const char *, qsizetype) {});
            break;
        case RtfTokenType::Word:
            if (fresh && places.back() == Place::Body && pageDestination(token))
                places.back() = Place::PageDestination;
            if (fresh && meaningOf(token).action == WordAction::Table)
                places.back() = Place::Table;
            if (token.is("sect"))
                PLYNDRA_FUZZ_CHECK(places.back() != Place::PageDestination);
            if (depth == 1) {
                PLYNDRA_FUZZ_CHECK(topLevelWord(token));
                PLYNDRA_FUZZ_CHECK(!afterBreak || token.is("sectd"));
                afterBreak = token.is("sect");
            }
            break;
        case RtfTokenType::Text:
            if (depth == 1) {
                const std::string_view text(token.text, static_cast<std::size_t>(token.textLength));
                PLYNDRA_FUZZ_CHECK(text.find_first_not_of("\r\n") == std::string_view::npos);
            }
            break;
        default:
            PLYNDRA_FUZZ_CHECK(depth != 1);
            break;
        }
        if (token.type != RtfTokenType::Symbol || token.hex != '*')
            fresh = false;
    }
}

} // namespace

std::string rtfTokenList(RtfLexer &lexer, std::size_t inputSize, unsigned skipEvery) {
    std::string list;
    bool inText = false;
    unsigned opens = 0;
    RtfToken token;
    // Every token takes at least one byte of input, the end none.
    for (std::size_t tokens = 0;; ++tokens) {
        PLYNDRA_FUZZ_CHECK(tokens <= inputSize);
        lexer.next(token);
        if (token.type == RtfTokenType::Text) {
            PLYNDRA_FUZZ_CHECK(token.textLength > 0);
            if (!inText)
                list += "\ntext ";
            list.append(token.text, static_cast<std::size_t>(token.textLength));
            inText = true;
            continue;
        }
        inText = false;
        switch (token.type) {
        case RtfTokenType::GroupOpen:
            list += "\n{";
            if (skipEvery > 0 && ++opens % skipEvery == 0) {
                lexer.skipGroup();
                list += " skipped";
            }
            break;
        case RtfTokenType::GroupClose:
            list += "\n}";
            break;
        case RtfTokenType::Word:
            PLYNDRA_FUZZ_CHECK(token.nameLength > 0 &&
                               token.nameLength <= RtfToken::kMaxWordLength);
            list += "\nword ";
            list.append(token.name, static_cast<std::size_t>(token.nameLength));
            if (token.hasParam)
                list += ' ' + std::to_string(token.param);
            break;
        case RtfTokenType::Symbol:
            list += "\nsymbol " + std::to_string(token.hex);
            break;
        case RtfTokenType::Hex:
            list += "\nhex " + std::to_string(token.hex);
            break;
        case RtfTokenType::Binary: {
            PLYNDRA_FUZZ_CHECK(token.param >= 0);
            list += "\nbin ";
            std::size_t got = 0;
            lexer.readBinary(token.param, [&](const char *data, qsizetype size) {
                PLYNDRA_FUZZ_CHECK(size > 0);
                list.append(data, static_cast<std::size_t>(size));
                got += static_cast<std::size_t>(size);
            });
            PLYNDRA_FUZZ_CHECK(got <= static_cast<std::size_t>(token.param) && got <= inputSize);
            break;
        }
        case RtfTokenType::End:
            return list;
        case RtfTokenType::Text:
            break;
        }
    }
}

void rtfLexer(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return;
    const qsizetype blockSize = qsizetype(64) << (data[0] % 8);
    const qint64 piece = 1 + data[1] % 64;
    const unsigned skipEvery = data[1] >> 6; // 0: no group skipped unread
    const std::string_view input(reinterpret_cast<const char *>(data + 2), size - 2);

    // Scanning the input in memory and pulling it through small blocks in
    // small pieces give the same tokens.
    RtfLexer inMemory(input.data(), static_cast<qsizetype>(input.size()));
    RtfLexer pulled(readerOver(input, piece), blockSize);
    PLYNDRA_FUZZ_CHECK(rtfTokenList(inMemory, input.size(), skipEvery) ==
                       rtfTokenList(pulled, input.size(), skipEvery));
}

void rtfText(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return;
    const qint64 piece = 1 + data[0] % 64;
    const std::string_view input(reinterpret_cast<const char *>(data + 1), size - 1);
    // Read whole and pulled in small pieces, a document gives the same text.
    // The code-page tables are the same for every input: made once.
    static CodePageTables codePages;
    QString whole;
    readRtfPlainText(
        readerOver(input, qint64(1) << 30), [&whole](QStringView text) { whole += text; },
        codePages);
    QString pulled;
    readRtfPlainText(
        readerOver(input, piece), [&pulled](QStringView text) { pulled += text; }, codePages);
    PLYNDRA_FUZZ_CHECK(whole == pulled);
}

void rtfMerge(const std::uint8_t *data, std::size_t size) {
    if (size < 4)
        return;
    const bool nameLines = data[0] & 1;
    const bool separators = data[0] & 2;
    const CodePageId codePage = data[0] & 4 ? kCodePageGbk : kCodePageUtf8;
    const qint64 piece = 1 + data[1] % 128;
    const std::string_view both(reinterpret_cast<const char *>(data + 4), size - 4);
    const std::size_t split =
        std::min<std::size_t>(data[2] | std::size_t(data[3]) << 8, both.size());
    const std::string_view inputs[2] = {both.substr(0, split), both.substr(split)};

    QByteArray body;
    RtfMerger merger([&body](const char *bytes, qsizetype n) { body.append(bytes, n); },
                     64 + data[1]);
    for (const std::string_view input : inputs) {
        merger.beginInput();
        if (nameLines)
            merger.appendLine(u"D:\\文件\\名字.rtf");
        appendInput(merger, input, codePage, piece);
        if (separators)
            merger.appendLine(u"  ");
    }
    merger.finishBody();
    const QByteArray output = merger.header() + body + RtfMerger::kTrailer;

    // The output is 7-bit and one balanced group, with nothing but line
    // breaks after it.
    for (const char c : output)
        PLYNDRA_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
    RtfLexer lexer(output.constData(), output.size());
    RtfToken token;
    lexer.next(token);
    PLYNDRA_FUZZ_CHECK(token.type == RtfTokenType::GroupOpen);
    for (int depth = 1; depth > 0;) {
        lexer.next(token);
        PLYNDRA_FUZZ_CHECK(token.type != RtfTokenType::End);
        if (token.type == RtfTokenType::GroupOpen)
            ++depth;
        else if (token.type == RtfTokenType::GroupClose)
            --depth;
        else if (token.type == RtfTokenType::Binary)
            lexer.readBinary(token.param, [](const char *, qsizetype) {});
    }
    lexer.next(token);
    if (token.type == RtfTokenType::Text) {
        const std::string_view rest(token.text, static_cast<std::size_t>(token.textLength));
        PLYNDRA_FUZZ_CHECK(rest.find_first_not_of("\r\n") == std::string_view::npos);
        lexer.next(token);
    }
    PLYNDRA_FUZZ_CHECK(token.type == RtfTokenType::End);
    checkSections(output);
}

} // namespace plyndra::fuzz

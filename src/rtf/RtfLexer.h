#pragma once
// RTF lexer: turns bytes into tokens without ever failing.
//
// It takes the input in chunks that stay where their source keeps them (or
// pulls bytes through a read function into a block, or scans a buffer in
// memory) and never recurses: nesting is the caller's business. Tokens are
// read in place; only a token cut by the end of a chunk is put together in a
// small buffer of the lexer's own.
// Any byte sequence gives some token stream: a control word of more than
// RtfToken::kMaxWordLength letters comes out as a Symbol of character 0
// (which callers drop), parameters are clamped to 32 bits, a \binN payload
// is handed out in pieces and ends early at the end of the input.

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace plyndra {

enum class RtfTokenType : std::uint8_t {
    GroupOpen,  ///< {
    GroupClose, ///< }
    Word,       ///< \name or \nameN (the delimiting space is consumed)
    Symbol,     ///< \ followed by one non-letter (not '): \~ \- \* \{ \\ ...
    Hex,        ///< \'hh (one or two hex digits)
    Text,       ///< a run of bytes that are none of \ { } (valid until next())
    Binary,     ///< \binN: call readBinary() for the payload before next()
    End,        ///< no more bytes
};

struct RtfToken {
    static constexpr int kMaxWordLength = 32;

    RtfTokenType type = RtfTokenType::End;
    bool hasParam = false;
    std::uint8_t hex = 0; ///< Hex: the byte; Symbol: the character
    std::int32_t param = 0;
    // Name and length away from type: the lexer stores them one by one, and a
    // reader loading type and length together would wait for both stores.
    const char *name = storage; ///< Word: the name (in the block or in storage)
    int nameLength = 0;         ///< Word: length of name
    char storage[kMaxWordLength + 1] = {};
    const char *text = nullptr; ///< Text: the run
    qsizetype textLength = 0;
    /// The token's own bytes (a word with its delimiting space), valid until
    /// next() when `inBlock`: false when the block moved while it was read.
    const char *start = nullptr;
    const char *end = nullptr;
    bool inBlock = false;

    bool isWord(std::string_view word) const {
        return type == RtfTokenType::Word && nameLength == int(word.size()) &&
               std::memcmp(name, word.data(), word.size()) == 0;
    }
    /// True for the control word `word` (a literal).
    template <std::size_t N> bool is(const char (&word)[N]) const {
        return type == RtfTokenType::Word && nameLength == int(N - 1) &&
               std::memcmp(name, word, N - 1) == 0;
    }
};

class RtfLexer {
public:
    /// Fills `into` with up to `size` bytes; returns how many (0 at the end).
    using ReadFn = std::function<qint64(char *into, qint64 size)>;
    /// The input's next bytes, which stay valid until the next call; empty
    /// at the end.
    using ChunkFn = std::function<std::string_view()>;
    using BytesFn = std::function<void(const char *data, qsizetype size)>;

    explicit RtfLexer(ChunkFn chunks);
    /// Reads through a block of its own of `blockSize` bytes.
    explicit RtfLexer(ReadFn read, qsizetype blockSize = qsizetype(1) << 20);
    /// Scans `size` bytes at `data`, which must outlive the lexer.
    RtfLexer(const char *data, qsizetype size);

    void next(RtfToken &token);
    /// Called before the lexer moves on from the bytes it reads at present
    /// (its block: a chunk, or bytes joined from two): spans of earlier
    /// tokens are still valid then.
    void onBlockChange(std::function<void()> hook) { m_blockChange = std::move(hook); }
    /// Counts the moves of the block: a token read before a change of this
    /// count no longer has its bytes in the block.
    std::uint64_t moves() const { return m_moves; }
    /// Skips to the end of the group whose '{' was the last token (\bin
    /// payloads included), without making tokens of what it skips.
    void skipGroup();
    /// Hands out up to `size` bytes of a \bin payload, in pieces, to `into`;
    /// stops early at the end of the input.
    void readBinary(qint64 size, const BytesFn &into);

    /// The unread bytes of the block, for a caller that scans them itself and
    /// then moves on with advanceTo() (a pointer in [cursor(), limit()]).
    const char *cursor() const { return m_data + m_pos; }
    const char *limit() const { return m_data + m_end; }
    void advanceTo(const char *p) { m_pos = p - m_data; }

private:
    /// Makes `count` bytes (at most kMaxEnsure) available from the current
    /// position when the input still has them; false at the end.
    bool ensure(qsizetype count);
    /// The next chunk, from the chunk function or read into the block.
    std::string_view nextChunk();
    int peek() {
        if (m_pos == m_end && !ensure(1))
            return -1;
        return static_cast<unsigned char>(m_data[m_pos]);
    }
    void lexBackslash(RtfToken &token);
    void lex(RtfToken &token);

    /// The bytes of a token cut by the end of a chunk, and the first bytes of
    /// the next chunk after them, are joined in m_joined, which takes this
    /// many bytes of the next chunk at most.
    static constexpr qsizetype kJoinedTake = 4096;
    static constexpr qsizetype kMaxEnsure = 2;

    ChunkFn m_chunks;
    ReadFn m_read;
    std::function<void()> m_blockChange;
    std::uint64_t m_moves = 0; ///< how often the block has moved
    std::vector<char> m_block; ///< what m_read reads into
    /// The block is m_joined: the last `m_joinedFromChunk` bytes came from
    /// m_chunk, whose last `m_chunkRest` bytes have not been read yet.
    std::string_view m_chunk;
    qsizetype m_joinedFromChunk = 0;
    qsizetype m_chunkRest = 0;
    std::vector<char> m_joined;
    const char *m_data = nullptr;
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
    bool m_eof = false;
};

} // namespace plyndra

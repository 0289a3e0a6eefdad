// The project text format: the file every show is described by ("Project.vix"), the directory
// of a show package and several support files.
//
// A line-oriented text: "[section]" headers, "name=value" idents, ";" comments, lines kept as
// written, blank lines, and nested blocks opened by "object name:class" and closed by "end".
// TIniFile loads it into the model of ini_items.h, which keeps every line, and saves it back
// line for line: only the encoding (UTF-8 with a byte-order mark) and the line ends (CR LF) may
// differ from the source, so a file this writer produced loads and saves to the same bytes.
//
// Linux decisions:
// - Encoding of the input is chosen by its byte-order mark (UTF-16 LE/BE, UTF-8). Without one,
//   a text that is valid UTF-8 as a whole is UTF-8 (Linux editors write UTF-8 without a mark);
//   anything else is the 8-bit "system code page", fixed to Windows-1252 with a built-in table
//   so that a show reads the same on every machine.
// - Names are compared through one locale-free Unicode simple lower-case mapping (never the
//   process locale: no Turkish dotless i surprises).
// - Numbers are parsed and printed without the locale: "." is the decimal point everywhere.
// - Show data is untrusted: nesting deeper than kMaxDepth is a parse error (the parse stops
//   there), and no walk over the model recurses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "project/ini_items.h"
#include "project/text_codec.h"

namespace vix {

class TStream;

// Codes given to the error callback. Parsing goes on after the first three.
enum TIniErrorCode : int32_t {
    kIniEndWithoutObject = 0,  // "end" with no open object: line dropped
    kIniObjectsOpen = 1,       // objects still open at the end of the text
    kIniUnknownLine = 2,       // neither comment, section, ident, object nor end: line dropped
    kIniTooDeep = 3,           // nesting deeper than kMaxDepth: the load fails
};
// A short English text for a code, for logs.
const char* IniErrorText(int32_t code);

class TIniFile : public TIniStorage {
public:
    static constexpr int32_t kMaxDepth = 256;

    // column: 1-based; line: 0-based. Informative only.
    using TErrorCallback =
        std::function<void(TIniFile& file, int32_t code, int32_t column, int32_t line)>;
    // Answers whether a first word opens a block like "object" does (the player sets none).
    using TKeywordHook = std::function<bool(std::u16string_view word)>;

    explicit TIniFile(std::string fileName = {}) : m_fileName(std::move(fileName)) {}

    // Clears, then parses the text from the stream's position to its end. False when the parse
    // itself failed (the code went to the error callback); an empty stream is an empty text.
    // EInvalidChar (bad UTF-8 after a UTF-8 byte-order mark) and stream errors propagate.
    bool LoadFromStream(TStream& stream);
    // The same over bytes in memory (a package entry that was inflated).
    bool LoadFromMemory(std::string_view bytes);
    // Opens the file (EFileOpenError when it cannot) and loads it; the name is kept.
    bool LoadFromFile(const std::string& path);

    // UTF-8 with a byte-order mark, CR LF after every line. False when writing threw.
    bool SaveToStream(TStream& stream);
    bool SaveToFile(const std::string& path);
    // The saved bytes, for tools and tests.
    std::string SaveToString();

    const std::string& FileName() const { return m_fileName; }
    void SetFileName(std::string name) { m_fileName = std::move(name); }
    void SetErrorCallback(TErrorCallback callback) { m_onError = std::move(callback); }
    void SetKeywordHook(TKeywordHook hook) { m_keywordHook = std::move(hook); }
    bool LoadResult() const { return m_loadResult; }
    // The encoding and the last line end of the last load.
    TTextEncoding LoadedEncoding() const { return m_encoding; }
    TLineEnd LastLineEnd() const { return m_lastLineEnd; }

private:
    friend class TIniParser;
    void ReportError(int32_t code, int32_t column, int32_t line);

    std::string m_fileName;
    TErrorCallback m_onError;
    TKeywordHook m_keywordHook;
    bool m_loadResult = false;
    TTextEncoding m_encoding = TTextEncoding::Utf8Bom;
    TLineEnd m_lastLineEnd = TLineEnd::None;
};

}  // namespace vix

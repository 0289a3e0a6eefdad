/*
 * Parses the project text into the item model and saves it back. LoadFromStream clears the model,
 * lets OpenTextReader pick the encoding, and hands the text to a TIniParser. The parser cuts the
 * text into lines at CR, LF, CR LF or LF CR and appends one item per line to the current
 * collection. It keeps a stack of the collections that open objects left behind. Errors go through
 * ReportError to the optional callback; only nesting deeper than kMaxDepth throws, which ends the
 * load with false, while saving writes every item's line in tree order through a UTF-8 writer.
 */
#include "project/ini_file.h"

#include <vector>

#include "base/log.h"
#include "base/stream.h"
#include "base/strings.h"

namespace vix {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

size_t SkipBlanks(std::u16string_view s, size_t i) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i;
}

}  // namespace

// Any code outside the enum, negative or large, gets the generic text.
const char* IniErrorText(int32_t code) {
    switch (code) {
        case kIniEndWithoutObject: return "\"end\" without an open object";
        case kIniObjectsOpen: return "objects left open at the end";
        case kIniUnknownLine: return "line is not a comment, section, ident, object or end";
        case kIniTooDeep: return "objects nested too deeply";
        default: return "unknown error";
    }
}

// Splits the text into lines and builds the model line by line.
class TIniParser {
public:
    // Lines go into the file itself until a section or an object makes another collection current.
    explicit TIniParser(TIniFile& file) : m_file(file), m_current(&file) {}

    void Run(TTextReader& reader) {
        std::vector<char16_t> block(4096);
        std::u16string line;
        char16_t pending = 0;  // the CR or LF that ended the last line, while it may pair
        for (;;) {
            int32_t got = reader.Read(block.data(), int32_t(block.size()));
            if (got <= 0) break;
            for (int32_t k = 0; k < got; ++k) {
                char16_t c = block[size_t(k)];
                // An LF right after a CR, or a CR right after an LF, belongs to the line already
                // ended and is dropped: "a\r\n\r\nb" gives the lines "a", "" and "b", while CR CR
                // gives two lines.
                if (pending) {
                    char16_t p = std::exchange(pending, char16_t(0));
                    if ((p == u'\r' && c == u'\n') || (p == u'\n' && c == u'\r')) {
                        m_lastEnd = p == u'\r' ? TLineEnd::CRLF : TLineEnd::LFCR;
                        continue;
                    }
                }
                if (c == u'\r' || c == u'\n') {
                    ParseLine(line);
                    line.clear();
                    pending = c;
                    m_lastEnd = c == u'\r' ? TLineEnd::CR : TLineEnd::LF;
                    continue;
                }
                line.push_back(c);
            }
        }
        // A last line without a line end is still parsed; a text that ends with a line end gets no
        // empty item after it.
        if (!line.empty()) {
            ParseLine(line);
            m_lastEnd = TLineEnd::None;
        }
        // Reported once, with the count of lines as line number; m_leftOpen covers objects that a
        // later section closed.
        if (!m_stack.empty() || m_leftOpen) m_file.ReportError(kIniObjectsOpen, 1, m_lineNo);
    }

    TLineEnd LastLineEnd() const { return m_lastEnd; }

private:
    template <class T, class... Args>
    T* Append(Args&&... args) {
        return m_current->AddNew<T>(std::forward<Args>(args)...);
    }

    void ParseLine(const std::u16string& s) {
        // 0-based number of this line; m_lineNo already holds the next one, which the catch in
        // LoadFromStream relies on.
        int32_t lineNo = m_lineNo++;
        size_t n = s.size();
        size_t i = SkipBlanks(s, 0);
        if (i == n) {
            Append<TIniEmptyLine>();
            return;
        }
        char16_t first = s[i];
        if (first == u';') {
            Append<TIniComment>(s, int32_t(i + 1));
            return;
        }
        if (first == u'=') {
            Append<TIniTextLine>(s);
            return;
        }
        if (first == u'[') {
            size_t close = s.find(u']', i + 1);
            // A "[" with no later "]" is kept as plain text.
            if (close == std::u16string::npos) {
                Append<TIniTextLine>(s);
                return;
            }
            // The name lies between the brackets without blanks: for "  [ Main ]" close is 9, b is
            // 4 and e is 8, so the section gets name position 5 and length 4.
            size_t b = SkipBlanks(s, i + 1);
            if (b > close) b = close;
            size_t e = close;
            while (e > b && IsBlank(s[e - 1])) --e;
            // Sections always go into the file itself, never into the current section or object.
            TIniSection* section = m_file.AddNew<TIniSection>(s, int32_t(b + 1), int32_t(e - b));
            // A section closes whatever objects are open; that is reported at the end.
            if (!m_stack.empty()) m_leftOpen = true;
            m_stack.clear();
            m_current = section;
            return;
        }
        size_t wordEnd = i;
        while (wordEnd < n && !IsBlank(s[wordEnd])) ++wordEnd;
        std::u16string_view word(s.data() + i, wordEnd - i);
        size_t after = SkipBlanks(s, wordEnd);
        bool eqInWord = word.find(u'=', 1) != std::u16string_view::npos;
        // An ident when the first word holds "=" after its first character ("a=b") or the next
        // non-blank after it is "=". The name ends at the first "=" with blanks trimmed, and the
        // value starts at the first non-blank after it: "  Width = 640" gives name position 3,
        // length 5 and value position 11.
        if (eqInWord || (after < n && s[after] == u'=')) {
            size_t eq = s.find(u'=', i);
            size_t e = eq;
            while (e > i && IsBlank(s[e - 1])) --e;
            size_t v = SkipBlanks(s, eq + 1);
            Append<TIniIdent>(s, int32_t(i + 1), int32_t(e - i), int32_t(v + 1));
            return;
        }
        // Keywords are matched case-folded, so "Object" and "END" work too.
        std::u16string lower = FoldCase(word);
        if (lower == u"object") {
            OpenObject(Append<TIniObject>(s, TIniObject::SplitHeader(s, i, wordEnd)), i);
            return;
        }
        if (lower == u"end") {
            // The "end" line becomes the last child of the object it closes, so saving writes it
            // back inside that object.
            if (m_current->Kind() == TIniItemKind::Object && !m_stack.empty()) {
                Append<TIniTextLine>(s);
                m_current = m_stack.back();
                m_stack.pop_back();
            } else {
                // Outside an object the "end" line is reported and left out of the model.
                m_file.ReportError(kIniEndWithoutObject, int32_t(i + 1), lineNo);
            }
            return;
        }
        // Only a hook that answers true turns an unknown first word into a block; without a hook
        // the line is reported and dropped.
        if (m_file.m_keywordHook && m_file.m_keywordHook(word)) {
            OpenObject(Append<TIniExtraObject>(s, TIniObject::SplitHeader(s, i, wordEnd),
                                               std::u16string(word)),
                       i);
            return;
        }
        m_file.ReportError(kIniUnknownLine, int32_t(i + 1), lineNo);
    }

    // object: just appended to the current collection.
    void OpenObject(TIniObject* object, size_t column) {
        // At most kMaxDepth objects may be open; the object that would go deeper is already
        // appended when this throws.
        if (int32_t(m_stack.size()) >= TIniFile::kMaxDepth) {
            m_abortCode = kIniTooDeep;
            m_abortColumn = int32_t(column + 1);
            throw EIniParseError(IniErrorText(kIniTooDeep));
        }
        m_stack.push_back(m_current);
        m_current = object;
    }

    TIniFile& m_file;
    // Collection that receives new lines: the file, a section or an open object.
    TIniCollection* m_current;
    // Collections to return to at each "end", innermost last.
    std::vector<TIniCollection*> m_stack;
    bool m_leftOpen = false;
    int32_t m_lineNo = 0;
    TLineEnd m_lastEnd = TLineEnd::None;

public:
    int32_t LineNo() const { return m_lineNo; }
    // The code and column of the parse error that stopped the parse.
    int32_t m_abortCode = 0;
    int32_t m_abortColumn = 0;
};

void TIniFile::ReportError(int32_t code, int32_t column, int32_t line) {
    if (m_onError) m_onError(*this, code, column, line);
}

bool TIniFile::LoadFromStream(TStream& stream) {
    // Clear runs first, so a load that fails or throws keeps the lines parsed before it stopped,
    // with LoadResult false.
    Clear();
    m_loadResult = false;
    m_lastLineEnd = TLineEnd::None;
    // OpenTextReader stores the chosen encoding in m_encoding before any line is parsed.
    OwnPtr<TTextReader> reader = OpenTextReader(stream, 0, &m_encoding);
    TIniParser parser(*this);
    try {
        parser.Run(*reader);
    } catch (const EIniParseError& e) {
        // The line that failed is the last one counted.
        ReportError(parser.m_abortCode, parser.m_abortColumn, parser.LineNo() - 1);
        LogWrite("Project text " + m_fileName + ": " + e.Message());
        return false;
    }
    // The last line end is taken only from a parse that finished.
    m_lastLineEnd = parser.LastLineEnd();
    m_loadResult = true;
    return true;
}

bool TIniFile::LoadFromMemory(std::string_view bytes) {
    TStringStream stream{std::string(bytes)};
    return LoadFromStream(stream);
}

bool TIniFile::LoadFromFile(const std::string& path) {
    // The name is stored only after the stream opened, since the stream's constructor raises
    // first.
    TFileStream stream(path, TFileMode::OpenRead);
    m_fileName = path;
    return LoadFromStream(stream);
}

bool TIniFile::SaveToStream(TStream& stream) {
    try {
        // Any exception from writing is logged and turned into false; bytes already written stay
        // in the stream.
        TUtf8Writer writer(stream, TLineEnd::CRLF);
        writer.WriteBom();
        TIniSaver saver(writer);
        WriteTo(saver);
        writer.Flush();
        return true;
    } catch (const std::exception& e) {
        LogWrite("Project text " + m_fileName + " not saved: " + e.what());
        return false;
    }
}

bool TIniFile::SaveToFile(const std::string& path) {
    try {
        // Opening inside the try makes an unwritable path a logged false instead of an exception.
        TFileStream stream(path, TFileMode::Create);
        return SaveToStream(stream);
    } catch (const std::exception& e) {
        LogWrite("Project text " + path + " not saved: " + e.what());
        return false;
    }
}

std::string TIniFile::SaveToString() {
    TStringStream stream;
    // The result is ignored: after a failure the bytes written so far are returned.
    SaveToStream(stream);
    return stream.DataString();
}

}  // namespace vix

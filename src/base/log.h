// The process-wide diagnostic log: a null log by default; the program entry installs a file or
// memory log when asked. Lines are UTF-8, CRLF-terminated, and a fresh log starts with a BOM.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/object.h"
#include "base/stream.h"
#include "base/threads.h"

namespace vix {

class TLog : public TCommonObject {
public:
    using LineSink = std::function<void(const std::u16string& line)>;

    TLog();

    // Entry point of every message (TExclLog holds its lock around it).
    virtual void FormatAndWrite(std::u16string_view text);
    // Receives each finished line; the null log drops it.
    virtual void WriteFinishedLine(const std::u16string& line) {}
    virtual void CloseTarget() {}

    void Write(std::u16string_view text) { FormatAndWrite(text); }
    void Write(std::string_view utf8);
    void Write(std::string_view a, int64_t v, std::string_view b);
    void Write(std::string_view a, double v, std::string_view b);
    void Write(std::string_view a, bool v, std::string_view b);
    void Write(std::string_view a, std::initializer_list<double> v, std::string_view b);
    void Write(std::string_view a, std::initializer_list<int64_t> v, std::string_view b);
    void WriteElapsed(std::string_view a, uint32_t startTick, std::string_view b);
    static uint32_t CurrentTick();

    void BeginProgram(const std::string& programPath);
    void EndProgram();

    // Forwards finished lines elsewhere (default: WriteFinishedLine of this log).
    void SetSink(LineSink sink) { m_sink = std::move(sink); }
    std::u16string prefix;
    bool showThreadId = false;
    bool showTime = false;

protected:
    void Emit(const std::u16string& line);

private:
    void WriteBanner(std::initializer_list<std::string> lines);
    LineSink m_sink;
};

class TExclLog : public TLog {
public:
    void FormatAndWrite(std::u16string_view text) override;

protected:
    TCriticalSection m_lock;
};

class TStreamLog : public TExclLog {
public:
    // Takes the stream (null: no target yet) or borrows one that outlives the log.
    explicit TStreamLog(OwnPtr<TStream> stream)
        : m_stream(stream.get()), m_owned(std::move(stream)) {}
    explicit TStreamLog(TStream& stream) : m_stream(&stream) {}
    ~TStreamLog() override;
    void WriteFinishedLine(const std::u16string& line) override;
    void CloseTarget() override;
    TStream* Stream() const { return m_stream; }

protected:
    void Cleanup() override;
    TStream* m_stream;
    OwnPtr<TStream> m_owned;  // set when m_stream is the log's own
};

// Keeps lines in memory, saved to a file when closed (nothing when no line was written). Memory
// is capped: past the cap the oldest lines are dropped.
class TMemLog : public TStreamLog {
public:
    static constexpr int64_t kDefaultCap = 16 * 1024 * 1024;

    TMemLog(bool saveOnClose, const std::string& fileName, int64_t cap = kDefaultCap);
    void WriteFinishedLine(const std::u16string& line) override;
    void CloseTarget() override;
    std::string Contents() const;

private:
    std::string m_fileName;
    int64_t m_cap;
};

// Opening failures are swallowed: the log then has no stream and drops lines.
class TFileLog : public TStreamLog {
public:
    TFileLog(const std::string& fileName, bool append);
    bool IsOpen() const { return m_stream != nullptr; }
};

// The default log file name (set by the program entry).
void SetDefaultLogFileName(std::string name);
const std::string& DefaultLogFileName();

// The global log: the one process-wide sink, named by the program's services. SetGlobalLog takes
// the log over; null installs a fresh null log. The previous log is freed.
void SetGlobalLog(OwnPtr<TLog> log);
TLog& GlobalLog();
void LogWrite(std::string_view utf8);
void LogWrite(std::u16string_view text);

// "DD.MM.YYYY HH:MM:SS,mmm" in local time.
std::string DateTimeText(int64_t unixMs);
std::string NowText();

}  // namespace vix

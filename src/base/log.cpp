/*
 * Implements the process-wide log and its targets. Each Write overload builds one UTF-8 string,
 * FormatAndWrite adds the prefix and the optional thread and time decoration, and Emit passes the
 * finished line to the sink, which by default is the log's own virtual WriteFinishedLine. TExclLog
 * holds m_lock around FormatAndWrite, so stream writes and memory trimming run inside that lock.
 * The global log is created on first use and replaced by SetGlobalLog, which frees the previous
 * one. At exit a static finaliser frees whatever log is current, and its Cleanup runs CloseTarget.
 */
#include "base/log.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/clock.h"
#include "base/strings.h"

namespace vix {

namespace {
std::string g_defaultLogFileName;
std::atomic<TLog*> g_log{nullptr};
std::once_flag g_logOnce;

// The acquire load is the fast path. call_once installs a null TLog only on first use, and the
// pointer is loaded again afterwards in case another thread stored one.
TLog* EnsureLog() {
    TLog* l = g_log.load(std::memory_order_acquire);
    if (l) return l;
    std::call_once(g_logOnce, [] {
        if (!g_log.load()) g_log.store(MakeOwn<TLog>().release());  // freed by SetGlobalLog
    });
    return g_log.load(std::memory_order_acquire);
}

struct LogFinaliser {
    ~LogFinaliser() {
        // Frees the global log at exit: a memory log saves itself here.
        TLog* l = g_log.exchange(nullptr);
        if (l) TCommonObject::Free(l);
    }
} g_logFinaliser;
}  // namespace

TLog::TLog() {
    // Lines go to the virtual WriteFinishedLine unless SetSink replaces this, so subclasses get
    // each line without overriding Emit.
    m_sink = [this](const std::u16string& line) { WriteFinishedLine(line); };
}

void TLog::Emit(const std::u16string& line) { m_sink(line); }

void TLog::FormatAndWrite(std::u16string_view text) {
    // The result is the prefix, then "#<hex thread id> " and "[<program ms>] " when they are
    // enabled, then the text, with no line terminator; the stream targets add CRLF.
    std::u16string line = prefix;
    if (showThreadId || showTime) {
        std::string deco;
        if (showThreadId) deco += "#" + HexText(CurrentThreadId(), 4) + " ";
        if (showTime) deco += "[" + std::to_string(ProgramMs()) + "] ";
        line += AsciiToU16(deco);
    }
    line += text;
    Emit(line);
}

void TLog::Write(std::string_view utf8) { FormatAndWrite(FromUtf8(utf8)); }

void TLog::Write(std::string_view a, int64_t v, std::string_view b) {
    Write(std::string(a) + std::to_string(v) + std::string(b));
}

void TLog::Write(std::string_view a, double v, std::string_view b) {
    Write(std::string(a) + FloatText(v) + std::string(b));
}

void TLog::Write(std::string_view a, bool v, std::string_view b) {
    Write(std::string(a) + (v ? "True" : "False") + std::string(b));
}

void TLog::Write(std::string_view a, std::initializer_list<double> v, std::string_view b) {
    std::string s(a);
    bool first = true;
    for (double d : v) {
        if (!first) s += ", ";
        s += FloatText(d);
        first = false;
    }
    Write(s + std::string(b));
}

void TLog::Write(std::string_view a, std::initializer_list<int64_t> v, std::string_view b) {
    std::string s(a);
    bool first = true;
    for (int64_t d : v) {
        if (!first) s += ", ";
        s += std::to_string(d);
        first = false;
    }
    Write(s + std::string(b));
}

uint32_t TLog::CurrentTick() { return ProgramMs(); }

void TLog::WriteElapsed(std::string_view a, uint32_t startTick, std::string_view b) {
    // The difference is taken in uint32_t, so a wrapped tick still counts right: start 4294967290
    // and current 10 give 16.
    Write(a, int64_t(uint32_t(CurrentTick() - startTick)), b);
}

void TLog::WriteBanner(std::initializer_list<std::string> lines) {
    // Banner lines carry only the prefix. The flags are restored on both the normal and the
    // exception path.
    bool thread = showThreadId, time = showTime;
    showThreadId = showTime = false;
    try {
        for (const auto& l : lines) Write(std::string_view(l));
    } catch (...) {
        showThreadId = thread, showTime = time;
        throw;
    }
    showThreadId = thread, showTime = time;
}

void TLog::BeginProgram(const std::string& programPath) {
    std::string eq(64, '=');
    WriteBanner({"", eq, "Program : " + programPath, "started : " + NowText(), eq});
}

void TLog::EndProgram() {
    std::string dash(64, '-');
    WriteBanner({"", dash,
                 "Program stoped : " + NowText() + " (work time : " +
                     std::to_string(ProgramMs()) + " ms)",
                 dash});
}

void TExclLog::FormatAndWrite(std::u16string_view text) {
    std::lock_guard lock(m_lock);
    TLog::FormatAndWrite(text);
}

TStreamLog::~TStreamLog() = default;

void TStreamLog::Cleanup() {
    CloseTarget();
    TExclLog::Cleanup();
}

void TStreamLog::WriteFinishedLine(const std::u16string& line) {
    // There is no stream after a failed TFileLog open or after CloseTarget, so the line is
    // dropped.
    if (!m_stream) return;
    try {
        // The BOM is written only into an empty stream. An appended file that already has content
        // gets none.
        if (m_stream->Size() == 0) m_stream->WriteAnsi("\xEF\xBB\xBF");
        m_stream->WriteAnsi(ToUtf8(line));
        m_stream->WriteAnsi("\r\n");
    } catch (const std::exception&) {
        // A log never raises to its caller.
    }
}

void TStreamLog::CloseTarget() {
    std::lock_guard lock(m_lock);
    // Borrowed streams are only forgotten, while an owned one is freed by the reset.
    m_stream = nullptr;
    m_owned.reset();
}

TMemLog::TMemLog(bool saveOnClose, const std::string& fileName, int64_t cap)
    : TStreamLog(MakeOwn<TMemoryStream>()), m_cap(cap) {
    // Without saveOnClose the name stays empty, and CloseTarget then saves nothing.
    if (saveOnClose) m_fileName = fileName.empty() ? DefaultLogFileName() : fileName;
}

void TMemLog::WriteFinishedLine(const std::u16string& line) {
    auto* mem = static_cast<TMemoryStream*>(m_stream);
    if (!mem) return;
    std::string bytes = ToUtf8(line) + "\r\n";
    // Example: with cap 100, 3 BOM bytes plus 96 line bytes, and a new 10-byte line, 109 > 100.
    // The search starts at byte 48 of the 96, and everything after the first CRLF found there is
    // kept. If no CRLF follows the midpoint, all lines are dropped.
    if (mem->Size() + int64_t(bytes.size()) > m_cap && mem->Size() > 3) {
        // Drop the oldest lines: keep the BOM and the newer half.
        std::string_view all = mem->View().substr(3);
        size_t cut = all.size() / 2;
        size_t nl = all.find("\r\n", cut);
        std::string keep = nl == std::string_view::npos ? std::string() : std::string(all.substr(nl + 2));
        mem->Clear();
        mem->WriteAnsi("\xEF\xBB\xBF");
        mem->WriteAnsi(keep);
    }
    TStreamLog::WriteFinishedLine(line);
}

std::string TMemLog::Contents() const {
    auto* mem = static_cast<TMemoryStream*>(m_stream);
    return mem ? std::string(mem->View()) : std::string();
}

void TMemLog::CloseTarget() {
    std::lock_guard lock(m_lock);
    auto* mem = static_cast<TMemoryStream*>(m_stream);
    // Size is only non-zero once a line, with its BOM, has been written.
    if (mem && !m_fileName.empty() && mem->Size() > 0) {
        try {
            mem->SaveToFile(m_fileName);
        } catch (const std::exception&) {
            // Saving the memory log is best effort.
        }
    }
    // Clearing the name keeps a later CloseTarget, such as the one from Cleanup, from saving
    // again.
    m_fileName.clear();
    TStreamLog::CloseTarget();
}

TFileLog::TFileLog(const std::string& fileName, bool append) : TStreamLog(OwnPtr<TStream>()) {
    std::string name = fileName.empty() ? DefaultLogFileName() : fileName;
    try {
        // The stream is adopted only when opening succeeds. In append mode writing continues at
        // the end of the file.
        auto f = MakeOwn<TFileStream>(name, append ? TFileMode::OpenOrCreate : TFileMode::Create);
        if (append) f->SetPosition(f->Size());
        m_stream = f.get();
        m_owned = std::move(f);
    } catch (const std::exception&) {
        m_stream = nullptr;
    }
}

void SetDefaultLogFileName(std::string name) { g_defaultLogFileName = std::move(name); }
const std::string& DefaultLogFileName() { return g_defaultLogFileName; }

void SetGlobalLog(OwnPtr<TLog> given) {
    TLog* current = EnsureLog();
    // Installing the current log again must not free it, so ownership is dropped instead.
    if (given.get() == current) {
        (void)given.release();  // already the global log
        return;
    }
    if (!given) given = MakeOwn<TLog>();
    // The new log is published before the old one is freed.
    g_log.store(given.release(), std::memory_order_release);
    TCommonObject::Free(current);
}

TLog& GlobalLog() { return *EnsureLog(); }
void LogWrite(std::string_view utf8) { GlobalLog().Write(utf8); }
void LogWrite(std::u16string_view text) { GlobalLog().Write(text); }

std::string DateTimeText(int64_t unixMs) {
    // The value is split into whole seconds for localtime_r and milliseconds for ",mmm". For
    // example, 1500 gives second 1 and ",500".
    time_t secs = time_t(unixMs / 1000);
    struct tm t;
    localtime_r(&secs, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d,%03d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, int(unixMs % 1000));
    return buf;
}

std::string NowText() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Realtime seconds and nanoseconds are combined into Unix milliseconds.
    return DateTimeText(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace vix

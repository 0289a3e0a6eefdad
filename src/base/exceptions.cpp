/*
 * Builds the texts of error reports and writes each to stderr and the log, then to the current
 * message sink, but only on the main thread. The sink is an atomic pointer that TMessageSinkScope
 * swaps in and out. The main thread id stays zero until MarkMainThread runs, and no thread id is
 * zero, so no box shows before that call. Hexadecimal formatting and GUID creation, printing and
 * parsing live here too.
 */
#include "base/exceptions.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "base/log.h"

namespace vix {

namespace {
class TStderrOnly final : public TMessageSink {
public:
    // The report code has already written stderr and the log.
    void Show(MessageBoxKind, const std::string&, const std::string&) override {}
};

// Read by any thread that reports, changed only by scopes on the main thread.
std::atomic<TMessageSink*> g_sink{&StderrOnlyMessages()};
std::atomic<pid_t> g_mainThread{0};
}  // namespace

TMessageSink& StderrOnlyMessages() {
    static TStderrOnly sink;
    return sink;
}

// exchange hands back the sink that was active, and the destructor restores it, so nested scopes
// must end in reverse order of creation.
TMessageSinkScope::TMessageSinkScope(TMessageSink& sink) : m_previous(g_sink.exchange(&sink)) {}

TMessageSinkScope::~TMessageSinkScope() { g_sink.store(m_previous); }

static std::string SystemText(int code) {
    char buf[256];
    // GNU strerror_r returns the text pointer.
    const char* t = strerror_r(code, buf, sizeof buf);
    std::string s = t ? t : "";
    if (s.size() > 255) s.resize(255);
    // Trailing control characters, spaces and full stops are stripped, so a system text ending in
    // "." does not double the dot that ExceptionReportText appends.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) < '!' || s.back() == '.'))
        s.pop_back();
    return s;
}

std::string OSErrorMessage(int code) {
    if (code == 0) return "A call to an OS function failed";
    return "System Error.  Code: " + std::to_string(code) + ".\r\n" + SystemText(code);
}

EOSError::EOSError(int code) : Exception(OSErrorMessage(code)), m_code(code) {}

void RaiseLastOSError() { throw EOSError(errno); }

// Exception::Message is not virtual, so only calls through a TCommonException, and the virtual
// what(), see the default class-name text. It is built once, on first use, through const_cast
// because this accessor is const.
const std::string& TCommonException::Message() const {
    if (m_message.empty() && !m_defaulted) {
        const_cast<TCommonException*>(this)->m_message =
            std::string("Vantor Exception: \"") + ClassName() + "\"";
        m_defaulted = true;
    }
    return m_message;
}

const char* TCommonException::what() const noexcept { return Message().c_str(); }

std::string AssertionText(const std::string& message, const char* file, int line) {
    // Only the part after the last slash is kept, e.g. src/base/lists.cpp gives lists.cpp.
    const char* base = std::strrchr(file, '/');
    return "Asseertion with message: '" + message + "' (" + (base ? base + 1 : file) +
           ", line: " + std::to_string(line) + ")";
}

// Stderr and the log come before the sink, so the text is kept even when the box is skipped off
// the main thread. With raise false the caller carries on, as TKeyItem's destructor does.
void ReportAssertion(const std::string& message, const char* file, int line, bool raise) {
    std::string text = AssertionText(message, file, line);
    std::fprintf(stderr, "vixplay: %s\n", text.c_str());
    LogWrite(text);
    ShowMessage(MessageBoxKind::Error, "vixplay", text);
    if (raise) throw EAbort(text);
}

static const char* ClassNameOf(const std::exception& e) {
    if (auto* ex = dynamic_cast<const Exception*>(&e)) return ex->ClassName();
    return "std::exception";
}

// The address is cut to its low 32 bits and printed as 8 digits, and the whole text is cut to 1024
// characters.
std::string ExceptionReportText(const std::exception& e, uintptr_t codeAddress) {
    std::string text = std::string("Exception ") + ClassNameOf(e) + "  in module vixplay at " +
                       HexText(codeAddress & 0xFFFFFFFFu, 8) + ".\r\n" + e.what() + ".\r\n";
    if (text.size() > 1024) text.resize(1024);
    return text;
}

std::string ReportException(const std::exception& e, uintptr_t codeAddress) {
    // EAbort follows an assertion that was already reported, so nothing is written and the text is
    // empty.
    if (dynamic_cast<const EAbort*>(&e)) return {};
    std::string text = ExceptionReportText(e, codeAddress);
    std::fprintf(stderr, "vixplay: %s", text.c_str());
    LogWrite(text);
    ShowMessage(MessageBoxKind::Error, "Application Error", text);
    return text;
}

void ReportThreadException(const std::exception& e) {
    auto tid = static_cast<uint64_t>(syscall(SYS_gettid));
    std::string line = "$" + HexText(tid, tid < 65536 ? 4 : 8) + " Thread Exception at: " +
                       HexText(0, 8);
    std::fprintf(stderr, "vixplay: %s\n", line.c_str());
    LogWrite(line);
    ReportException(e);
}

void MarkMainThread() { g_mainThread = static_cast<pid_t>(syscall(SYS_gettid)); }

bool IsMainThread() { return g_mainThread.load() == static_cast<pid_t>(syscall(SYS_gettid)); }

void ShowMessage(MessageBoxKind kind, const std::string& caption, const std::string& text) {
    // Boxes block; only the main thread may show them.
    if (IsMainThread()) g_sink.load()->Show(kind, caption, text);
}

// The do-while gives at least one digit, so 0 with width 0 gives "0". Digits are prepended from
// the lowest nibble, then zeros pad on the left: 255 with width 4 gives "00FF". Wider values are
// never cut.
std::string HexText(uint64_t value, int width) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s;
}

TGuid NewGuid() {
    TGuid g;
    uint8_t b[16];
    // A failed open or a short read of the 16 bytes fails the assertion, which raises EAbort.
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
    if (fd >= 0) ::close(fd);
    VIX_ASSERT(ok, "Assertion failure");
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // variant 1
    // The first eight bytes are joined big-endian, so the text shows the bytes in the order they
    // were read.
    g.d1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    g.d2 = uint16_t(b[4] << 8 | b[5]);
    g.d3 = uint16_t(b[6] << 8 | b[7]);
    std::memcpy(g.d4, b + 8, 8);
    return g;
}

std::string GuidToText(const TGuid& g) {
    std::string s = "{" + HexText(g.d1, 8) + "-" + HexText(g.d2, 4) + "-" + HexText(g.d3, 4) + "-";
    for (int i = 0; i < 8; ++i) {
        if (i == 2) s += '-';
        s += HexText(g.d4[i], 2);
    }
    return s + "}";
}

std::string NewGuidText() { return GuidToText(NewGuid()); }

// Length and the brace and dash positions are checked first, so the hex lambda never reads past
// the string. Digits may be in either case, and out is written only on full success.
bool GuidFromText(const std::string& t, TGuid& out) {
    if (t.size() != 38 || t[0] != '{' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-' || t[37] != '}')
        return false;
    auto hex = [&](size_t pos, int n, uint64_t& v) {
        v = 0;
        for (int i = 0; i < n; ++i) {
            char c = t[pos + i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v << 4 | unsigned(d);
        }
        return true;
    };
    uint64_t v;
    TGuid g;
    if (!hex(1, 8, v)) return false;
    g.d1 = uint32_t(v);
    if (!hex(10, 4, v)) return false;
    g.d2 = uint16_t(v);
    if (!hex(15, 4, v)) return false;
    g.d3 = uint16_t(v);
    for (int i = 0; i < 8; ++i) {
        // The first two d4 bytes sit at 20 and 22, and the other six start at 25, after the fourth
        // dash.
        size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
        if (!hex(pos, 2, v)) return false;
        g.d4[i] = uint8_t(v);
    }
    out = g;
    return true;
}

}  // namespace vix

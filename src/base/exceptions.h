// The error classes, the always-on assertion path and the user-facing error reports.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace vix {

// Root error class: carries an 8-bit (UTF-8) message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message = {}) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& Message() const { return m_message; }
    virtual const char* ClassName() const { return "Exception"; }

protected:
    std::string m_message;
};

#define VIX_EXCEPTION_CLASS(Name, Base)                                  \
    class Name : public Base {                                           \
    public:                                                              \
        using Base::Base;                                                \
        const char* ClassName() const override { return #Name; }         \
    }

// Silent abort: unwinds like any exception, never reported (raised after an assertion was shown).
VIX_EXCEPTION_CLASS(EAbort, Exception);

// An operating-system call failed; carries errno.
class EOSError : public Exception {
public:
    explicit EOSError(int code);
    EOSError(int code, std::string message) : Exception(std::move(message)), m_code(code) {}
    int Code() const { return m_code; }
    const char* ClassName() const override { return "EOSError"; }

private:
    int m_code;
};

// Base of the system's own errors; without a message it names its class.
class TCommonException : public Exception {
public:
    TCommonException() = default;
    explicit TCommonException(std::string message) : Exception(std::move(message)) {}
    const char* ClassName() const override { return "TCommonException"; }
    const std::string& Message() const;  // fills in the default text on first use
    const char* what() const noexcept override;

private:
    mutable bool m_defaulted = false;
};

#define VIX_COMMON_EXCEPTION_CLASS(Name, Base)                           \
    class Name : public Base {                                           \
    public:                                                              \
        Name() = default;                                                \
        explicit Name(std::string m) : Base(std::move(m)) {}             \
        const char* ClassName() const override { return #Name; }         \
    }

VIX_COMMON_EXCEPTION_CLASS(EThreadError, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EMutexTakeOwnershipError, EThreadError);
VIX_COMMON_EXCEPTION_CLASS(EStreamError, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EStreamReadError, EStreamError);
VIX_COMMON_EXCEPTION_CLASS(EStreamWriteError, EStreamError);
VIX_COMMON_EXCEPTION_CLASS(EStreamSeekError, EStreamError);
VIX_COMMON_EXCEPTION_CLASS(EIncorrectPositionValue, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EIniParseError, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(ETimerError, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EDeviceLost, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EDeviceError, TCommonException);
VIX_COMMON_EXCEPTION_CLASS(EJPEG, TCommonException);

// "\"%1\" is not a valid integer value"
class EConvertError : public TCommonException {
public:
    static EConvertError NotInteger(const std::string& text) {
        return EConvertError("\"" + text + "\" is not a valid integer value");
    }
    explicit EConvertError(std::string m) : TCommonException(std::move(m)) {}
    const char* ClassName() const override { return "EConvertError"; }
};

// File failures carry errno; the message is the system's text for it (or the file name on open).
class EFileError : public Exception {
public:
    EFileError(int code, std::string message) : Exception(std::move(message)), m_code(code) {}
    int Code() const { return m_code; }
    const char* ClassName() const override { return "EFileError"; }

private:
    int m_code;
};
#define VIX_FILE_EXCEPTION_CLASS(Name)                                   \
    class Name : public EFileError {                                     \
    public:                                                              \
        using EFileError::EFileError;                                    \
        const char* ClassName() const override { return #Name; }         \
    }
VIX_FILE_EXCEPTION_CLASS(EFileOpenError);
VIX_FILE_EXCEPTION_CLASS(EFileSeekError);
VIX_FILE_EXCEPTION_CLASS(EFileReadError);
VIX_FILE_EXCEPTION_CLASS(EFileWriteError);
VIX_FILE_EXCEPTION_CLASS(EFileAccessError);

VIX_EXCEPTION_CLASS(EZLibError, Exception);
VIX_EXCEPTION_CLASS(EZDecompressionError, EZLibError);
VIX_EXCEPTION_CLASS(EPrinter, Exception);

// "System Error.  Code: %d.\r\n%s", or "A call to an OS function failed" for code 0.
std::string OSErrorMessage(int code);
// Raises EOSError for errno.
[[noreturn]] void RaiseLastOSError();

// The assertion path: the text "Asseertion with message: '<m>' (<file>, line: <n>)" goes to the
// log and stderr, to the message sink when allowed, then EAbort is raised (when raise is set).
void ReportAssertion(const std::string& message, const char* file, int line, bool raise = true);
std::string AssertionText(const std::string& message, const char* file, int line);

// Always on, also in release builds.
#define VIX_ASSERT(cond, message)                                                     \
    do {                                                                              \
        if (!(cond)) ::vix::ReportAssertion((message), __FILE__, __LINE__, true);     \
    } while (0)

// The user-facing report of an exception that reached the application loop or the top of the
// program: "Exception <class>  in module <module> at <addr>.\r\n<message>.\r\n" (1024 chars max).
// EAbort is never reported. Returns the text (empty for EAbort).
std::string ReportException(const std::exception& e, uintptr_t codeAddress = 0);
std::string ExceptionReportText(const std::exception& e, uintptr_t codeAddress = 0);
// Reports an exception that ended a worker thread (thread id and address first).
void ReportThreadException(const std::exception& e);

// Message boxes. The report code writes every text to stderr and the log itself; the message
// sink is where it goes in addition, for the user to see. The program's services hand the shell's
// boxes to the report code at start (TMessageSinkScope); until then, and in headless runs, the
// sink is StderrOnlyMessages(), which adds nothing.
enum class MessageBoxKind { Error, Warning, Information };
class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    // Main thread only (boxes block); returns once the user closed the box.
    virtual void Show(MessageBoxKind kind, const std::string& caption, const std::string& text) = 0;
};
TMessageSink& StderrOnlyMessages();

// For its life, reports also go to `sink` (which must outlive the scope); the sink before it
// comes back at its end. Made on the main thread at program start and in tests; scopes nest.
class TMessageSinkScope {
public:
    explicit TMessageSinkScope(TMessageSink& sink);
    ~TMessageSinkScope();
    TMessageSinkScope(const TMessageSinkScope&) = delete;
    TMessageSinkScope& operator=(const TMessageSinkScope&) = delete;

private:
    TMessageSink* m_previous;
};

void MarkMainThread();
bool IsMainThread();
// Shows a message to the user through the sink; off the main thread it does nothing (callers
// write their text to stderr and the log themselves).
void ShowMessage(MessageBoxKind kind, const std::string& caption, const std::string& text);

// Upper-case hexadecimal with at least `width` digits.
std::string HexText(uint64_t value, int width);

// GUIDs in registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case).
struct TGuid {
    uint32_t d1 = 0;
    uint16_t d2 = 0, d3 = 0;
    uint8_t d4[8] = {};
    bool operator==(const TGuid&) const = default;
};
TGuid NewGuid();
std::string GuidToText(const TGuid& g);
std::string NewGuidText();
bool GuidFromText(const std::string& text, TGuid& out);

}  // namespace vix

/*
 * Implements the lifetime protocol. Free runs BeforeDestruction, then Cleanup, then AfterCleanup,
 * then delete, and TCommonRefObject hooks its checks into those steps. A counted object starts at
 * 1 and is freed by the _Release that reaches 0. Once the count is 0, _AddRef and _Release only
 * move a release balance, and AfterCleanup reports that balance if it is not 0. Errors go through
 * ReportAssertion, raising for misuse and only reporting during destruction.
 */
#include "base/object.h"

#include <cxxabi.h>

#include <typeinfo>

#include "base/exceptions.h"

namespace vix {

// If demangling fails, the mangled name is used. A leading "vix::" is stripped, so "vix::TList"
// becomes "TList".
std::string TCommonObject::ClassName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    if (name.rfind("vix::", 0) == 0) name.erase(0, 5);
    return name;
}

void TCommonObject::Free(TCommonObject* obj) {
    if (!obj) return;
    // A refused object is neither cleaned up nor deleted.
    if (!obj->BeforeDestruction()) return;  // reported; the object stays alive
    // Cleanup exceptions are caught so that AfterCleanup and delete still run.
    try {
        obj->Cleanup();
    } catch (const EAbort&) {
        // already reported
    } catch (...) {
        ReportAssertion("Unhandled Exception at \"" + obj->ClassName() + "\" Disposing", __FILE__,
                        __LINE__, /*raise=*/false);
    }
    obj->AfterCleanup();
    delete obj;
}

int32_t TCommonRefObject::_AddRef() {
    // The zero test is a plain read: a count of 0 means the object is being destroyed.
    if (m_refCount.load(std::memory_order_acquire) != 0)
        return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
    // A count of 0 means Free is running. Such a call is not counted up; it is only recorded in
    // the balance.
    m_releaseBalance.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t TCommonRefObject::_Release() {
    if (m_refCount.load(std::memory_order_acquire) != 0) {
        int32_t n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        // Example: count 1 after construction, _AddRef makes 2, and two _Release calls bring it to
        // 0 and free the object. BeforeDestruction then passes because the count is 0.
        if (n == 0) TCommonObject::Free(this);
        return n;
    }
    // A matched _AddRef/_Release pair made during Cleanup leaves the balance at 0.
    m_releaseBalance.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

void TCommonRefObject::CheckConstruction() const {
    if (RefCount() <= 0)
        ReportAssertion("Incorrect RefObject: \"" + ClassName() +
                            "\" contruction COUNT, possible INHERITED CREATE is not call or too "
                            "many _Release calls",
                        __FILE__, __LINE__, /*raise=*/true);
}

bool TCommonRefObject::BeforeDestruction() {
    if (RefCount() > 0) {
        ReportAssertion("Disposing the Non Zerro Ref Object, possible the \"" + ClassName() +
                            ".Free\" method direct call",
                        __FILE__, __LINE__, /*raise=*/true);
        // If the report returns, false stops Free from destroying the object.
        return false;
    }
    return true;
}

void TCommonRefObject::AfterCleanup() {
    int32_t balance = m_releaseBalance.load();
    if (balance != 0) {
        // A balance of 2 prints "+2", and -1 prints "-1".
        std::string b = (balance >= 0 ? "+" : "") + std::to_string(balance);
        // Reported only: the storage is still released.
        ReportAssertion("Incorrect RefObject: \"" + ClassName() +
                            "\" methods ._AddRef and ._Release calls (" + b + ") throw Disposing",
                        __FILE__, __LINE__, /*raise=*/false);
    }
}

int32_t AddRefChecked(TCommonRefObject* obj) {
    if (!obj) {
        // If the report returns, 0 is returned and no call is made.
        ReportAssertion("(nil)._AddRef call", __FILE__, __LINE__, true);
        return 0;
    }
    return obj->_AddRef();
}

int32_t ReleaseChecked(TCommonRefObject* obj) {
    if (!obj) {
        ReportAssertion("(nil)._Release call", __FILE__, __LINE__, true);
        return 0;
    }
    return obj->_Release();
}

}  // namespace vix

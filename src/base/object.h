// Root classes of the object model: explicitly owned objects, reference-counted objects with
// always-on lifetime checks, and the intrusive RefPtr handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace vix {

// Root of all classes of the show model. Objects that need a virtual step while being destroyed
// override Cleanup() and are destroyed through Free() (OwnPtr does that): Cleanup runs on the
// complete object, so overrides see the most-derived state, then the memory is deleted.
class TCommonObject {
public:
    TCommonObject() = default;
    TCommonObject(const TCommonObject&) = delete;
    TCommonObject& operator=(const TCommonObject&) = delete;
    virtual ~TCommonObject() = default;

    // Runs Cleanup (an exception leaving it is reported as an assertion failure) and deletes.
    // Safe on nullptr.
    static void Free(TCommonObject* obj);

    // Demangled class name of the dynamic type, used in lifetime reports.
    std::string ClassName() const;

    // True for TCommonRefObject and descendants (FreeAll gives those up by _Release).
    virtual bool IsCounted() const { return false; }

protected:
    // Releases resources; overrides call the inherited Cleanup last.
    virtual void Cleanup() {}
    // Checks made before cleanup; a counted object refuses a direct free while referenced.
    virtual bool BeforeDestruction() { return true; }
    virtual void AfterCleanup() {}
};

struct FreeDeleter {
    void operator()(TCommonObject* o) const { TCommonObject::Free(o); }
};
template <class T>
using OwnPtr = std::unique_ptr<T, FreeDeleter>;

template <class T, class... Args>
OwnPtr<T> MakeOwn(Args&&... args) {
    return OwnPtr<T>(new T(std::forward<Args>(args)...));
}

// Reference-counted object: count 1 after construction (the creator holds the first reference),
// destroyed when _Release brings the count to 0. Calls made while the object is being destroyed
// (count 0) are counted in a release balance that must come back to 0.
class TCommonRefObject : public TCommonObject {
public:
    TCommonRefObject() = default;

    int32_t _AddRef();
    int32_t _Release();
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    bool IsCounted() const override { return true; }

    // Checks a freshly built object's count (a count of 0 or less is a lifetime error).
    void CheckConstruction() const;

protected:
    bool BeforeDestruction() override;
    void AfterCleanup() override;

private:
    std::atomic<int32_t> m_refCount{1};
    std::atomic<int32_t> m_releaseBalance{0};
};

// Counted object that subclasses extend with interfaces of their own; counting as its base.
class TCommonInterfacedObject : public TCommonRefObject {};

// _AddRef/_Release on a null object are lifetime errors, reported like the others.
int32_t AddRefChecked(TCommonRefObject* obj);
int32_t ReleaseChecked(TCommonRefObject* obj);

// Intrusive counted handle. RefPtr<T>::Adopt takes over a reference the caller already holds
// (the creator's first one); copying adds a reference; destruction releases one.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(std::nullptr_t) {}
    // Shares: adds a reference to obj.
    explicit RefPtr(T* obj) : m_ptr(obj) {
        if (m_ptr) m_ptr->_AddRef();
    }
    static RefPtr Adopt(T* obj) {
        RefPtr r;
        r.m_ptr = obj;
        return r;
    }
    RefPtr(const RefPtr& o) : RefPtr(o.m_ptr) {}
    RefPtr(RefPtr&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(const RefPtr<U>& o) : RefPtr(o.get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(RefPtr<U>&& o) noexcept : m_ptr(o.leak()) {}
    ~RefPtr() { reset(); }

    RefPtr& operator=(RefPtr o) noexcept {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }
    void reset() {
        if (T* p = std::exchange(m_ptr, nullptr)) p->_Release();
    }
    // Gives the reference up to the caller without releasing it.
    [[nodiscard]] T* leak() { return std::exchange(m_ptr, nullptr); }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    bool operator==(const RefPtr& o) const { return m_ptr == o.m_ptr; }
    bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args) {
    return RefPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Process-wide state that is never destroyed: threads that end after static destruction (loader
// threads, late log lines) may still use it. Use as a function-local static.
template <class T>
class TNeverDestroyed {
public:
    template <class... Args>
    explicit TNeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
    }
    TNeverDestroyed(const TNeverDestroyed&) = delete;
    TNeverDestroyed& operator=(const TNeverDestroyed&) = delete;
    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}  // namespace vix

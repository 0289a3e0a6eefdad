// Where the OpenGL drawer's GL calls go: a context it makes current on its drawing thread. The
// window's context comes from the shell; tests, vixfx and the render mode use a surfaceless one.
#pragma once

#include <memory>
#include <string>

#include "base/geometry.h"

namespace vix {

class TGLContext {
public:
    virtual ~TGLContext() = default;
    // Makes the context current on the calling thread; false when that failed.
    virtual bool MakeCurrent() = 0;
    // Leaves the calling thread without a current context.
    virtual void Release() = 0;
    // Shows the window's back buffer (nothing without a window).
    virtual void Swap() = 0;
    // The drawable's size in pixels; (0, 0) without a window.
    virtual TPoint Size() = 0;
    // False for a context that draws into nothing but its own framebuffers.
    virtual bool HasWindow() const = 0;
    // GLES 3.0 rather than desktop GL 3.3 core.
    virtual bool IsES() const = 0;
    // After a lost device: a fresh context in place of this one (every GL name of the old one
    // is gone). False with why in reason where that cannot be done on the calling thread.
    virtual bool Renew(std::string& reason) {
        reason = "this OpenGL context cannot be made again";
        return false;
    }
};

// An EGL context on Mesa's surfaceless platform: no window, no display server, no device node
// needed (llvmpipe draws it when there is no GPU). Desktop GL 3.3 core is tried first, then
// GLES 3.0.
class TEglSurfacelessContext : public TGLContext {
public:
    // The context, or null with why in reason.
    static std::unique_ptr<TEglSurfacelessContext> Create(std::string& reason);
    ~TEglSurfacelessContext() override;

    bool MakeCurrent() override;
    void Release() override;
    void Swap() override {}
    TPoint Size() override { return {0, 0}; }
    bool HasWindow() const override { return false; }
    bool IsES() const override { return m_es; }
    bool Renew(std::string& reason) override;

private:
    TEglSurfacelessContext() = default;
    void* m_display = nullptr;
    void* m_context = nullptr;
    bool m_es = false;
};

}  // namespace vix

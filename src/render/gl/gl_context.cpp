/*
 * Creates a windowless EGL context on Mesa's surfaceless platform, preferring desktop GL 3.3 core
 * and falling back to GLES 3.0. It records which API it got so that MakeCurrent binds the same
 * one. Renew builds a whole new context and swaps it in. The display is initialised but never
 * terminated.
 */
#include "render/gl/gl_context.h"

#include <epoxy/egl.h>

#include <cstring>

namespace vix {

namespace {

bool HasClientExtension(const char* name) {
    // Querying EGL_NO_DISPLAY returns the client extensions, which can be checked before any
    // platform display exists.
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!all) return false;
    size_t n = std::strlen(name);
    for (const char* p = all; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

}  // namespace

std::unique_ptr<TEglSurfacelessContext> TEglSurfacelessContext::Create(std::string& reason) {
    if (!HasClientExtension("EGL_MESA_platform_surfaceless")) {
        reason = "EGL has no surfaceless platform";
        return nullptr;
    }
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        reason = "EGL could not be initialised";
        return nullptr;
    }
    // The display is stored before the remaining checks. On an early return the destructor then
    // finds no context and only returns.
    std::unique_ptr<TEglSurfacelessContext> ctx(new TEglSurfacelessContext);
    ctx->m_display = display;
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context")) {
        reason = "EGL cannot make a context current without a surface";
        return nullptr;
    }
    // With EGL_KHR_no_config_context no config is needed. Otherwise one is chosen with no surface
    // type and the wanted renderable bit.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    bool noConfig = epoxy_has_egl_extension(display, "EGL_KHR_no_config_context");
    auto pickConfig = [&](EGLint renderable) {
        if (noConfig) return true;
        const EGLint want[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
        EGLint count = 0;
        return eglChooseConfig(display, want, &config, 1, &count) && count > 0;
    };
    if (eglBindAPI(EGL_OPENGL_API) && pickConfig(EGL_OPENGL_BIT)) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        EGLContext c = eglCreateContext(display, config, EGL_NO_CONTEXT, attrs);
        if (c != EGL_NO_CONTEXT) ctx->m_context = c;
    }
    if (!ctx->m_context && eglBindAPI(EGL_OPENGL_ES_API) && pickConfig(EGL_OPENGL_ES3_BIT)) {
        const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                EGL_NONE};
        EGLContext c = eglCreateContext(display, config, EGL_NO_CONTEXT, attrs);
        if (c != EGL_NO_CONTEXT) {
            ctx->m_context = c;
            ctx->m_es = true;
        }
    }
    if (!ctx->m_context) {
        reason = "neither an OpenGL 3.3 nor an OpenGL ES 3.0 context could be made";
        return nullptr;
    }
    return ctx;
}

TEglSurfacelessContext::~TEglSurfacelessContext() {
    if (!m_display) return;
    if (m_context) {
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    // The display stays initialised: EGL shares it with every other user in the process.
}

bool TEglSurfacelessContext::MakeCurrent() {
    // The API bound on this thread must match the context's kind before it is made current.
    if (m_es ? !eglBindAPI(EGL_OPENGL_ES_API) : !eglBindAPI(EGL_OPENGL_API)) return false;
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

bool TEglSurfacelessContext::Renew(std::string& reason) {
    std::unique_ptr<TEglSurfacelessContext> fresh = Create(reason);
    if (!fresh) return false;
    // The fresh object takes the old context with it when it goes.
    std::swap(m_display, fresh->m_display);
    std::swap(m_context, fresh->m_context);
    std::swap(m_es, fresh->m_es);
    return true;
}

void TEglSurfacelessContext::Release() {
    // Clears whatever context is current on the calling thread, whether or not it is this one.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace vix

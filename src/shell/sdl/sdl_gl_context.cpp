/*
 * Creates an SDL OpenGL context for a window made with SDL_WINDOW_OPENGL, trying desktop 3.3 core
 * and then GLES 3.0. The object keeps the window and context together for MakeCurrent, Release,
 * Swap and Size. Create leaves the context not current, so the drawing thread can make it current;
 * the destructor deletes it.
 */
#include "shell/sdl/sdl_gl_context.h"

#include <SDL.h>

namespace vix {

std::unique_ptr<TSdlGLContext> TSdlGLContext::Create(SDL_Window* window, std::string& reason) {
    if (!window) {
        reason = "no window";
        return nullptr;
    }
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        reason = "the window was not made for OpenGL";
        return nullptr;
    }
    struct Try {
        int profile, major, minor;
    };
    // SDL_GL_SetAttribute sets global state that SDL_GL_CreateContext reads, so the attributes are
    // set again before each attempt.
    for (const Try t : {Try{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, Try{SDL_GL_CONTEXT_PROFILE_ES, 3, 0}}) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, t.profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, t.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, t.minor);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            reason = std::string("no OpenGL context: ") + SDL_GetError();
            // A later failed attempt overwrites reason, so after two failures it holds the GLES
            // error.
            continue;
        }
        // A blocked swap waits for the display; adaptive sync lets a late frame through.
        if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
        // A new context is current on the creating thread; it is released here so that another
        // thread can take it.
        SDL_GL_MakeCurrent(window, nullptr);
        return std::unique_ptr<TSdlGLContext>(
            new TSdlGLContext(window, context, t.profile == SDL_GL_CONTEXT_PROFILE_ES));
    }
    // Only reached when both attempts failed; reason already says why.
    return nullptr;
}

TSdlGLContext::~TSdlGLContext() {
    if (m_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

bool TSdlGLContext::MakeCurrent() {
    return SDL_GL_MakeCurrent(m_window, static_cast<SDL_GLContext>(m_context)) == 0;
}

void TSdlGLContext::Release() { SDL_GL_MakeCurrent(m_window, nullptr); }

void TSdlGLContext::Swap() { SDL_GL_SwapWindow(m_window); }

// The drawable size is in pixels and can differ from the window size on high-DPI displays.
TPoint TSdlGLContext::Size() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    return {w, h};
}

}  // namespace vix

// The OpenGL drawer's context in an SDL window (made with SDL_WINDOW_OPENGL). Made on the main
// thread and released there; the drawing thread then makes it current and calls only
// SDL_GL_MakeCurrent and SDL_GL_SwapWindow.
#pragma once

#include <memory>
#include <string>

#include "render/gl/gl_context.h"

struct SDL_Window;

namespace vix {

class TSdlGLContext : public TGLContext {
public:
    // Main thread. The window's context: desktop GL 3.3 core first, then GLES 3.0; vsync
    // adaptive where offered, else on. Null with why in reason. Left released.
    static std::unique_ptr<TSdlGLContext> Create(SDL_Window* window, std::string& reason);
    ~TSdlGLContext() override;

    bool MakeCurrent() override;
    void Release() override;
    void Swap() override;
    TPoint Size() override;
    bool HasWindow() const override { return true; }
    bool IsES() const override { return m_es; }
    // SDL makes window contexts on the main thread only: the drawing thread cannot.
    bool Renew(std::string& reason) override {
        reason = "the window's OpenGL context is made only with its window";
        return false;
    }

private:
    TSdlGLContext(SDL_Window* window, void* context, bool es)
        : m_window(window), m_context(context), m_es(es) {}
    SDL_Window* m_window;
    void* m_context;
    bool m_es;
};

}  // namespace vix

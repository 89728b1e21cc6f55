/*
 * Brings up SDL video, a window, a context and the GL function table in that order, stopping at
 * the first step that fails. The members record how far it got, and the destructor undoes just
 * those steps in reverse. Callers must check Ok() before they use gl or Swap().
 */
#pragma once
// A hidden SDL window with a GL 3.3 core context, for the hand-written GL
// loops the renderer benchmarks compare against.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include "platform/gpu/GpuGLFunctions.h"

class BenchGLWindow
{
public:
    // On failure the benchmark is skipped with the reason and Ok() is false.
    BenchGLWindow(benchmark::State& state, int iWidth, int iHeight)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            state.SkipWithError("no SDL video");
            return;
        }
        m_bVideo = true;
        // SDL reads these attributes when the window and context are created, so they must be set
        // before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        m_pWindow = SDL_CreateWindow("bench", 0, 0, iWidth, iHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        m_pContext = m_pWindow ? SDL_GL_CreateContext(m_pWindow) : nullptr;
        if (!m_pContext || !gl.Load())
        {
            state.SkipWithError("no GL 3.3 core context");
            return;
        }
        // No waiting for the display's refresh, which would otherwise cap the measured frame rate.
        SDL_GL_SetSwapInterval(0);
        m_bOk = true;
    }

    ~BenchGLWindow()
    {
        if (m_pContext)
            SDL_GL_DeleteContext(m_pContext);
        if (m_pWindow)
            SDL_DestroyWindow(m_pWindow);
        if (m_bVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // A copy would delete the same context and window a second time.
    BenchGLWindow(const BenchGLWindow&) = delete;
    BenchGLWindow& operator=(const BenchGLWindow&) = delete;

    bool Ok() const { return m_bOk; }
    void Swap() { SDL_GL_SwapWindow(m_pWindow); }

    GpuGLFunctions gl;

private:
    SDL_Window* m_pWindow = nullptr;
    SDL_GLContext m_pContext = nullptr;
    bool m_bVideo = false;
    bool m_bOk = false;
};

/*
 * Fills the GL function pointers through SDL and searches the context's extension list by exact
 * name.
 */
#include "platform/gpu/GpuGLFunctions.h"

#include <SDL2/SDL.h>
#include <cstring>

bool GpuGLFunctions::Load()
{
    bool bAll = true;
// The assignment comes before the test, so one missing entry point does not keep the later ones
// from being loaded.
#define GPU_GL_LOAD(Type, Name)                                                  \
    Name = reinterpret_cast<Type>(SDL_GL_GetProcAddress("gl" #Name));            \
    bAll = bAll && Name != nullptr;
    GPU_GL_FUNCTIONS(GPU_GL_LOAD)
#undef GPU_GL_LOAD
    return bAll;
}

bool GpuGLFunctions::HasExtension(const char* pcName) const
{
    GLint iCount = 0;
    GetIntegerv(GL_NUM_EXTENSIONS, &iCount);
    for (GLint i = 0; i < iCount; i++)
    {
        const char* pcExtension = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, GLuint(i)));
        if (pcExtension && strcmp(pcExtension, pcName) == 0)
            return true;
    }
    return false;
}

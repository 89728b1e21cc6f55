#pragma once
// The hand-written GL loops' shaders, row-vector products, checker texture
// and one vertex array per textured quad (position float3, texture float2,
// 20-byte vertices).
#include <cstdint>
#include <vector>

#include "platform/gpu/GpuGLFunctions.h"

// A shader of the kind compiled from the source (its errors are the
// driver's: the loops check the program's link).
inline GLuint BenchCompileShader(GpuGLFunctions& gl, GLenum eKind, const char* pcSource)
{
    GLuint uiShader = gl.CreateShader(eKind);
    gl.ShaderSource(uiShader, 1, &pcSource, nullptr);
    gl.CompileShader(uiShader);
    return uiShader;
}

// Row-vector 4 x 4 product r = a b.
inline void BenchMultiplyRows(const float* a, const float* b, float* r)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
}

// An 8 x 8 checker of two colours with point filtering.
inline GLuint BenchCheckerTexture(GpuGLFunctions& gl)
{
    uint32_t auiTexels[64];
    for (uint32_t t = 0; t < 64; t++)
        auiTexels[t] = (t % 8 + t / 8) % 2 ? 0xFFFF8000u : 0xFF0080FFu;
    GLuint uiTexture = 0;
    gl.GenTextures(1, &uiTexture);
    gl.BindTexture(GL_TEXTURE_2D, uiTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, auiTexels);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return uiTexture;
}

struct BenchQuadArrays
{
    std::vector<GLuint> kArrays, kVertexBuffers, kIndexBuffers;

    void Make(GpuGLFunctions& gl, uint32_t uiShapes, const void* pvVertices, size_t uVertexBytes,
              const uint16_t* pusIndices, size_t uIndexBytes, GLint iPosition, GLint iTexture)
    {
        kArrays.resize(uiShapes);
        kVertexBuffers.resize(uiShapes);
        kIndexBuffers.resize(uiShapes);
        gl.GenVertexArrays(GLsizei(uiShapes), kArrays.data());
        gl.GenBuffers(GLsizei(uiShapes), kVertexBuffers.data());
        gl.GenBuffers(GLsizei(uiShapes), kIndexBuffers.data());
        for (uint32_t i = 0; i < uiShapes; i++)
        {
            gl.BindVertexArray(kArrays[i]);
            gl.BindBuffer(GL_ARRAY_BUFFER, kVertexBuffers[i]);
            gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(uVertexBytes), pvVertices, GL_STATIC_DRAW);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, kIndexBuffers[i]);
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(uIndexBytes), pusIndices, GL_STATIC_DRAW);
            gl.EnableVertexAttribArray(GLuint(iPosition));
            gl.VertexAttribPointer(GLuint(iPosition), 3, GL_FLOAT, GL_FALSE, 20, nullptr);
            gl.EnableVertexAttribArray(GLuint(iTexture));
            gl.VertexAttribPointer(GLuint(iTexture), 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
        }
        gl.BindVertexArray(0);
    }
    void Delete(GpuGLFunctions& gl)
    {
        gl.DeleteBuffers(GLsizei(kVertexBuffers.size()), kVertexBuffers.data());
        gl.DeleteBuffers(GLsizei(kIndexBuffers.size()), kIndexBuffers.data());
        gl.DeleteVertexArrays(GLsizei(kArrays.size()), kArrays.data());
    }
};

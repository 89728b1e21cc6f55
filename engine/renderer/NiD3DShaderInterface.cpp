/*
 * Ties a shader to its renderer: Initialize binds it, and the destructor takes it off the
 * renderer's list before unbinding.
 */
#include "engine/renderer/NiD3DShaderInterface.h"

#include "engine/renderer/NiDX9Renderer.h"


constinit const NiTypeRecord NiD3DShaderInterface::ms_Type = {"NiD3DShaderInterface", &NiShader::ms_Type};

NiD3DShaderInterface::~NiD3DShaderInterface()
{
    // The renderer's shader list does not hold its shaders.
    if (auto* pkRenderer = DynamicCast<NiDX9Renderer>(NiRenderer::GetRenderer()))
        pkRenderer->ForgetD3DShader(this);
    // Runs even when the current renderer is not a DX9 one.
    BindRenderer(nullptr);
}

bool NiD3DShaderInterface::Initialize(NiDX9Renderer* pkRenderer)
{
    BindRenderer(pkRenderer);
    m_bInitialized = true;
    return true;
}

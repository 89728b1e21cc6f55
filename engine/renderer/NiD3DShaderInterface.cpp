#include "engine/renderer/NiD3DShaderInterface.h"


constinit const NiTypeRecord NiD3DShaderInterface::ms_Type = {"NiD3DShaderInterface", &NiShader::ms_Type};

NiD3DShaderInterface::~NiD3DShaderInterface() { BindRenderer(nullptr); }

bool NiD3DShaderInterface::Initialize(NiDX9Renderer* pkRenderer)
{
    BindRenderer(pkRenderer);
    m_bInitialized = true;
    return true;
}

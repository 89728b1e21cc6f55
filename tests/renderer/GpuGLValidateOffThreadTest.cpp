// Shader pairs validated off the device's context (as a map-loading thread
// assigns its shaders): nothing can be linked there, so a pair of compiled
// shaders passes and links on the device's own thread, where a pair that does
// not link is still refused.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gpu/GpuGLDevice.h"
#include "tests/renderer/GLDrawFixture.h"

namespace
{
class GpuGLValidateOffThread : public GLDrawFixture
{
protected:
    GpuResult ValidateOnAnotherThread(GpuVertexShader* pVertex, GpuPixelShader* pPixel)
    {
        GpuResult hr = GpuErr::INVALIDCALL;
        std::thread kLoader([&]() { hr = m_pDevice->ValidateShaders(pVertex, pPixel); });
        kLoader.join();
        return hr;
    }
};

TEST_F(GpuGLValidateOffThread, APairPassesOffTheContextAndStillLinksOnIt)
{
    static const char acVertex[] = "#version 330 core\nlayout(location = 0) in vec3 p;\nout vec4 v;\n"
                                   "void main() { v = vec4(p, 1.0); gl_Position = vec4(p, 1.0); }\n";
    static const char acPixel[] = "#version 330 core\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";
    // Reads the vertex shader's varying as another type: compiles, never links.
    static const char acStray[] = "#version 330 core\nin vec3 v;\nout vec4 c;\nvoid main() { c = vec4(v, 1.0); }\n";
    GpuVertexShader* pVertex = nullptr;
    GpuPixelShader* pPixel = nullptr;
    GpuPixelShader* pStray = nullptr;
    ASSERT_EQ(m_pDevice->CreateVertexShader(acVertex, sizeof(acVertex) - 1, &pVertex), GpuErr::OK);
    ASSERT_EQ(m_pDevice->CreatePixelShader(acPixel, sizeof(acPixel) - 1, &pPixel), GpuErr::OK);
    ASSERT_EQ(m_pDevice->CreatePixelShader(acStray, sizeof(acStray) - 1, &pStray), GpuErr::OK);

    EXPECT_EQ(ValidateOnAnotherThread(pVertex, pPixel), GpuErr::OK);
    EXPECT_EQ(m_pDevice->ValidateShaders(pVertex, pPixel), GpuErr::OK);
    EXPECT_EQ(m_pDevice->ValidateShaders(pVertex, pStray), GpuErr::INVALIDCALL);
    pStray->Release();
    pPixel->Release();
    pVertex->Release();
}
}  // namespace

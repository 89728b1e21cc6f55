/*
 * Checks the capture that points a camera along the six cube axes and draws into the faces of a
 * cube render target. For each face the capture calls its callback, if it has one, and otherwise
 * clears the face and draws the scene. The fixture's callback is a static function, so it reaches
 * the running test through s_pTest and s_pFaces and appends what it sees to m_Faces. The capture
 * remembers the last face it drew, so a call goes on where the one before stopped.
 */
#include "library/shell/CubeMapCapture.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer/NiDX9RenderedCubeMapData.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiRenderedCubeMap.h"
#include "tests/renderer/RendererFixture.h"

namespace
{
struct TFace
{
    // 0 to 5, or 6 if the current render target was none of the cube's faces.
    uint32_t uiFace;
    bool bTargetIsFace;
    Point3 kDirection;
    Point3 kPosition;
};

class CubeMapCaptureTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        // Cube render targets in the adapter's own format.
        for (uint32_t uiDevType : {uint32_t(GpuDevType::HAL), uint32_t(GpuDevType::REF)})
            Script().kFormats.push_back(
                {uiDevType, GPU_ANY, GpuUsage::RENDERTARGET, GpuRType::CUBETEXTURE, GpuFmt::X8R8G8B8});
        // Comes after the formats are scripted and before the target, which is created from
        // m_spRenderer.
        ASSERT_NE(Make(), nullptr);
        m_spTarget = NiRenderedCubeMap::Create(m_spRenderer);
        ASSERT_NE(m_spTarget, nullptr);
        s_pFaces = &m_Faces;
        s_pTest = this;
    }
    void TearDown() override
    {
        // The capture goes first, then the target it was made with, then the base fixture's part.
        // The rotation test makes no capture, so null is passed here in that case.
        CubeMapCapture::Destroy(m_pCapture);
        m_spTarget = nullptr;
        s_pFaces = nullptr;
        RendererFixture::TearDown();
    }

    // Keeps the capture in m_pCapture, where TearDown destroys it, so call this once per test. No
    // scene is passed, because the callback takes the place of the drawing; 77 is a mark that
    // Record checks.
    CubeMapCapture* MakeCapture(NiAVObject* pkNode)
    {
        m_pCapture = CubeMapCapture::Create(m_spTarget, m_spRenderer, nullptr, pkNode);
        m_pCapture->m_pfnCallback = &Record;
        m_pCapture->m_uUserData = 77;
        return m_pCapture;
    }
    std::vector<uint32_t> Faces() const
    {
        std::vector<uint32_t> kFaces;
        for (const TFace& kFace : m_Faces)
            kFaces.push_back(kFace.uiFace);
        return kFaces;
    }

    // The face is the one whose buffer the renderer now draws into.
    static void Record(NiCamera* pkCamera, uintptr_t uUserData)
    {
        EXPECT_EQ(uUserData, 77u);
        auto* pkData = static_cast<NiDX9RenderedCubeMapData*>(
            static_cast<NiDX9TextureData*>(s_pTest->m_spTarget->GetRendererData()));
        // Starts at a value no face has, so that a missed match shows up in the compared face
        // order.
        uint32_t uiFace = 6;
        for (uint32_t i = 0; i < 6; ++i)
        {
            if (s_pTest->m_spRenderer->GetCurrentRenderTarget() == pkData->GetFaceBuffer(i))
                uiFace = i;
        }
        s_pFaces->push_back({uiFace, uiFace < 6, pkCamera->GetWorldDirection(), pkCamera->GetWorldTranslate()});
    }

    RefPtr<NiRenderedCubeMap> m_spTarget;
    CubeMapCapture* m_pCapture = nullptr;
    std::vector<TFace> m_Faces;
    static inline std::vector<TFace>* s_pFaces = nullptr;
    static inline CubeMapCaptureTest* s_pTest = nullptr;
};

TEST_F(CubeMapCaptureTest, SixFacesInOrderThenFromTheStartAgain)
{
    RefPtr<NiNode> spPoint = new NiNode;
    spPoint->SetTranslate(Point3(10.0f, -20.0f, 30.0f));
    spPoint->Update(0.0f);
    CubeMapCapture::Render(MakeCapture(spPoint));
    EXPECT_EQ(Faces(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    // Each face looks along its cube axis: +x, -x, +y, -y, +z, -z.
    const Point3 akAxes[6] = {Point3(1, 0, 0),  Point3(-1, 0, 0), Point3(0, 1, 0),
                              Point3(0, -1, 0), Point3(0, 0, 1),  Point3(0, 0, -1)};
    for (uint32_t i = 0; i < m_Faces.size(); ++i)
    {
        EXPECT_EQ(m_Faces[i].kDirection, akAxes[i]) << i;
        EXPECT_EQ(m_Faces[i].kPosition, Point3(10.0f, -20.0f, 30.0f));
    }
    CubeMapCapture::Render(m_pCapture);
    // m_Faces holds both calls. The first ended at face 5, so the second starts over at 0.
    EXPECT_EQ(Faces(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5}));
    // The capture must put the default target back, or later drawing would land in the last cube
    // face.
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), m_spRenderer->GetDefaultRenderTarget());
}

TEST_F(CubeMapCaptureTest, OneFaceACallCyclesThroughTheCube)
{
    // The last face starts out as 5, so the first call draws face 0, the sixth face 5, and the
    // seventh wraps round to 0.
    MakeCapture(nullptr)->m_uiFaceCount = 1;
    for (int i = 0; i < 7; ++i)
        CubeMapCapture::Render(m_pCapture);
    EXPECT_EQ(Faces(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 0}));
    // Without a node to stand at, the camera is given this fixed position.
    EXPECT_EQ(m_Faces[0].kPosition, Point3(-12345679.0f, -12345679.0f, -12345679.0f));
}

TEST_F(CubeMapCaptureTest, FaceRotationsAreProperRotations)
{
    for (uint32_t uiFace = 0; uiFace < 6; ++uiFace)
    {
        const Matrix3 kM = CubeMapCapture::FaceRotation(uiFace);
        // A product equal to the identity proves the axes are perpendicular and of unit length,
        // but a mirrored matrix would pass as well; the determinant of 1 below rules that out.
        // Comparing without a tolerance works as long as the entries are 0, 1 or -1.
        const Matrix3 kProduct = kM * kM.Transpose();
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(kProduct.GetEntry(r, c), r == c ? 1.0f : 0.0f) << uiFace;
        auto e = [&kM](int r, int c) { return kM.GetEntry(r, c); };
        const float fDet = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
        EXPECT_EQ(fDet, 1.0f) << uiFace;
    }
}

TEST_F(CubeMapCaptureTest, CreationNeedsTargetAndRendererAndSetsASquareView)
{
    EXPECT_EQ(CubeMapCapture::Create(nullptr, m_spRenderer, nullptr, nullptr), nullptr);
    EXPECT_EQ(CubeMapCapture::Create(m_spTarget, nullptr, nullptr, nullptr), nullptr);
    RefPtr<NiNode> spScene = new NiNode;
    m_pCapture = CubeMapCapture::Create(m_spTarget, m_spRenderer, spScene, nullptr);
    ASSERT_NE(m_pCapture, nullptr);
    // Reaching from -1 to 1 at distance 1 gives a view of 90 degrees both ways, so that six faces
    // cover all directions without gap or overlap.
    const ViewFrustum& kFrustum = m_pCapture->m_spCamera->GetViewFrustum();
    EXPECT_EQ(kFrustum.m_fLeft, -1.0f);
    EXPECT_EQ(kFrustum.m_fRight, 1.0f);
    EXPECT_EQ(kFrustum.m_fTop, 1.0f);
    EXPECT_EQ(kFrustum.m_fBottom, -1.0f);
    EXPECT_EQ(kFrustum.m_fNear, 1.0f);
    EXPECT_EQ(kFrustum.m_fFar, 10000.0f);
    EXPECT_EQ(m_pCapture->m_spCamera->GetScene(), spScene);
    EXPECT_EQ(m_pCapture->m_uiFaceCount, 6u);
    EXPECT_EQ(m_pCapture->m_uiLastFace, 5u);
    // Without a callback each face is cleared and the scene drawn into it.
    Log().Clear();
    CubeMapCapture::Render(m_pCapture);
    EXPECT_EQ(Log().LinesStartingWith("Clear(").size(), 6u);
    EXPECT_EQ(m_spRenderer->GetCurrentRenderTarget(), m_spRenderer->GetDefaultRenderTarget());
}
} // namespace

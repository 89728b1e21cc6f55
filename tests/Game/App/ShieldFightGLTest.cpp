// The forces fight of tools/simrun with shielded guards, run by the
// application on the real device layer (llvmpipe on the offscreen video
// driver): after every step the first guard is drawn with its shield's
// effects. When a trooper's bolt has struck the shield, the frame with the
// on-hit sphere differs from the same frame without it only inside the circle
// the shield's sphere projects to. Making and drawing the effects changes
// nothing of the fight: every step's checksum is that of the run that draws
// nothing and makes no effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/App/CGameApp.h"
#include "Src/Game/Weapons/Shield.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiViewFrustum.h"
#include "library/shell/CQWinApp.h"
#include "platform/gpu/GpuGLSystem.h"
#include "platform/window/OSEventSource.h"
#include "platform/window/OSSDLEventSource.h"
#include "tests/foundation/TestTempDir.h"
#include "tests/renderer/GLDriverKeeper.h"
#include "tools/simrun/SimForces.h"

namespace
{
constexpr int kSize = 128;
// The camera stands this many sphere radii from the sphere's centre.
constexpr float kDistance = 4.0f;

// The geometry of the tree, leaving out what is culled.
void DrawTree(NiAVObject* pkObject, NiRenderer* pkRenderer)
{
    if (!pkObject || pkObject->GetAppCulled())
        return;
    if (NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject))
        pkGeometry->Render(pkRenderer);
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); ++i)
            DrawTree(pkNode->GetAt(i), pkRenderer);
}

float Float(TFixp x)
{
    return static_cast<float>(FixpToDouble(x));
}
}  // namespace

class ShieldFightGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // The fights start the scene engine only when nobody has: started
        // here, it outlives the application's scene objects.
        m_bStartedScene = !NiMainIsStarted();
        NiMainStartup();
        NiDX9Renderer::UnloadD3D9();
        NiDX9Renderer::SetSystemFactory(&GpuCreateGLSystem);
        CQWinApp::SetEventSourceFactory(&OSCreateSDLEventSource);
        OSEventSource::SetCurrent(nullptr);
        m_Dir.Write("Cfg/Settings.ini", "start_fullscreen = 0\nrect_windowed = 0, 0, 128x128\npostprocess = 0\n");
        const std::string strLine = "-local_dir " + m_Dir.Root() + "/";
        m_pApp = std::make_unique<CGameApp>(strLine.c_str());
        ASSERT_TRUE(m_pApp->Create(nullptr, strLine.c_str()));
        ASSERT_TRUE(m_pApp->Init());
        KeepGLDriverLoaded();
    }
    void TearDown() override
    {
        CShieldController::SetDrawnOverride(-1);
        if (m_pApp)
            m_pApp->Shutdown();
        m_pApp.reset();
        NiDX9Renderer::UnloadD3D9();
        if (m_bStartedScene)
            NiMainShutdown();
    }

    // The node's tree drawn from the point towards the centre: B, G, R, A
    // bytes, rows of kSize pixels.
    std::vector<uint8_t> Draw(NiAVObject* pkRoot, const Point3& kEye, const Point3& kCentre)
    {
        NiDX9Renderer* pkRenderer = m_pApp->GetRenderer();
        Point3 kDir = kCentre - kEye;
        kDir.Unitize();
        const Point3 kUp(0.0f, 0.0f, 1.0f);
        Point3 kRight = kUp.Cross(kDir);
        kRight.Unitize();
        ViewFrustum kFrustum;
        kFrustum.m_fNear = 1.0f;
        kFrustum.m_fFar = 20000.0f;
        pkRenderer->SetBackgroundColorRaw(0xFF000000);
        pkRenderer->BeginFrame();
        pkRenderer->ClearBuffer(nullptr, NiDX9Renderer::CLEAR_ALL);
        pkRenderer->SetCameraData(kEye, kDir, kDir.Cross(kRight), kRight, kFrustum, NiViewport());
        DrawTree(pkRoot, pkRenderer);
        pkRenderer->EndFrame();
        RefPtr<NiPixelData> spShot = pkRenderer->TakeScreenShot(nullptr);
        pkRenderer->DisplayFrame();
        if (!spShot || spShot->GetWidth() != uint32_t(kSize) || spShot->GetBytesPerPixel() != 4)
            return {};
        return std::vector<uint8_t>(spShot->GetPixels(), spShot->GetPixels() + spShot->GetSizeInBytes(0));
    }

    TestTempDir m_Dir{"shield_fight_gl"};
    std::unique_ptr<CGameApp> m_pApp;
    bool m_bStartedScene = false;
};

TEST_F(ShieldFightGLTest, TheOnHitSphereShowsInsideTheShieldsCircleAndDrawingLeavesTheFightAlone)
{
    TForcesOptions kOptions;
    kOptions.m_strOrders = "1 1 attack all 0\n";
    kOptions.m_strDefender = "Guard";
    kOptions.m_bLoadedData = true;
    kOptions.m_iSteps = 240;

    // Without drawing: the guards count as not drawn, so their shields make
    // no on-hit, idle or disappear spheres.
    CShieldController::SetDrawnOverride(0);
    const TForcesResult kPlain = RunForces(kOptions);
    ASSERT_TRUE(kPlain.m_bOk) << kPlain.m_strError;

    // Drawn: every step ends with a frame of the first guard.
    CShieldController::SetDrawnOverride(1);
    int iFrames = 0, iHitStep = 0, iChanged = 0, iOutside = 0;
    float fCircle = 0.0f;
    kOptions.m_fnAfterStep = [&](int iStep, CMap&, const std::vector<Actor*>& vecActors) {
        Actor* pGuard = vecActors.size() > 3 ? vecActors[3] : nullptr;
        NiNode* pkNode = pGuard ? DynamicCast<NiNode>(pGuard->GetNode()) : nullptr;
        std::vector<CShieldController*> vecShields;
        if (pGuard)
            vecShields = ShieldsOf(*pGuard);
        if (!pkNode)
            return;
        // A dead guard's shield is gone.
        CShieldController* pShield = vecShields.empty() ? nullptr : vecShields[0];
        std::vector<NiAVObject*> vecOnHit;
        if (pShield)
            for (const CShieldController::TEffect& kEffect : pShield->GetEffects())
                if (kEffect.m_eKind == CShieldController::EFFECT_ON_HIT && kEffect.m_spNode)
                    vecOnHit.push_back(kEffect.m_spNode);
        pkNode->UpdateProperties();
        pkNode->Update(static_cast<float>(iStep) / 20.0f);
        Vec3 kLogicCentre{};
        TFixp xRadius{};
        Point3 kCentre = pkNode->GetWorldTranslate();
        float fRadius = 100.0f;
        if (!vecOnHit.empty()) {
            pShield->GetSphere(kLogicCentre, xRadius);
            kCentre = Point3(Float(kLogicCentre.x), Float(kLogicCentre.y), Float(kLogicCentre.z));
            fRadius = Float(xRadius);
        }
        const Point3 kEye = kCentre - Point3(kDistance * fRadius, 0.0f, 0.0f);
        const std::vector<uint8_t> kFrame = Draw(pkNode, kEye, kCentre);
        ++iFrames;
        if (vecOnHit.empty() || iHitStep != 0 || kFrame.empty())
            return;
        // The same frame without the on-hit spheres.
        for (NiAVObject* p : vecOnHit)
            p->SetAppCulled(true);
        const std::vector<uint8_t> kWithout = Draw(pkNode, kEye, kCentre);
        for (NiAVObject* p : vecOnHit)
            p->SetAppCulled(false);
        if (kWithout.size() != kFrame.size())
            return;
        iHitStep = iStep;
        // Looking at the centre from d, a sphere of radius r covers a circle
        // of tangent r / sqrt(d^2 - r^2); the frustum spans tangents -0.5 to
        // 0.5 over kSize pixels.
        fCircle = kSize / std::sqrt(kDistance * kDistance - 1.0f);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const size_t k = (size_t(y) * kSize + x) * 4;
                int iMost = 0;
                for (int c = 0; c < 3; ++c)
                    iMost = std::max(iMost, std::abs(int(kFrame[k + c]) - int(kWithout[k + c])));
                if (iMost <= 8)
                    continue;
                ++iChanged;
                const float fFromCentre = std::hypot(x + 0.5f - kSize / 2.0f, y + 0.5f - kSize / 2.0f);
                iOutside += fFromCentre > fCircle + 1.5f ? 1 : 0;
            }
    };
    const TForcesResult kDrawn = RunForces(kOptions);
    ASSERT_TRUE(kDrawn.m_bOk) << kDrawn.m_strError;
    EXPECT_EQ(iFrames, static_cast<int>(kDrawn.m_vecSteps.size()));
    ASSERT_GT(iHitStep, 0) << "no bolt struck the shield in " << kDrawn.m_vecSteps.size() << " steps";
    // Most of the circle: the sphere is drawn whole, at the shield's size.
    const double dCircleArea = 3.14159265358979 * fCircle * fCircle;
    EXPECT_GT(iChanged, dCircleArea / 2) << "the on-hit sphere drew " << iChanged << " pixels at step " << iHitStep;
    EXPECT_EQ(iOutside, 0) << iOutside << " of " << iChanged << " pixels lie outside the circle of radius " << fCircle;

    // Step for step the same fight.
    ASSERT_EQ(kDrawn.m_vecSteps.size(), kPlain.m_vecSteps.size());
    for (size_t i = 0; i < kPlain.m_vecSteps.size(); ++i)
        ASSERT_EQ(kDrawn.m_vecSteps[i], kPlain.m_vecSteps[i]) << "step " << i + 1;
    EXPECT_GT(kPlain.m_vecSteps.size(), static_cast<size_t>(iHitStep));
}

// The shadow camera placed for a view and the projection fitted to it: the
// part of the view volume above the ground must land inside the shadow
// texture once the trapezoid transform has spread it.
#include <gtest/gtest.h>

#include <cmath>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Render/ShadowMap.h"
#include "Src/Common/Render/ShadowPass.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiCamera.h"
#include "tests/Common/Map/MapTestFixture.h"

namespace
{
// x M for a row-major 4 x 4 M, in double precision.
void Transform4(const double ad[4], const float afM[16], double adOut[4])
{
    for (int c = 0; c < 4; c++) {
        adOut[c] = 0.0;
        for (int k = 0; k < 4; k++)
            adOut[c] += ad[k] * double(afM[k * 4 + c]);
    }
}

TEST(ShadowPass, TheVisibleGroundLandsInsideTheShadowTexture)
{
    CMap* pMap = MakeGridMap(64, 64, 16);
    TShadowMap kRecord;
    kRecord.spShadowCamera = new NiCamera;
    ViewFrustum kShadowFrustum = kRecord.spShadowCamera->GetViewFrustum();
    kShadowFrustum.m_fNear = 1000.0f;
    kShadowFrustum.m_fFar = 140000.0f;
    SetCameraFrustum(kShadowFrustum, kRecord.spShadowCamera);
    // A view 3000 above the ground looking down at 45 degrees.
    kRecord.spViewCamera = new NiCamera;
    NiCamera* pkView = kRecord.spViewCamera;
    pkView->SetTranslate(Point3(6000.0f, 2000.0f, 3000.0f));
    pkView->Update(0.0f);
    ASSERT_TRUE(pkView->LookAt(Point3(6000.0f, 5000.0f, 0.0f), Point3::UNIT_Z));
    ViewFrustum kView = pkView->GetViewFrustum();
    kView.m_fLeft = -0.5f, kView.m_fRight = 0.5f, kView.m_fTop = 0.4f, kView.m_fBottom = -0.4f;
    kView.m_fNear = 100.0f, kView.m_fFar = 15000.0f;
    SetCameraFrustum(kView, pkView);
    pkView->Update(0.0f);

    PlaceShadowCamera(kRecord, *pMap, 0.0f);
    // The shadow camera looks at the point where the view ray meets the
    // lowest ground (6500 ahead lies below it), from 10000 back along the sun.
    const Point3 kTarget(6000.0f, 5000.0f, 0.0f);
    const Point3 kBack = kRecord.spShadowCamera->GetWorldTranslate() - kTarget;
    EXPECT_NEAR(std::sqrt(kBack.SqrLength()), 10000.0f, 1.0f);
    EXPECT_NEAR(kRecord.spShadowCamera->GetViewFrustum().m_fRight, 7500.0f, 1e-3f);

    for (const int iShadowType : {0, 1, 2}) {
        TShadowFit kFit;
        ASSERT_TRUE(FitShadowProjection(kRecord, *pMap, iShadowType, kFit)) << iShadowType;
        EXPECT_GE(kFit.uFocusPlanes, 3u);
        EXPECT_LE(kFit.uFocusPlanes, 16u);
        // Ground points the view sees, up to the focus distance.
        int iChecked = 0;
        for (const float fUp : {-0.35f, 0.0f, 0.3f}) {
            for (const float fSide : {-0.45f, 0.0f, 0.45f}) {
                const Point3 kDir = pkView->GetWorldDirection() + pkView->GetWorldRightVector() * fSide +
                                    pkView->GetWorldUpVector() * fUp;
                const Point3 kEye = pkView->GetWorldTranslate();
                const Point3 kGround = kEye + kDir * (kEye.z / -kDir.z);
                const float fDepth = (kGround - kEye).Dot(pkView->GetWorldDirection());
                if (fDepth > 12900.0f)
                    continue;
                iChecked++;
                const double adWorld[4] = {kGround.x, kGround.y, kGround.z, 1.0};
                double adLight[4], adClip[4], adTex[4];
                Transform4(adWorld, kFit.afView, adLight);
                Transform4(adLight, kFit.afProjection, adClip);
                Transform4(adClip, kFit.afTrapezoid, adTex);
                ASSERT_GT(adTex[3], 0.0);
                EXPECT_LE(std::fabs(adTex[0] / adTex[3]), 1.0 + 1e-3) << iShadowType << " " << fUp << " " << fSide;
                EXPECT_LE(std::fabs(adTex[1] / adTex[3]), 1.0 + 1e-3) << iShadowType << " " << fUp << " " << fSide;
            }
        }
        EXPECT_GE(iChecked, 6);
    }
    FreeMap(pMap);
}

TEST(ShadowPass, AViewBelowTheLowestGroundGivesNoFit)
{
    CMap* pMap = MakeGridMap(32, 32, 16);
    TShadowMap kRecord;
    kRecord.spShadowCamera = new NiCamera;
    kRecord.spViewCamera = new NiCamera;
    kRecord.spViewCamera->SetTranslate(Point3(1000.0f, 1000.0f, -5000.0f));
    kRecord.spViewCamera->Update(0.0f);
    ASSERT_TRUE(kRecord.spViewCamera->LookAt(Point3(1000.0f, 1000.0f, -20000.0f), Point3::UNIT_Y));
    kRecord.spViewCamera->Update(0.0f);
    PlaceShadowCamera(kRecord, *pMap, 0.0f);
    TShadowFit kFit;
    EXPECT_FALSE(FitShadowProjection(kRecord, *pMap, 1, kFit));
    FreeMap(pMap);
}
}  // namespace

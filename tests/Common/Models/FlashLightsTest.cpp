// A muzzle flash's light under a map object's model: the object is marked as
// holding a light and the light is filed in the patch it reaches while it
// hangs there, beside the model's own lights.
#include <algorithm>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Models/FlashLights.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Common/World/MapObjectTestFixture.h"

namespace
{
bool FlashLightFiled(BaseMap& kMap, NiLight* pLight)
{
    const CTerrainPatch::TLightList& lights = kMap.GetPatchAt(0, 0)->GetLights();
    return std::find(lights.begin(), lights.end(), pLight) != lights.end();
}

NiLight* FlashOwnLight(NiNode& kRoot)
{
    for (uint32_t i = 0; i < kRoot.GetArrayCount(); ++i)
        if (NiLight* pLight = ::DynamicCast<NiLight>(kRoot.GetAt(i)))
            return pLight;
    return nullptr;
}

// Hangs a point light under the object's model root, as a flash does.
void FlashAttach(NiNode& kRoot, NiPointLight* pLight)
{
    pLight->SetTranslate(Point3(0.0f, 0.0f, 100.0f));
    kRoot.AttachChild(pLight);
    kRoot.Update(0.0f, false);
    IFlashLightHost::Get().LightAttached(kRoot);
}

void FlashDetach(NiNode& kRoot, NiPointLight* pLight)
{
    IFlashLightHost::Get().LightDetaching(kRoot);
    kRoot.DetachChild(pLight);
    IFlashLightHost::Get().LightDetached(kRoot);
}
}  // namespace

TEST_F(MapObjectFixture, AFlashLightIsFiledWhileItHangsUnderTheModel)
{
    // A post holds no light of its own; a lamp does.
    for (const char* pszId : {"post", "lamp"}) {
        SCOPED_TRACE(pszId);
        CMapObject* pObject = Make(pszId, 1000, 1000);
        ASSERT_NE(pObject, nullptr);
        NiNode* pRoot = ::DynamicCast<NiNode>(pObject->GetNode());
        ASSERT_NE(pRoot, nullptr);
        NiLight* pOwn = FlashOwnLight(*pRoot);
        const bool bOwnLight = std::string(pszId) == "lamp";
        ASSERT_EQ(pOwn != nullptr, bOwnLight);
        RefPtr<NiPointLight> spFlash = new NiPointLight;

        FlashAttach(*pRoot, spFlash);
        EXPECT_TRUE(pObject->GetModel()->m_uFlags & TModelData::FLAG_LIGHT);
        EXPECT_TRUE(FlashLightFiled(*m_pMap, spFlash));
        if (pOwn) {
            EXPECT_TRUE(FlashLightFiled(*m_pMap, pOwn));
        }

        FlashDetach(*pRoot, spFlash);
        EXPECT_FALSE(FlashLightFiled(*m_pMap, spFlash));
        if (pOwn) {
            EXPECT_TRUE(FlashLightFiled(*m_pMap, pOwn));
        }
        End(pObject);
    }
}

TEST_F(MapObjectFixture, AFlashLightOnAHiddenObjectIsNotFiled)
{
    CMapObject* pPost = Make("post", 1000, 1000);
    ASSERT_NE(pPost, nullptr);
    pPost->SetVar(CQSID("hidden", true), int_(1));
    NiNode* pRoot = ::DynamicCast<NiNode>(pPost->GetNode());
    ASSERT_NE(pRoot, nullptr);
    RefPtr<NiPointLight> spFlash = new NiPointLight;
    FlashAttach(*pRoot, spFlash);
    EXPECT_TRUE(pPost->GetModel()->m_uFlags & TModelData::FLAG_LIGHT);
    EXPECT_FALSE(FlashLightFiled(*m_pMap, spFlash));
    FlashDetach(*pRoot, spFlash);
    EXPECT_FALSE(FlashLightFiled(*m_pMap, spFlash));
}

/*
 * Checks that a light object writes its settings to the engine light inside its model, and that in
 * editor mode it also hangs a sphere showing the reach. The tests make their objects through the
 * fixture's Light(), which uses the general CMapObject::Create and casts the result. The fixture
 * holds a reference to each such object until TearDown, so the raw pointers stay usable through a
 * test. Values are read back from the engine light and the scene graph, not from the object's
 * variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Models/LightObject.h"
#include "engine/scene/NiFloatExtraData.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPointLight.h"
#include "engine/scene/NiSpotLight.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQScalarVariants.h"
#include "tests/Common/World/PlacedObjectsFixture.h"

namespace
{
class LightFixture : public PlacedObjectsFixture
{
protected:
    void TearDown() override
    {
        // Done() comes before Release(), as the release may drop the last reference. The base
        // TearDown runs last, once the objects have been let go.
        for (CMapObject* pObject : m_Made) {
            pObject->Done();
            pObject->Release();
        }
        m_Made.clear();
        PlacedObjectsFixture::TearDown();
    }
    // With a null pszId an empty id is passed, so the caller has to give the class record and the
    // model instead.
    CLightObject* Light(const char* pszId, const TClassRecord* pRecord = nullptr, const char* pszModel = "")
    {
        CMapObject* pObject = CMapObject::Create(pszId ? CQSID(pszId, true) : CQSID(),
                                                 Vec3{FixpFromInt(1000), FixpFromInt(1000), FixpFromInt(0)}, 0,
                                                 nullptr, pszModel, pRecord, 0);
        CLightObject* pLight = CLightObject::DynamicCast(pObject);
        EXPECT_NE(pLight, nullptr);
        if (pLight) {
            // Pairs with the Release() in TearDown.
            pLight->AddRef();
            m_Made.push_back(pLight);
        }
        return pLight;
    }
    // The tests expect negative reaches, so the 0 for a missing entry can't pass for a real one.
    static float Reach(NiLight* pLight)
    {
        auto* pData = ::DynamicCast<NiFloatExtraData>(pLight->GetExtraData(CQSID("fMaxDist", true)));
        return pData ? pData->GetValue() : 0.0f;
    }
    // The largest distance of a vertex of the range sphere from the origin.
    static float SphereRadius(NiNode* pRange)
    {
        NiTriShape* pSphere = pRange ? ::DynamicCast<NiTriShape>(pRange->GetObjectByName("light_range")) : nullptr;
        if (!pSphere || !pSphere->GetModelData())
            return 0.0f;
        float fRadius = 0.0f;
        const NiGeometryData* pData = pSphere->GetModelData();
        for (uint16_t i = 0; i < pData->GetVertexCount(); ++i)
            fRadius = std::max(fRadius, pData->GetVertices()[i].Length());
        return fRadius;
    }
    std::vector<CMapObject*> m_Made;
};
}  // namespace

TEST_F(LightFixture, APointLightTakesItsVariables)
{
    CLightObject* pLamp = Light("camp_light");
    ASSERT_NE(pLamp, nullptr);
    NiPointLight* pLight = AsPointLight(*pLamp);
    ASSERT_NE(pLight, nullptr);
    EXPECT_EQ(AsSpotLight(*pLamp), nullptr);
    EXPECT_FLOAT_EQ(pLight->GetDimmer(), 0.8f);
    EXPECT_FLOAT_EQ(pLight->GetDiffuseColor().g, 0.8f);
    EXPECT_EQ(pLight->GetAmbientColor().r, 0.0f);
    EXPECT_EQ(pLight->GetSpecularColor().b, 0.0f);
    EXPECT_FLOAT_EQ(pLight->GetConstantAttenuation(), 1.0f);
    EXPECT_FLOAT_EQ(pLight->GetLinearAttenuation(), 0.5f);   // -0.5 in the data
    EXPECT_FLOAT_EQ(pLight->GetQuadraticAttenuation(), 0.25f);
    // The reach is stored negated: -800 here belongs to the same lamp whose editor sphere is built
    // from 800.
    EXPECT_EQ(Reach(pLight), -800.0f);
    ASSERT_NE(pLamp->GetMarker(), nullptr);
    EXPECT_TRUE(pLamp->GetMarker()->GetAppCulled());
    EXPECT_EQ(pLamp->GetRangeNode(), nullptr);
    // Searched by name as well, so a sphere left in the model without being remembered by the
    // object would be noticed.
    EXPECT_EQ(pLamp->GetModel()->GetRoot()->GetObjectByName("light_range"), nullptr);
    // A change applies at once.
    pLamp->SetVar(CQSID("linear_attenuation", true), FLOAT(-2.0f));
    // The sign is dropped again: -2 gives 2, as -0.5 gave 0.5.
    EXPECT_FLOAT_EQ(pLight->GetLinearAttenuation(), 2.0f);
}

TEST_F(LightFixture, ASpotLightTakesItsConeAndTheDefaultReach)
{
    CLightObject* pSearch = Light("search_light");
    ASSERT_NE(pSearch, nullptr);
    NiSpotLight* pSpot = AsSpotLight(*pSearch);
    ASSERT_NE(pSpot, nullptr);
    EXPECT_FLOAT_EQ(pSpot->GetSpotAngle(), 0.6f);
    EXPECT_FLOAT_EQ(pSpot->GetSpotExponent(), 3.0f);
    EXPECT_EQ(Reach(pSpot), -500.0f);
}

TEST_F(LightFixture, AModelWithoutALightGetsNoSettings)
{
    CLightObject* pBare = Light(nullptr, &CPointLightObject::s_ClassRecord, "data/models/test/tower.nif");
    ASSERT_NE(pBare, nullptr);
    EXPECT_EQ(pBare->GetLight(), nullptr);
    // The variable is accepted although there is no light to pass it on to.
    EXPECT_TRUE(pBare->SetVar(CQSID("dimmer", true), FLOAT(0.5f)));
    EXPECT_EQ(pBare->GetRangeNode(), nullptr);
}

// In the editor the reach shows as a wire-frame sphere at 1.05 times the
// distance, made anew on each change.
TEST_F(LightFixture, TheEditorShowsTheReachAndReplacesItOnEachChange)
{
    // Switched on before the objects are made, because the range nodes are expected right after
    // creation.
    m_pMap->SetEditorMode(true);
    CLightObject* pLamp = Light("camp_light");
    CLightObject* pSearch = Light("search_light");
    ASSERT_TRUE(pLamp && pSearch);
    NiNode* pFirst = pLamp->GetRangeNode();
    ASSERT_NE(pFirst, nullptr);
    // 800 x 1.05 = 840 for the lamp, and 500 x 1.05 = 525 for the search light.
    EXPECT_NEAR(SphereRadius(pFirst), 840.0f, 0.01f);
    EXPECT_NEAR(SphereRadius(pSearch->GetRangeNode()), 525.0f, 0.01f);
    EXPECT_TRUE(pFirst->GetAppCulled());   // the marker is hidden too
    // Keeps the first node alive after it is replaced. Otherwise its memory could be reused for
    // the new node, which would upset the pointer comparison, and GetParent() would read a freed
    // object.
    RefPtr<NiNode> spHeld(pFirst);
    pLamp->SetVar(CQSID("dimmer", true), FLOAT(0.5f));
    ASSERT_NE(pLamp->GetRangeNode(), nullptr);
    EXPECT_NE(pLamp->GetRangeNode(), pFirst);
    EXPECT_EQ(pFirst->GetParent(), nullptr);
    EXPECT_EQ(pLamp->GetRangeNode()->GetParent(), pLamp->GetModel()->GetRoot());
    m_pMap->SetEditorMode(false);
}

/*
 * Builds the smallest decal scene the manager's tests can spawn from, and settings that use it.
 * Tests pass a list of names and floats, which goes through the manager's own ParseSetting, so
 * defaults and conversions apply as usual.
 */
#pragma once
// Decal definitions and settings for the decals manager's tests.
#include "Src/Common/Data/DataTables.h"
#include "Src/Game/Presentation/DecalsManager.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/scenegraph/SceneArray.h"

#include <initializer_list>
#include <utility>

// A 200-unit decal definition: one triangle with a texturing property and a
// material of alpha 0.8.
struct DecalsTestDef
{
    DecalsTestDef()
    {
        // The tests' scales follow from this size: a grown_size of 300 gives 300 / 200 = 1.5.
        m_kDef.m_iSize = 200;
        m_kDef.m_kId = CQSID("DecalsTestDef", true);
        Point3* pkVertex = NewSceneArray<Point3>(3);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (int i = 0; i < 3; i++) {
            // The vertices lie on one line, from x 0 to 2, so the triangle has no area; the leaf
            // is there to carry the properties.
            pkVertex[i] = Point3(float(i), 0.0f, 0.0f);
            pusList[i] = static_cast<uint16_t>(i);
        }
        NiTriShape* pLeaf = new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
        auto* pTexturing = new NiTexturingProperty;
        pTexturing->SetBaseMap(new NiTexturingProperty::Map(nullptr, 0, NiTexturingProperty::WRAP_S_WRAP_T,
                                                            NiTexturingProperty::FILTER_BILERP));
        pLeaf->AttachProperty(pTexturing);
        m_spMaterial = new NiMaterialProperty;
        m_spMaterial->SetAlpha(0.8f);
        pLeaf->AttachProperty(m_spMaterial);
        NiNode* pRoot = new NiNode;
        pRoot->AttachChild(pLeaf);
        m_kDef.m_spScene = pRoot;
    }
    TDecalDef m_kDef;
    // Kept so a test can check that this material stays at 0.8 while a spawned decal's own
    // material fades.
    RefPtr<NiMaterialProperty> m_spMaterial;
};

// A setting parsed from the float variables, the definition its one model,
// added to the manager.
inline CDecalsManager::TSetting* AddTestDecalSetting(CDecalsManager& kManager, TDecalDef& kDef, const char* pszId,
                                                     std::initializer_list<std::pair<const char*, float>> vars)
{
    CQVarList* pStore = new CQVarList;
    pStore->AddRef();
    for (const auto& [pszName, fValue] : vars)
        pStore->SetVar(CQSID(pszName, true), FLOAT(fValue));
    // ParseSetting gives null when there is neither id nor name, and the result is used unchecked,
    // so pszId must name the setting.
    CDecalsManager::TSetting* pSetting = kManager.ParseSetting(*pStore, CQSID(pszId, true));
    pStore->Release();
    // The pointer is stored, not a copy, so kDef must outlive the setting.
    pSetting->m_Models.push_back(&kDef);
    kManager.AddSetting(pSetting);
    return pSetting;
}

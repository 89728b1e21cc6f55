/*
 * Gives a shore object its foam model, made in code from two textured squares. Start runs the base
 * start first and then BuildFoam, which assembles the node tree and hands it to the object in one
 * piece. ResetAnimation works on whatever model the object holds at the time.
 */
#include "Src/Common/Models/ShoreWave.h"

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTexturingProperty.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/scenegraph/SceneArray.h"

bool CShoreWave::Start()
{
    if (!CMapObject::Start())
        return false;
    BuildFoam();
    return true;
}

void CShoreWave::ResetAnimation()
{
    TModelData* pModel = GetModel();
    // An object may have no model, or a model without an animator; both leave nothing to reset.
    NiCharacterAnimator* pAnimator = pModel ? pModel->m_spAnimator.Get() : nullptr;
    if (pAnimator && pAnimator->m_iRequestedID != 0 && pAnimator->GetSequence(0))
        pAnimator->m_iRequestedID = 0;
}

NiTriShape* CShoreWave::CreateFoamSquare(NiTexture* pTexture)
{
    Point3* pPositions = NewSceneArray<Point3>(4);
    // The small height keeps the square just above the object's own z = 0 plane.
    pPositions[0] = Point3(-1.0f, 1.0f, 0.01f);
    pPositions[1] = Point3(1.0f, 1.0f, 0.01f);
    pPositions[2] = Point3(1.0f, -1.0f, 0.01f);
    pPositions[3] = Point3(-1.0f, -1.0f, 0.01f);
    uint16_t* pIndices = NewSceneArray<uint16_t>(6);
    const uint16_t aus[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        pIndices[i] = aus[i];
    auto* pShape = new NiTriShape(4, pPositions, nullptr, nullptr, nullptr, 0, 0, 2, pIndices);
    auto* pTexturing = new NiTexturingProperty;
    pTexturing->SetApplyMode(0);
    pTexturing->SetBaseMap(new NiTexturingProperty::Map(pTexture, 0));
    pShape->AttachProperty(pTexturing);
    return pShape;
}

void CShoreWave::BuildFoam()
{
    // The placeholder of an object without a model file (an empty root)
    // counts as no model.
    TModelData* pOld = GetModel();
    // Foam that has been built has two children under its root, so calling this again changes
    // nothing.
    if (pOld && pOld->GetRoot() && pOld->GetRoot()->GetChildCount() > 0)
        return;
    NiNode* pRoot = new NiNode;
    TModelData* pModel = new TModelData(pRoot);
    pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
    BaseMap* pMap = GetMap();
    const struct
    {
        const char* pszName;
        // Without a map both textures are null, yet the two squares are still made.
        NiTexture* pTexture;
    } aFoam[2] = {{"__RisingFoam", pMap ? pMap->GetRisingFoamTexture() : nullptr},
                  {"__RecedingFoam", pMap ? pMap->GetRecedingFoamTexture() : nullptr}};
    for (const auto& kFoam : aFoam)
    {
        NiTriShape* pSquare = CreateFoamSquare(kFoam.pTexture);
        pSquare->SetName(kFoam.pszName);
        pRoot->AttachChild(pSquare);
    }
    // Set last, when both squares hang under the root, so the object does not receive a half-built
    // model.
    SetModelData(pModel);
}

QCLASS_REGISTER(CShoreWave, CMapObject)

/*
 * Keeps a wall segment's half length, two world-space clip planes and terrain-bent model in step
 * with one another. The length comes from the shared model variables, the definition, a save or
 * SetVar, and the planes are derived from it and the root node's world transform. Start, a model
 * change and each position or rotation setter run the base class first, then Reshape, which
 * recomputes the planes before bending the model.
 */
#include "Src/Game/Buildings/Wall.h"

#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiPlane.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID WallKey(const char* pszName)
{
    return CQSID(pszName, true);
}
}  // namespace

void ConformModelToTerrain(CMapObject& kObject, BaseMap& kMap)
{
    TModelData* pModel = kObject.GetModel();
    if (NiAVObject* pRoot = pModel ? pModel->GetRoot() : nullptr)
        kMap.ConformToTerrain(pRoot, FixpDetail::ToFloat(kObject.GetPosition().z));
}

CWall::CWall()
{
    m_kTargetPriority.m_Value.m_iValue = 0;
}

bool CWall::GetVar(CQSID sidName, CQVariant& out)
{
    if (sidName == WallKey("half_length"))
        return out.AssignFrom(fixp(m_xHalfLength));
    return Building::GetVar(sidName, out);
}

bool CWall::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == WallKey("half_length")) {
        fixp kValue;
        kValue.AssignFrom(in);
        m_xHalfLength = kValue.m_xValue;
        // Written to the shared model variables too, so a later wall of this model picks the
        // length up in Init. Only the planes are refreshed; the terrain bend is not redone.
        StoreHalfLengthInModel();
        UpdateClipPlanes();
        return true;
    }
    return Building::SetVar(sidName, in);
}

void CWall::StoreHalfLengthInModel()
{
    if (TModelData* pModel = GetModel(); pModel && pModel->m_spVars)
        pModel->m_spVars->SetVar(WallKey("half_length"), fixp(m_xHalfLength));
}

bool CWall::LoadVars(CQVarObject& kTree)
{
    if (!Building::LoadVars(kTree))
        return false;
    // Only the field is set here; the planes follow when Start runs Reshape.
    kTree.GetFixp(WallKey("half_length"), m_xHalfLength);
    return true;
}

bool CWall::SaveState(CQVarObject& kTree)
{
    if (!Building::SaveVars(kTree))
        return false;
    return kTree.SetVar(WallKey("half_length"), fixp(m_xHalfLength));
}

bool CWall::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction)
{
    if (!Building::Init(pMap, kPos, pszModel, iFaction))
        return false;
    TModelData* pModel = GetModel();
    if (pModel && pModel->m_spVars && pModel->m_spVars->GetFixp(WallKey("half_length"), m_xHalfLength))
        return true;
    // The first wall of a model takes the length its definition gives.
    fixp kLength;
    // Asks CGameObject directly, because CWall::GetVar would answer with this wall's own
    // m_xHalfLength instead of the definition's value.
    if (CGameObject::GetVar(WallKey("half_length"), kLength)) {
        m_xHalfLength = kLength.m_xValue;
        StoreHalfLengthInModel();
    }
    return true;
}

bool CWall::Start()
{
    if (!Building::Start())
        return false;
    Reshape();
    return true;
}

void CWall::Reshape()
{
    // Does nothing without a root node, and the bend below needs a map, so the setters may run
    // before either exists.
    UpdateClipPlanes();
    if (m_pMap)
        ConformModelToTerrain(*this, *m_pMap);
}

bool CWall::OnModelChanged(TModelData* pOldModel, CQObject* pToken)
{
    if (!Building::OnModelChanged(pOldModel, pToken))
        return false;
    Reshape();
    return true;
}

bool CWall::SetPos(const Vec3& p)
{
    const bool bMoved = Building::SetPos(p);
    // Runs whatever the base returned; bMoved is only passed on to the caller.
    Reshape();
    return bMoved;
}

void CWall::SetDirection(const Vec3& kDirection, const Vec3& kUp)
{
    Building::SetDirection(kDirection, kUp);
    Reshape();
}

void CWall::SetAngles(TFixp a, TFixp b, TFixp c)
{
    Building::SetAngles(a, b, c);
    Reshape();
}

void CWall::SetOrientation(const Mat3& m)
{
    Building::SetOrientation(m);
    Reshape();
}

void CWall::UpdateClipPlanes()
{
    NiNode* pRoot = GetRoot();
    if (!pRoot)
        return;
    const float fLength = FixpDetail::ToFloat(m_xHalfLength);
    // Each plane is (normal, offset), and a point is kept while normal·p + offset >= 0. With a
    // half length of 3, x = -3 gives 0 on the first plane and x = 4 gives -1 on the second, so 4
    // is cut off.
    const float afLocal1[4] = {1.0f, 0.0f, 0.0f, fLength};
    const float afLocal2[4] = {-1.0f, 0.0f, 0.0f, fLength};
    // Must come before the rotation and translation are read, or the planes would be built from
    // the transform before the move.
    pRoot->UpdateWorldData();
    PlaneMatrix kInverse;
    PlaneInvertAffine(pRoot->GetWorldRotate(), pRoot->GetWorldTranslate(), kInverse);
    float afWorld[4];
    PlaneTransform(afLocal1, kInverse, afWorld);
    PlaneNormalize(afWorld, m_afClip1);
    PlaneTransform(afLocal2, kInverse, afWorld);
    PlaneNormalize(afWorld, m_afClip2);
    Building::SetVar(WallKey("clip1"), FLOAT4(m_afClip1[0], m_afClip1[1], m_afClip1[2], m_afClip1[3]));
    Building::SetVar(WallKey("clip2"), FLOAT4(m_afClip2[0], m_afClip2[1], m_afClip2[2], m_afClip2[3]));
}

QCLASS_REGISTER(CWall, Building)

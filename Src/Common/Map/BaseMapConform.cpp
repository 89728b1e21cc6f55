// Bending an object's geometry along the terrain.
#include <cmath>
#include <vector>

#include "Src/Common/Map/BaseMap.h"
#include "engine/scene/NiFloatsExtraData.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Drapes a model over the terrain by rewriting the z of its vertices. ConformToTerrain walks the
// scene under the model root, and ConformGeometry gets the map and the base height through the
// walk's user data. The first visit to a geometry tries to give it data of its own and stores the
// z values as extra data; later visits start from those stored values, so repeated calls do not
// pile one terrain height on another.
struct TConformWalk
{
    BaseMap* m_pMap;
    float m_fBase;
};

const CQSID& OrigZName()
{
    static const CQSID s_sid("orig_z", true);
    return s_sid;
}

// The geometry's own copy of its data, so that shared data stays as it is:
// the data of a stream copy of the geometry.
NiGeometryData* OwnData(NiGeometry& kGeometry)
{
    NiGeometryData* pData = kGeometry.GetModelData();
    if (!pData)
        return nullptr;
    NiObject* pCopy = kGeometry.CreateDeepCopy();
    NiGeometry* pCopyGeometry = DynamicCast<NiGeometry>(pCopy);
    NiGeometryData* pCopyData = pCopyGeometry ? pCopyGeometry->GetModelData() : nullptr;
    // Without a usable copy of equal vertex count the geometry keeps its present data, which is
    // then what the caller gets.
    if (pCopyData && pCopyData != pData && pCopyData->GetVertexCount() == pData->GetVertexCount())
        kGeometry.SetModelData(pCopyData);
    // Comes last because pCopyData is reached through the copy.
    if (pCopy)
        pCopy->DecRefCount();
    return kGeometry.GetModelData();
}

int ConformGeometry(NiAVObject* pkObject, const char*, void* pvUserData)
{
    NiGeometry* pGeometry = DynamicCast<NiGeometry>(pkObject);
    if (!pGeometry)
        return 1;
    const TConformWalk& kWalk = *static_cast<const TConformWalk*>(pvUserData);
    NiFloatsExtraData* pOrig = DynamicCast<NiFloatsExtraData>(pGeometry->GetExtraData(OrigZName()));
    NiGeometryData* pData = pGeometry->GetModelData();
    if (!pOrig)
    {
        pData = OwnData(*pGeometry);
        if (!pData)
            return 1;
        const uint32_t n = pData->GetVertexCount();
        std::vector<float> vecZ(n);
        for (uint32_t i = 0; i < n; i++)
            vecZ[i] = pData->GetVertices()[i].z;
        pOrig = new NiFloatsExtraData(n, vecZ.data());
        pGeometry->AddExtraDataNamed(OrigZName(), pOrig);
    }
    if (!pData || !pData->GetVertices())
        return 1;
    const float fScale = pGeometry->GetWorldScale();
    const Matrix3& kRotate = pGeometry->GetWorldRotate();
    const Point3& kTranslate = pGeometry->GetWorldTranslate();
    const uint32_t n = pData->GetVertexCount();
    for (uint32_t i = 0; i < n; i++)
    {
        Point3& kVertex = pData->GetVertices()[i];
        const Point3 kWorld = kRotate * (kVertex * fScale) + kTranslate;
        const float fOrig = i < pOrig->GetSize() ? pOrig->GetArray()[i] : 0.0f;
        // With terrain at 120, a stored z of 5 and a base of 100, the vertex gets 25.
        kVertex.z = kWalk.m_pMap->GetTerrainHeight(kWorld.x, kWorld.y) + fOrig - kWalk.m_fBase;
    }
    pData->SetDirtyFlags(static_cast<uint16_t>(pData->GetDirtyFlags() | 0x0001));
    return 1;
}
} // namespace

void BaseMap::ConformToTerrain(NiAVObject* pkModelRoot, float fObjectZ)
{
    // Truncation goes toward zero: 12.7 becomes 12 and -3.5 becomes -3.
    TConformWalk kWalk{this, std::trunc(fObjectZ)};
    TraverseScene(pkModelRoot, &ConformGeometry, nullptr, &kWalk);
}

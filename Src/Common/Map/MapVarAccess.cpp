/*
 * Moves values between a CQVarObject and the map's own types by name: binary blocks, references to
 * typed objects, object lists and points. The public readers are thin typed fronts over three
 * private helpers, ReadBlock, GetTyped and ReadVector, so a change to one of those reaches all its
 * fronts. A list is a child object with one entry per element; SaveObjectVector names the entries
 * by index and ReadVector walks whatever entries it finds. The rest copies small records, looks up
 * scene properties and keeps a set of ids without duplicates.
 */
#include "Src/Common/Map/MapVarAccess.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiVectorExtraData.h"
#include "engine/scene/NiZBufferProperty.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// If *ppBuffer is null, a block of the needed size is allocated with QAlloc and left there for the
// caller, and uCapacityBytes is not looked at. Otherwise the caller's buffer is filled. On false
// neither the count nor a supplied buffer has been changed.
bool ReadBlock(CQVarObject& kObject, CQSID sidName, void** ppBuffer, int* piCount, size_t uCapacityBytes,
               size_t uUnit)
{
    mem kBlock;
    if (!kObject.GetVar(sidName, kBlock))
        return false;
    const size_t uSize = kBlock.GetSize();
    // A block too large for the caller's buffer is refused whole, not cut short.
    if (*ppBuffer && uSize > uCapacityBytes)
        return false;
    // An empty block is a success with count 0 and allocates nothing, so a null buffer pointer can
    // still be null after true.
    if (uSize > 0)
    {
        if (!*ppBuffer)
            *ppBuffer = QAlloc(uSize);
        if (!*ppBuffer)
            return false;
        std::memcpy(*ppBuffer, kBlock.GetBytes(), uSize);
    }
    // The count is in whole units: a 10-byte block read as floats counts 2, though all 10 bytes
    // are copied.
    if (piCount)
        *piCount = static_cast<int>(uSize / uUnit);
    return true;
}

// rpOut is assigned on every call, so a missing entry or one of another type leaves null there and
// not the old pointer.
template <class T>
bool GetTyped(CQVarObject& kObject, T*& rpOut, CQSID sidName)
{
    CQObject* pObject = kObject.GetObject(sidName);
    rpOut = T::DynamicCast(pObject);
    return rpOut != nullptr;
}

// Found objects are appended to what rvecOut already holds. Entries that are not a T are skipped
// without failing, so true means only that the list exists.
template <class T>
bool ReadVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<T>& rvecOut)
{
    CQVarObjectPtr spList = kObject.GetChild(sidList, false);
    if (!spList)
        return false;
    CQVarIterator* pChain = nullptr;
    spList->CreateIterator(pChain);
    // The iterator is moved on through the same pointer, which becomes null at the end. The step
    // must also run for skipped entries, or the loop would not finish.
    while (pChain)
    {
        T* pHit = nullptr;
        if (GetTyped(*spList, pHit, pChain->GetName()))
            rvecOut.push_back(pHit);
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}
} // namespace

bool ReadBinaryVarBytes(CQVarObject& kObject, CQSID sidName, void** ppBuffer, int* piCount, size_t uCapacityBytes)
{
    return ReadBlock(kObject, sidName, ppBuffer, piCount, uCapacityBytes, 1);
}

bool ReadBinaryVarFloats(CQVarObject& kObject, CQSID sidName, float** ppBuffer, int* piCount, size_t uCapacityBytes)
{
    // A float** does not convert to void**, so the pointer passes through a local. Storing it back
    // afterwards is what hands a newly allocated block to the caller. The capacity stays in bytes:
    // room for 16 floats is 64.
    void* pBuffer = *ppBuffer;
    const bool bRead = ReadBlock(kObject, sidName, &pBuffer, piCount, uCapacityBytes, sizeof(float));
    *ppBuffer = static_cast<float*>(pBuffer);
    return bRead;
}

bool ReadBinaryVarShorts(CQVarObject& kObject, CQSID sidName, uint16_t** ppBuffer, int* piCount,
                         size_t uCapacityBytes)
{
    void* pBuffer = *ppBuffer;
    // The count comes back in 16-bit units, so a 20-byte block gives 10.
    const bool bRead = ReadBlock(kObject, sidName, &pBuffer, piCount, uCapacityBytes, sizeof(uint16_t));
    *ppBuffer = static_cast<uint16_t*>(pBuffer);
    return bRead;
}

// Like the getters after it, this returns false exactly when rpOut ends up null.
bool GetVarFaction(CQVarObject& kObject, CBaseFaction*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarWaterBasin(CQVarObject& kObject, CWaterBasin*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarTerrainPatch(CQVarObject& kObject, CTerrainPatch*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarMapObject(CQVarObject& kObject, CMapObject*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarDecal(CQVarObject& kObject, CDecal*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarBehaviorPath(CQVarObject& kObject, CBehaviorPath*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarMissionArea(CQVarObject& kObject, CMissionArea*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

bool GetVarNamedGroup(CQVarObject& kObject, CNamedGroup*& rpOut, CQSID sidName)
{
    return GetTyped(kObject, rpOut, sidName);
}

// This and the list readers below do not clear the vector first; pass an empty one to get the
// stored list alone.
bool ReadFactionVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CBaseFaction>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadWaterBasinVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CWaterBasin>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadTerrainPatchVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CTerrainPatch>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadDecalList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CDecal>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadBehaviorPathList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CBehaviorPath>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadMissionAreaList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CMissionArea>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool ReadNamedGroupList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CNamedGroup>& rvecOut)
{
    return ReadVector(kObject, sidList, rvecOut);
}

bool SaveObjectVector(CQVarObject& kObject, CQObject* const* ppElements, size_t uCount, CQSID sidList)
{
    // With no elements, or only null ones, kObject is left untouched: no list is made, and one
    // already stored under that name stays.
    if (std::none_of(ppElements, ppElements + uCount, [](CQObject* p) { return p != nullptr; }))
        return true;
    CQVarObjectPtr spList = kObject.GetChild(sidList, true);
    if (!spList)
        return false;
    for (size_t i = 0; i < uCount; i++)
    {
        // Null elements leave gaps in the names: {A, null, B} is stored under 0 and 2. ReadVector
        // closes such gaps, so positions are not kept through a save and a load.
        if (ppElements[i])
            spList->SetObject(CQSID::FromNumber(static_cast<int32_t>(i)), ppElements[i]);
    }
    return true;
}

void SetVarIntPoint(const int* piPoint, CQVarObject& kObject, CQSID sidName)
{
    kObject.SetVar(sidName, lpoint2(piPoint[0], piPoint[1]));
}

void SetVarPoint3(const Point3& kPoint, CQVarObject& kObject, CQSID sidName)
{
    kObject.SetVar(sidName, FLOAT3(kPoint.x, kPoint.y, kPoint.z));
}

// Reads the three floats through GetColor. kOut changes only on success, so a caller can set a
// default beforehand.
bool GetVarPoint3(Point3& kOut, CQVarObject& kObject, CQSID sidName)
{
    float afValues[3];
    if (!kObject.GetColor(sidName, afValues))
        return false;
    kOut = Point3(afValues[0], afValues[1], afValues[2]);
    return true;
}

void CopyTextValue(TTextValue& rkDest, const TTextValue& kSource)
{
    rkDest.m_strText = kSource.m_strText;
    rkDest.m_uValue = kSource.m_uValue;
}

TIdRecord* CopyIdRecord(TIdRecord* pDest, const TIdRecord& kSource)
{
    // A null destination is handed back as null with nothing copied.
    if (!pDest)
        return nullptr;
    pDest->m_sidId = kSource.m_sidId;
    // Source and destination are the same type, so the source's bounds also fit the destination
    // array.
    std::copy(std::begin(kSource.m_auWords), std::end(kSource.m_auWords), pDest->m_auWords);
    return pDest;
}

TIdTextRecord* CopyIdTextRecord(TIdTextRecord* pDest, const TIdTextRecord& kSource)
{
    if (!pDest)
        return nullptr;
    pDest->m_sidId = kSource.m_sidId;
    // The text part goes through CopyTextValue; a field added to TTextValue must be copied there
    // too.
    CopyTextValue(pDest->m_kText, kSource.m_kText);
    std::copy(std::begin(kSource.m_auWords), std::end(kSource.m_auWords), pDest->m_auWords);
    return pDest;
}

NiZBufferProperty* GetZBufferProperty(const NiAVObject* pObject)
{
    if (!pObject)
        return nullptr;
    return DynamicCast<NiZBufferProperty>(pObject->GetPropertyByType(NiProperty::ZBUFFER));
}

NiVectorExtraData* GetVectorExtraData(const NiObjectNET* pObject, CQSID sidName)
{
    if (!pObject)
        return nullptr;
    return DynamicCast<NiVectorExtraData>(pObject->GetExtraData(sidName));
}

// An id the fallback already has is not stored, so Contains can still return false for it after
// Add. A repeated id is dropped, and the others keep the order in which they were added.
void IdSet::Add(CQSID sid)
{
    if (m_pFallback && m_pFallback->HasVar(sid))
        return;
    if (Contains(sid))
        return;
    m_vecIds.push_back(sid);
}

// Looks only at the set's own ids, not at the fallback. The search is linear, and Add pays for it
// on each id the fallback lacks.
bool IdSet::Contains(CQSID sid) const
{
    return std::find(m_vecIds.begin(), m_vecIds.end(), sid) != m_vecIds.end();
}

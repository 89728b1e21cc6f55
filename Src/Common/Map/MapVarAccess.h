#pragma once
// Typed access to the map's variables, used by the map file's reader and
// writer: memory blocks, objects of a wanted class, object lists stored under
// numeric keys, points; the scene look-ups of one property type or extra-data
// class; and the id set of the terrain sound and surface queries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"

class CBaseFaction;
class CBehaviorPath;
class CDecal;
class CMapObject;
class CMissionArea;
class CNamedGroup;
class CQVarObject;
class CTerrainPatch;
class CWaterBasin;
class NiAVObject;
class NiObjectNET;
class NiVectorExtraData;
class NiZBufferProperty;
class Point3;

// The variable's memory block copied into *ppBuffer, its size reported in
// bytes, floats or shorts. A null *ppBuffer gets a block of the engine
// allocator; a given buffer holds uCapacityBytes, and a block that does not
// fit is refused (false, nothing copied).
bool ReadBinaryVarBytes(CQVarObject& kObject, CQSID sidName, void** ppBuffer, int* piCount, size_t uCapacityBytes);
bool ReadBinaryVarFloats(CQVarObject& kObject, CQSID sidName, float** ppBuffer, int* piCount, size_t uCapacityBytes);
bool ReadBinaryVarShorts(CQVarObject& kObject, CQSID sidName, uint16_t** ppBuffer, int* piCount,
                         size_t uCapacityBytes);

// The variable's object when its class chain holds the wanted class; else
// null and false.
bool GetVarFaction(CQVarObject& kObject, CBaseFaction*& rpOut, CQSID sidName);
bool GetVarWaterBasin(CQVarObject& kObject, CWaterBasin*& rpOut, CQSID sidName);
bool GetVarTerrainPatch(CQVarObject& kObject, CTerrainPatch*& rpOut, CQSID sidName);
bool GetVarMapObject(CQVarObject& kObject, CMapObject*& rpOut, CQSID sidName);
bool GetVarDecal(CQVarObject& kObject, CDecal*& rpOut, CQSID sidName);
bool GetVarBehaviorPath(CQVarObject& kObject, CBehaviorPath*& rpOut, CQSID sidName);
bool GetVarMissionArea(CQVarObject& kObject, CMissionArea*& rpOut, CQSID sidName);
bool GetVarNamedGroup(CQVarObject& kObject, CNamedGroup*& rpOut, CQSID sidName);

// Every entry of the list variable (names beginning with '%' skipped) whose
// object has the wanted class, appended in entry order; false when the list
// is missing.
template <class T>
using TMapObjectVector = std::vector<T*, CQSTLAllocator<T*>>;
bool ReadFactionVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CBaseFaction>& rvecOut);
bool ReadWaterBasinVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CWaterBasin>& rvecOut);
bool ReadTerrainPatchVector(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CTerrainPatch>& rvecOut);
bool ReadDecalList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CDecal>& rvecOut);
bool ReadBehaviorPathList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CBehaviorPath>& rvecOut);
bool ReadMissionAreaList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CMissionArea>& rvecOut);
bool ReadNamedGroupList(CQVarObject& kObject, CQSID sidList, TMapObjectVector<CNamedGroup>& rvecOut);

// Every non-null element under the numeric key of its position ("#0", ...);
// nothing to write gives true without a list; false when the list variable
// cannot be made.
bool SaveObjectVector(CQVarObject& kObject, CQObject* const* ppElements, size_t uCount, CQSID sidList);

void SetVarIntPoint(const int* piPoint, CQVarObject& kObject, CQSID sidName);
void SetVarPoint3(const Point3& kPoint, CQVarObject& kObject, CQSID sidName);
// Read as a colour; the point is untouched when the variable is missing.
bool GetVarPoint3(Point3& kOut, CQVarObject& kObject, CQSID sidName);

// A text with a 32-bit value. Copying shares the text's block (it gains a
// reference); a text that is not the string's own stays the owner's.
struct TTextValue
{
    CQString m_strText;
    uint32_t m_uValue = 0;
};
void CopyTextValue(TTextValue& rkDest, const TTextValue& kSource);
// A string id with nine further words.
struct TIdRecord
{
    CQSID m_sidId;
    uint32_t m_auWords[9] = {};
};
// A string id, a text and seven further words.
struct TIdTextRecord
{
    CQSID m_sidId;
    TTextValue m_kText;
    uint32_t m_auWords[7] = {};
};
// Both return the destination; a null destination gives null.
TIdRecord* CopyIdRecord(TIdRecord* pDest, const TIdRecord& kSource);
TIdTextRecord* CopyIdTextRecord(TIdTextRecord* pDest, const TIdTextRecord& kSource);

NiZBufferProperty* GetZBufferProperty(const NiAVObject* pObject);
NiVectorExtraData* GetVectorExtraData(const NiObjectNET* pObject, CQSID sidName);

// A list of string ids and an optional object that already answers for some.
class IdSet : public CQRefObject
{
public:
    explicit IdSet(CQVarObject* pFallback = nullptr) : m_pFallback(pFallback) {}
    ~IdSet() override = default;

    // Nothing when the fallback answers for the id or the list holds it.
    void Add(CQSID sid);
    bool Contains(CQSID sid) const;
    const std::vector<CQSID, CQSTLAllocator<CQSID>>& GetIds() const { return m_vecIds; }

private:
    std::vector<CQSID, CQSTLAllocator<CQSID>> m_vecIds;
    CQVarObject* m_pFallback;
};

#pragma once
// The small tables the database loads beside its definitions: decal
// definitions and the point sets that name groups of scene objects.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQVarList;
class NiAVObject;

// One row of the decal table.
struct TDecalDef : CQHeapObject
{
    TDecalDef() = default;
    TDecalDef(const TDecalDef&) = delete;
    TDecalDef& operator=(const TDecalDef&) = delete;
    ~TDecalDef();

    CQSID m_kId;
    CQString m_sFile;          // "data/terrain/decals/" and the file, lower-cased
    int m_iSize = 0;
    CQVarList* m_spVars = nullptr;   // one reference: "name" and the "vars" pairs
    int m_iLayer = 0;
    bool m_bCopyProperties = false;
    bool m_bKeepProperties = false;
    bool m_bMirror = false;
    bool m_bFlip = false;
    bool m_bSaveable = true;
    bool m_bSelectable = true;
    int m_iCounterA = 0;
    int m_iCounterB = 0;
    int m_iSlot = -1;
    int m_iSlot2 = -1;
    int m_iAlpha = 255;
    // The decal's scene and model come with the decal nodes of the models.
    CQObject* m_spScene = nullptr;
    CQObject* m_pModel = nullptr;
};

// A decal definition from its table cells: the id, the file, the size and
// the "vars" groups. Null without a file.
TDecalDef* CreateDecalDef(const char* pszId, const char* pszFile, int iSize, const char* pszVars);

// Scene objects a point set matched.
using TPointSetMatches = std::vector<NiAVObject*, CQSTLAllocator<NiAVObject*>>;
using TPointSetMatch = bool (*)(NiAVObject* pObject, const char* pszName, CQVarObject& set, TPointSetMatches& out);

// Appends the object when its name begins (without case) with the name of
// one of the set's entries. True.
bool PointSetMatchNode(NiAVObject* pObject, const char* pszName, CQVarObject& set, TPointSetMatches& out);

// The map's point-set registry: at most 31 sets; false when it is full. A
// name registered before only answers whether it was with the same set.
enum : int { POINT_SETS_MAX = 31 };
bool RegisterPointSet(CQSID sidName, CQVarObject* pSet, TPointSetMatch pfnMatch);
int GetPointSetCount();
// The set registered under the name (counted), or null.
CQVarObjectPtr FindPointSet(CQSID sidName);
// The set and its match of that name; false when none is registered.
bool FindPointSetMatch(CQSID sidName, CQVarObjectPtr& spSet, TPointSetMatch& pfnMatch);
void ClearPointSets();

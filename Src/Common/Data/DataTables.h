#pragma once
// The small tables the database loads beside its definitions: decal
// definitions and the point sets that name groups of scene objects.
#include <cstdint>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarObject.h"

class CQVarList;
class NiAVObject;
class NiNode;
class TModelData;

// One row of the decal table.
struct TDecalDef : CQHeapObject
{
    // Out of line: the node pointer's type is incomplete here.
    TDecalDef();
    TDecalDef(const TDecalDef&) = delete;
    TDecalDef& operator=(const TDecalDef&) = delete;
    // DestroyDecalDef.
    ~TDecalDef();

    // The decal's node, built on first use: the ".nif" model's scene root,
    // or a node carrying the image's properties. Null (and nothing built)
    // when a model file yields no model. Sets rspOut and returns the node.
    NiNode* GetScene(RefPtr<NiNode>& rspOut);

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
    RefPtr<NiNode> m_spScene;
    TModelData* m_pModel = nullptr;   // a ".nif" decal's own model instance
};

// True when the file's last four characters are ".nif" (any case).
bool IsModelDecal(const TDecalDef& def);
// A decal material is lit unless it begins with "_Decal_Selection" (any case).
bool IsLitDecalMaterial(const char* pszMaterial);
// The shader of a decal's material: the name, then "_Shadow" when shadows
// are on and the material is lit, then "_Tint" for a tinted build.
CQString DecalShaderName(const char* pszMaterial, bool bShadows, bool bTint);
// Fills a definition from a scene object that carries decal settings as
// extra data: the id "AutoDecal" and a process-wide running number, the
// size from the bound, the flags from the extras; the object (or a node
// holding it) becomes the scene. Returns the definition.
TDecalDef* CreateAutoDecalDef(TDecalDef* pDef, NiAVObject* pObject);
// Drops the scene, gives the model back to the model cache, deletes the
// variables and frees the file text.
void DestroyDecalDef(TDecalDef* pDef);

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

// Map objects: creation under the definition's limits, Init, Start, Done,
// the handle, load and save, and the variables the map object answers.
#include "Src/Common/World/MapObject.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/CMapObjIterator.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapNavMesh.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Navigation/CNavMesh.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObjectHoles.h"
#include "Src/Common/World/MapObjectServices.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiShaderRegistry.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
// Each enumerator is an index into the table in MapObjectKey, so a new key goes before MOK_COUNT
// and its text goes into the same place there.
enum EMapObjectKey : int
{
    MOK_SHADOW,
    MOK_POSITION,
    MOK_SCALE,
    MOK_Z_OFFSET,
    MOK_CAM_FIRST_PERSON,
    MOK_ALPHA,
    MOK_VISIBILITY,
    MOK_HIDDEN,
    MOK_HIDE_IN_FOG,
    MOK_NO_TERRAIN_SNAP,
    MOK_NO_HUFX,
    MOK_NO_HUFX_OCCLUDER,
    MOK_OBJ_NAME,
    MOK_WATER_SNAP,
    MOK_HANDLE,
    MOK_HIGH_OBJ,
    MOK_OFFSET,
    MOK_X,
    MOK_Y,
    MOK_Z,
    MOK_POS,
    MOK_TAKES_FOG,
    MOK_E,
    MOK_REUSE,
    MOK_COUNT
};

const CQSID& MapObjectKey(EMapObjectKey e)
{
    // The texts stand in the order of the enumerators: MOK_SHADOW is 0 and finds "shadow",
    // MOK_REUSE is 23 and finds "reuse". A text missing at the end would still compile and leave a
    // default id behind. The table is built at the first call, so the ids do not depend on the
    // order in which the program's statics are set up.
    static const CQSID s_asid[MOK_COUNT] = {
        CQSID("shadow", true),      CQSID("position", true),        CQSID("scale", true),
        CQSID("z_offset", true),    CQSID("cam_first_person", true), CQSID("alpha", true),
        CQSID("visibility", true),  CQSID("hidden", true),          CQSID("hide_in_fog", true),
        CQSID("no_terrain_snap", true), CQSID("no_hufx", true),     CQSID("no_hufx_occluder", true),
        CQSID("obj_name", true),    CQSID("water_snap", true),      CQSID("handle", true),
        CQSID("high_obj", true),    CQSID("offset", true),          CQSID("x", true),
        CQSID("y", true),           CQSID("z", true),               CQSID("pos", true),
        CQSID("takes_fog", true),   CQSID("E", true),               CQSID("reuse", true)};
    return s_asid[e];
}

// Reinterprets the stored bits instead of converting a number, so nothing is rounded: the bits
// 0x3F800000 come out as 1.0f.
float MapObjectFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

// Reads a value (absent: false) through the world object's variable search,
// past the values the map object answers itself.
template <class TValue, class T>
bool ReadTypedVar(CWorldObject& kObject, EMapObjectKey e, T& out, T TValue::*pMember)
{
    TValue kValue;
    // The qualified call skips the virtual GetVar. Through CMapObject::GetVar a read of "scale"
    // would only return m_xScale, and Start could never find the scale stored in the variables.
    // When the name is absent, the caller's value stays untouched, which the callers use for their
    // defaults.
    if (!kObject.CWorldObject::GetVar(MapObjectKey(e), kValue))
        return false;
    out = kValue.*pMember;
    return true;
}

bool ReadIntVar(CWorldObject& kObject, EMapObjectKey e, int& out)
{
    return ReadTypedVar(kObject, e, out, &int_::m_iValue);
}

bool ReadFloatVar(CWorldObject& kObject, EMapObjectKey e, float& out)
{
    return ReadTypedVar(kObject, e, out, &FLOAT::m_fValue);
}

bool ReadFixpVar(CWorldObject& kObject, EMapObjectKey e, TFixp& out)
{
    return ReadTypedVar(kObject, e, out, &fixp::m_xValue);
}

// The name used in error lines: the definition's id, or the class name for an object that has no
// definition.
CQString DefinitionText(CWorldObject& kObject)
{
    if (CObjectDef* pDef = kObject.GetDefinition())
        return pDef->GetIdText();
    return CQString(kObject.GetClass()->m_pszName);
}

BaseMap* CurrentMapOfHost()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}
}  // namespace

// The scale starts at 1, which Start reads as "no scale chosen yet". The position starts at -1 on
// each axis; if a saved tree brings no coordinates, LoadVars moves x and y to 0 when there is a
// map.
CMapObject::CMapObject() : m_xSpare(FixpFromInt(-1)), m_xScale(FixpFromInt(1)), m_kHighObj(m_pEntries, "high_obj")
{
    m_kPosition = Vec3{FixpFromInt(-1), FixpFromInt(-1), FixpFromInt(-1)};
}

// Done has already deleted and cleared both pointers for an ended object, so these deletes serve
// an object destroyed without it; deleting null does nothing.
CMapObject::~CMapObject()
{
    delete m_pDecals;
    m_pDecals = nullptr;
    delete m_pShape;
    m_pShape = nullptr;
}

// Climbs to the topmost parent and casts that one. An object without a parent is its own root, and
// the answer is null when the top is not a map object, even if some object on the way was one.
CMapObject* CMapObject::GetRootObject(CWorldObject* pObject)
{
    if (!pObject)
        return nullptr;
    CWorldObject* pTop = pObject;
    // A parent chain never loops in a sound scene; the bound keeps a broken
    // one from hanging.
    for (int i = 0; i < 1024; ++i) {
        CWorldObject* pParent = pTop->GetParent();
        if (!pParent)
            break;
        pTop = pParent;
    }
    return CMapObject::DynamicCast(pTop);
}

// ------------------------------------------------------------------ Create

CMapObject* CMapObject::Create(const CQSID& sidId, const Vec3& kPos, int iRace, CQVarObject* pInstanceVars,
                               const char* pszModel, const TClassRecord* pRecord, uint32_t uFlags)
{
    // Works in a fixed order: refuse by the definition's limits, make the object, bind the
    // definition, fill the variables, Init, count, Start. Null is returned for each refusal, so
    // callers must expect it in normal play. With CREATE_NO_START the caller has to call Start
    // itself.
    BaseMap* pMap = CurrentMapOfHost();
    if (!pMap || pMap->IsTearingDown())
        return nullptr;
    CObjectDef* pDef = nullptr;
    // An id must name a known definition and is held to its limits. A null id takes the default
    // definition and skips the limit tests.
    if (!sidId.IsNull()) {
        pDef = g_Data ? g_Data->GetObjectDef(sidId, iRace) : nullptr;
        if (!pDef)
            return nullptr;
        // A negative limit means no limit. With a limit of 3, a counter of 2 passes and a counter
        // of 3 refuses. The counter rises here and in LoadVars, and falls in Done.
        if (pDef->m_iMaxAlive >= 0 && pDef->m_aiCounters[0] >= pDef->m_iMaxAlive)
            return nullptr;
        const float afCentre[3] = {MapObjectFloat(kPos.x), MapObjectFloat(kPos.y), MapObjectFloat(kPos.z)};
        // Holds -1 until the sphere test has run, then 0 or 1, so the two rules below share one
        // test.
        int iVisible = -1;   // not tested yet
        // Mode 2 refuses a place that is out of view. Past this block the value is therefore 1 in
        // that mode, and the on-screen rule does not test again.
        if (pDef->m_iOffscreenMode == 2) {
            iVisible = IMapObjectServices::Get().IsSphereVisible(afCentre, pDef->m_fOffscreenThreshold) ? 1 : 0;
            if (!iVisible)
                return nullptr;
        }
        // A full on-screen limit refuses only an object that would itself be visible; out of view
        // it may still be made. The visibility test is put off until the limit is reached.
        if (pDef->m_iMaxOnscreen >= 0 && pDef->m_aiCounters[1] >= pDef->m_iMaxOnscreen) {
            if (iVisible < 0)
                iVisible = IMapObjectServices::Get().IsSphereVisible(afCentre, pDef->m_fOffscreenThreshold) ? 1 : 0;
            if (iVisible)
                return nullptr;
        }
        // One object with the same definition id within this radius of the position is enough to
        // refuse the new one. Zero or a negative value turns the rule off.
        if (pDef->m_iDiscardArea > 0) {
            const float fRadius = static_cast<float>(pDef->m_iDiscardArea);
            CMap::CObjIterator it(pMap, afCentre, fRadius, &CMapObject::s_ClassRecord, true);
            while (CMapObject* pOther = it.Next())
                if (pOther->GetDefinition() && pOther->GetDefinition()->m_kId == sidId)
                    return nullptr;
        }
    } else {
        pDef = g_Data ? g_Data->GetDefaultDef() : nullptr;
    }
    // A class record given by the caller wins over the definition's class. Without a record or a
    // factory there is nothing to make.
    const TClassRecord* pClass = pRecord ? pRecord : (pDef ? pDef->m_pClass : nullptr);
    if (!pClass || !pClass->m_pfnFactory)
        return nullptr;
    CQObject* pMade = pClass->m_pfnFactory();
    if (!pMade)
        return nullptr;
    CMapObject* pObject = CMapObject::DynamicCast(pMade);
    // The factory's product belongs to this method until it is returned, so one of the wrong class
    // has to be deleted here.
    if (!pObject) {
        delete pMade;
        return nullptr;
    }
    pObject->BindDefinition(pDef);
    // The object's declared entries are filled by name, first from the definition and then from
    // the instance variables. The order matters: a value the instance carries replaces the
    // definition's.
    if (CQVarObject* pDefVars = pObject->GetDefinitionVars())
        for (TVarEntry* pEntry = pObject->GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
            pDefVars->GetVar(pEntry->m_sidName, *pEntry->GetValue());
    if (pInstanceVars) {
        pObject->SetInstanceVars(pInstanceVars);
        for (TVarEntry* pEntry = pObject->GetFirstEntry(); pEntry; pEntry = pEntry->m_pNext)
            pInstanceVars->GetVar(pEntry->m_sidName, *pEntry->GetValue());
    }
    // A null or empty model argument falls back to the object's own model name. It is asked for
    // only now, after the definition and the instance variables are in place.
    CQString strModel = pszModel ? CQString(pszModel) : CQString("");
    if (strModel.IsEmpty())
        strModel = pObject->GetModelName();
    if (!pObject->Init(pMap, kPos, strModel.GetText() ? strModel.GetText() : "", iRace)) {
        DestroyMapObject(pObject);
        return nullptr;
    }
    // Counted only after Init has succeeded. The flag tells Done that this object has one count to
    // give back, so a failed Init cannot push the counter below the true number.
    if (pDef) {
        ++pDef->m_aiCounters[0];
        pObject->m_bAliveCounted = true;
    }
    if (!(uFlags & CREATE_NO_START))
        pObject->Start();
    return pObject;
}

// ------------------------------------------------------------ Init, Start

bool CMapObject::Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int)
{
    // Runs before Start and needs the variables already bound. The model is loaded before the
    // object is attached, and OnModelReady comes last, when map, handle and position are set.
    if (!InitTags())
        return false;
    m_pMap = pMap;
    ReadFixpVar(*this, MOK_Z_OFFSET, m_xZOffset);
    int iValue = 0;
    // When the variable is absent, the state bit keeps the value it had; only a present value sets
    // or clears it. The same holds for the water bit below.
    if (ReadIntVar(*this, MOK_NO_TERRAIN_SNAP, iValue))
        m_uStateWord = iValue ? (m_uStateWord | STATE_NO_TERRAIN_SNAP) : (m_uStateWord & ~uint32_t(STATE_NO_TERRAIN_SNAP));
    if (ReadIntVar(*this, MOK_WATER_SNAP, iValue))
        m_uStateWord = iValue ? (m_uStateWord | STATE_WATER_SNAP) : (m_uStateWord & ~uint32_t(STATE_WATER_SNAP));
    // Zeroed before each read because ReadIntVar leaves the value alone for an absent name.
    // Without this the last value read would leak in; with it, an absent name switches the flag
    // off.
    iValue = 0;
    ReadIntVar(*this, MOK_NO_HUFX, iValue);
    SetNoHufx(iValue != 0);
    iValue = 0;
    ReadIntVar(*this, MOK_NO_HUFX_OCCLUDER, iValue);
    SetNoHufxOccluder(iValue != 0);
    // A model that cannot be loaded ends Init before AttachToMap, so at this point Init has
    // registered no handle.
    if (!SetModelByName(pszModel ? pszModel : "")) {
        LogPrintf("ERR", "Cannot load model: %s\r\n", pszModel ? pszModel : "");
        return false;
    }
    AttachToMap(pMap, kPos);
    if (OnModelReady())
        return true;
    LogPrintf("ERR", "Error during logic initialization : %s\r\n", DefinitionText(*this).GetText());
    return false;
}

namespace
{
// One hook serves all map objects; null means that nobody is told about started objects.
CMapObject::TStartedHook s_pfnStartedHook = nullptr;
}

// The second half of creation, run by Create or by its caller after a successful Init. It reads
// "no_terrain_snap" again, so a value stored between the two calls still takes effect.
bool CMapObject::Start()
{
    int iValue = 0;
    // Only the low byte decides: 1 gives true, while 256 has an empty low byte and gives false.
    // "hide_in_fog" is read the same way.
    if (ReadIntVar(*this, MOK_TAKES_FOG, iValue))
        m_bTakesFog = (iValue & 0xFF) != 0;
    if (ReadIntVar(*this, MOK_HIDE_IN_FOG, iValue))
        m_bHideInFog = (iValue & 0xFF) != 0;
    if (ReadIntVar(*this, MOK_NO_TERRAIN_SNAP, iValue))
        m_uStateWord = iValue ? (m_uStateWord | STATE_NO_TERRAIN_SNAP) : (m_uStateWord & ~uint32_t(STATE_NO_TERRAIN_SNAP));
    // The sense is turned around: "shadow" of 0 sets the bit CHANGE_NO_SHADOW, any other value
    // clears it, and an absent one leaves it.
    if (ReadIntVar(*this, MOK_SHADOW, iValue))
        m_uChangeFlags = iValue == 0 ? (m_uChangeFlags | CHANGE_NO_SHADOW) : (m_uChangeFlags & ~uint32_t(CHANGE_NO_SHADOW));
    float fAlpha = 0.0f;
    // The fade is set only when the variable differs from the current one; otherwise the
    // visibility is refreshed directly, so one of the two happens on each start.
    if (ReadFloatVar(*this, MOK_ALPHA, fAlpha) && fAlpha != m_fFade)
        SetFade(fAlpha);
    else
        RefreshVisibility(false);
    if (NiNode* pRoot = GetRoot()) {
        TFixp xScale{};
        // A scale already in the member wins over the variable: with a member of 2 and a variable
        // of 3 the object stays at 2, with a member of 1 it becomes 3.
        if (m_xScale != 1)
            SetScale(m_xScale);
        else if (ReadFixpVar(*this, MOK_SCALE, xScale))
            SetScale(xScale);
        float afColour[3];
        if (GetColor(MapObjectKey(MOK_E), afColour))
            SetModelEmissive(pRoot, afColour);
        // Only a "reuse" that is present and 0 sets the flag; an absent one leaves the model as it
        // is. The mark is put on the model data, not on this object.
        if (ReadIntVar(*this, MOK_REUSE, iValue) && iValue == 0 && m_pModel)
            m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
        // Scale and colour have been applied above, so the bound captured here belongs to the
        // final size. Moving the scaling below these lines would leave a bound of the old size.
        UpdateRootAtModelTime(true);
        pRoot->CaptureModelBound();
        CommitMove();
    }
    GetMovementController();
    bool bEmpty = false;
    // True together with bEmpty means the object keeps an outline list that has no points yet. The
    // outline must be built before SetPassable, which cuts exactly those points into the
    // navigation mesh.
    if (IMapObjectServices::Get().GetHoles(*this, bEmpty) && bEmpty) {
        IMapObjectServices::Get().ApplyHoles(*this);
        SetPassable(true, true);
    }
    // A hidden object registers no lights here; SetVar for "hidden" registers them when the object
    // is shown.
    if (m_pModel && (m_pModel->m_uFlags & TModelData::FLAG_LIGHT) && !m_bHidden)
        RegisterLights(*this);
    // Both marks are set before the hook runs, so the hook sees a started object.
    m_uStateWord |= STATE_STARTED;
    m_bStarted = true;
    if (s_pfnStartedHook)
        s_pfnStartedHook(*this);
    return true;
}

void CMapObject::SetPassable(bool bBlock, bool bRebuild)
{
    IMapObjectServices::Get().SetPassable(*this, bBlock, bRebuild);
}

// Replaces the hook set before; null turns it off.
void CMapObject::SetStartedHook(TStartedHook pfnHook)
{
    s_pfnStartedHook = pfnHook;
}

// --------------------------------------------------------------------- Done

void CMapObject::Done()
{
    // Takes the object out of each place that refers to it. The order counts: the steps that need
    // the handle, the definition or the variables come before the handle is cleared and the base
    // class ends.
    IMapObjectServices& kServices = IMapObjectServices::Get();
    // Only an object that was counted: one whose Init or Load failed never was.
    if (m_pDefinition && m_bAliveCounted)
        --m_pDefinition->m_aiCounters[0];
    // Cleared so that a second Done does not lower the definition's counter again.
    m_bAliveCounted = false;
    RemoveFromVisualList();
    // False without a map and while the map is being torn down. The steps guarded by it change the
    // map's own lists, terrain or navigation mesh, which a map in teardown no longer needs kept in
    // order.
    const bool bLiveMap = m_pMap && !m_pMap->IsTearingDown();
    // An ended object's containment answers would serve a later object of
    // the same handle.
    if (bLiveMap) {
        m_pMap->GetNamedThings().ForgetObject(ContainmentKey(*this));
        m_pMap->ForgetFileObject(this);
    }
    if (bLiveMap && kServices.IsSelected(*this))
        kServices.RemoveFromSelection(*this);
    if (m_pPatch) {
        // A map being destroyed takes its patches with it.
        if (bLiveMap) {
            RebuildNodeObjects(nullptr);
            RemoveFromPatchList(*this);
            DetachFromPatchNode();
        }
        m_pPatch = nullptr;
    }
    // This runs during teardown too. The bits above OBJECTID_TABLE_SHIFT are the table's index,
    // checked against the number of tables before use.
    if (m_pMap && m_uHandle) {
        // The table the handle was registered in.
        const uint32_t uTable = m_uHandle >> OBJECTID_TABLE_SHIFT;
        CQObjectIDTable* pTable = uTable < BaseMap::OBJECT_ID_TABLES ? m_pMap->GetObjectIdTable(static_cast<int>(uTable)) : nullptr;
        // Only the entry this object holds.
        if (pTable && pTable->Find(m_uHandle) == this)
            pTable->Remove(m_uHandle);
    }
    if (bLiveMap) {
        // A cell x of -1 stands for "nothing revealed". The reveal is taken back with the same
        // radius and cell that the object remembers, and only then are the two reset.
        if (m_kRevealCell.x > -1 && m_iRevealRadius != 0)
            m_pMap->RemoveReveal(m_iRevealRadius, m_kRevealCell);
        m_kRevealCell = TGridCell{-1, -1};
        m_iRevealRadius = 0;
        CQString strName;
        // The entry must match both name and handle, so another object that has taken over the
        // name keeps its entry. This needs the handle and the own variables, which is why it
        // stands before both are gone.
        if (m_uHandle && GetOwnVars() && GetStr(strName, MapObjectKey(MOK_OBJ_NAME)) && !strName.IsEmpty()) {
            auto& vecNames = m_pMap->GetNamedThings().m_vecNamedObjects;
            for (auto it = vecNames.begin(); it != vecNames.end(); ++it)
                if (it->first == strName.GetText() && it->second == static_cast<int32_t>(m_uHandle)) {
                    vecNames.erase(it);
                    break;
                }
        }
        if (m_pModel) {
            int aiRect[4] = {0, 0, 0, 0};
            bool bEmpty = true;
            // Only an outline with points is undone. The rectangle passes from the first call to
            // the second, so the terrain is rebuilt after the model's holes have been cleared.
            if (kServices.GetHoles(*this, bEmpty) && !bEmpty) {
                kServices.ClearModelHoles(*this, aiRect);
                kServices.RebuildTerrainHoles(*m_pMap, aiRect);
            }
            UnregisterLights(*this);
        }
        // The counterpart of the blocking call in Start: the outline's ground becomes passable
        // again, with a rebuild.
        SetPassable(false, true);
    }
    if (m_pDecals) {
        // The decals are taken off the map only while it lives; the array itself belongs to the
        // object and is freed in both cases.
        if (bLiveMap)
            for (TDecalEntry& kEntry : *m_pDecals)
                if (kEntry.m_pDecal)
                    kServices.RemoveDecal(*m_pMap, kEntry.m_pDecal);
        delete m_pDecals;
        m_pDecals = nullptr;
    }
    delete m_pShape;
    m_pShape = nullptr;
    m_uHandle = 0;
    for (RefPtr<NiLight>& spLight : m_aspLights)
        spLight = nullptr;
    // The base class ends last, because the steps above still read the definition and the
    // variables.
    CWorldObject::Done();
}

// ------------------------------------------------------------------ handles

void CMapObject::RegisterHandle(uint32_t uStored, bool bHasStored)
{
    // The object's own table decides the upper bits of the handle, whatever the stored handle
    // carried there. Table 2 and key 5 give (2 << OBJECTID_TABLE_SHIFT) | 5. Without a map or a
    // table the handle stays as it was.
    const uint32_t uTableIndex = GetHandleTable();
    CQObjectIDTable* pTable = m_pMap ? m_pMap->GetObjectIdTable(static_cast<int>(uTableIndex)) : nullptr;
    if (!pTable)
        return;
    // A stored handle without a key names nothing.
    if (bHasStored && (uStored & OBJECTID_KEY_MASK)) {
        if (pTable->AddWithID(uStored, this)) {
            m_uHandle = (uTableIndex << OBJECTID_TABLE_SHIFT) | (uStored & OBJECTID_KEY_MASK);
            return;
        }
        // The stored handle is another object's: this one takes a fresh one.
        const uint32_t uKey = pTable->Add(this);
        // Key 0 means the table gave none. The handle is then 0 as a whole; table bits alone would
        // be non-zero and pass the tests that take a non-zero m_uHandle for a registered object.
        const uint32_t uFresh = uKey ? ((uTableIndex << OBJECTID_TABLE_SHIFT) | uKey) : 0u;
        CQObject* pHolder = pTable->Find(uStored);
        char szHolder[256] = "";
        char szThis[256] = "";
        if (pHolder)
            pHolder->ToString(szHolder, sizeof(szHolder));
        ToString(szThis, sizeof(szThis));
        LogPrintf("ERR", "CMapObject: handle %u of %s is held by %s; given %u\r\n", uStored, szThis, szHolder, uFresh);
        m_uHandle = uFresh;
        return;
    }
    const uint32_t uKey = pTable->Add(this);
    m_uHandle = uKey ? ((uTableIndex << OBJECTID_TABLE_SHIFT) | uKey) : 0u;
}

void CMapObject::AttachToMap(BaseMap* pMap, const Vec3& kPos)
{
    // Swaps the registration in a fixed order: drop the old handle, take a new one, write it to
    // the variables, then set the position. SetPos therefore works on an object that already has
    // its map and handle.
    m_pMap = pMap;
    const uint32_t uOldTable = m_uHandle >> OBJECTID_TABLE_SHIFT;
    if (m_uHandle && pMap && uOldTable < BaseMap::OBJECT_ID_TABLES)
        if (CQObjectIDTable* pTable = pMap->GetObjectIdTable(static_cast<int>(uOldTable)))
            if (pTable->Find(m_uHandle) == this)
                pTable->Remove(m_uHandle);
    m_uHandle = 0;
    int_ kStored;
    CQVarObject* pInstance = GetInstanceVars();
    // The instance variables may ask for a particular handle. It is a wish: RegisterHandle gives a
    // fresh one if the key is taken.
    const bool bHasStored = pInstance && pInstance->GetVar(MapObjectKey(MOK_HANDLE), kStored);
    RegisterHandle(static_cast<uint32_t>(kStored.m_iValue), bHasStored);
    // Keeps the "handle" variable equal to the member, which may differ from the stored wish.
    if (m_pOwnVars)
        m_pOwnVars->SetVar(MapObjectKey(MOK_HANDLE), int_(static_cast<int32_t>(m_uHandle)));
    SetPos(kPos);
}

// The result says only that the variable was found, not that the handle was registered;
// pbRegistered reports that. A handle with key 0 or a null owner is read but not registered, and
// an absent variable leaves ruHandle unchanged.
bool ReadHandleVar(CQVarObject& kTree, const char* pszName, uint32_t& ruHandle, CQObject* pOwner, bool* pbRegistered)
{
    int_ kValue;
    if (pbRegistered)
        *pbRegistered = false;
    if (!kTree.GetVar(CQSID(pszName, true), kValue))
        return false;
    ruHandle = static_cast<uint32_t>(kValue.m_iValue);
    if ((ruHandle & OBJECTID_KEY_MASK) && pOwner) {
        CQObjectIDTable* pTable = CQObjectIDTable::GetTable(ruHandle >> OBJECTID_TABLE_SHIFT);
        const bool bTaken = pTable && pTable->AddWithID(ruHandle, pOwner);
        if (pbRegistered)
            *pbRegistered = bTaken;
    }
    return true;
}

// ------------------------------------------------------------ load and save

bool CMapObject::LoadVars(CQVarObject& kTree)
{
    // Restores the object without Init or Start: values, handle, position and patch first, then
    // the model, and last the steps that make it count. A failure after the handle was taken goes
    // through AbandonLoad.
    if (!CWorldObject::LoadVars(kTree))
        return false;
    m_pMap = CurrentMapOfHost();
    int_ kHigh;
    if (kTree.GetVar(MapObjectKey(MOK_HIGH_OBJ), kHigh))
        m_kHighObj.m_Value.m_iValue = kHigh.m_iValue;
    // The file keeps the height offset under "offset", while the variable of the live object is
    // called "z_offset". SaveVars writes the same key.
    kTree.GetFixp(MapObjectKey(MOK_OFFSET), m_xZOffset);
    kTree.GetFixp(MapObjectKey(MOK_SCALE), m_xScale);
    // Older files keep the position as one "pos" value.
    TFixp axPos[3];
    if (kTree.GetFixed3(MapObjectKey(MOK_POS), axPos))
        m_kPosition = Vec3{axPos[0], axPos[1], axPos[2]};
    // These come after "pos" so that single coordinates win over the combined value; an absent one
    // keeps what "pos" gave.
    kTree.GetFixp(MapObjectKey(MOK_X), m_kPosition.x);
    kTree.GetFixp(MapObjectKey(MOK_Y), m_kPosition.y);
    kTree.GetFixp(MapObjectKey(MOK_Z), m_kPosition.z);
    if (!m_uHandle && m_pMap) {
        uint32_t uStored = 0;
        int_ kStored;
        const bool bHasStored = kTree.GetVar(MapObjectKey(MOK_HANDLE), kStored);
        uStored = static_cast<uint32_t>(kStored.m_iValue);
        if (bHasStored && (uStored & OBJECTID_KEY_MASK)) {
            // The table its own top bits name; a held key gets a fresh handle.
            const uint32_t uIndex = uStored >> OBJECTID_TABLE_SHIFT;
            CQObjectIDTable* pTable = uIndex < BaseMap::OBJECT_ID_TABLES ? m_pMap->GetObjectIdTable(static_cast<int>(uIndex)) : nullptr;
            // First the stored handle is tried unchanged in the table it names. If that fails,
            // RegisterHandle tries the same key in the object's own table and then takes a fresh
            // one, so the table bits may differ after loading.
            if (pTable && pTable->AddWithID(uStored, this))
                m_uHandle = uStored;
            else
                RegisterHandle(uStored, true);
        } else {
            RegisterHandle(0, false);
        }
        if (m_uHandle && m_pOwnVars)
            m_pOwnVars->SetVar(MapObjectKey(MOK_HANDLE), int_(static_cast<int32_t>(m_uHandle)));
    }
    if (m_pMap) {
        const TFixp xWidth = m_pMap->GetWorldWidthExact();
        const TFixp xHeight = m_pMap->GetWorldHeightExact();
        // Brings the position back onto the map: on a map 256 wide, -4 becomes 0 and 300 becomes
        // 255. The patch is looked up with the corrected position, so this has to come first.
        if (m_kPosition.x < 0)
            m_kPosition.x = FixpFromInt(0);
        else if (m_kPosition.x > xWidth)
            m_kPosition.x = xWidth - FixpFromInt(1);
        if (m_kPosition.y < 0)
            m_kPosition.y = FixpFromInt(0);
        else if (m_kPosition.y > xHeight)
            m_kPosition.y = xHeight - FixpFromInt(1);
        m_pPatch = PatchRecordAt(m_kPosition.x, m_kPosition.y);
    }
    int iValue = 0;
    if (ReadIntVar(*this, MOK_NO_TERRAIN_SNAP, iValue))
        m_uStateWord = iValue ? (m_uStateWord | STATE_NO_TERRAIN_SNAP) : (m_uStateWord & ~uint32_t(STATE_NO_TERRAIN_SNAP));
    if (ReadIntVar(*this, MOK_WATER_SNAP, iValue))
        m_uStateWord = iValue ? (m_uStateWord | STATE_WATER_SNAP) : (m_uStateWord & ~uint32_t(STATE_WATER_SNAP));
    iValue = 0;
    ReadIntVar(*this, MOK_NO_HUFX, iValue);
    SetNoHufx(iValue != 0);
    iValue = 0;
    ReadIntVar(*this, MOK_NO_HUFX_OCCLUDER, iValue);
    SetNoHufxOccluder(iValue != 0);
    // The object's own model name goes first; the definition's model is used only when that is
    // empty.
    CQString strModel = GetModelName();
    if (strModel.IsEmpty() && m_pDefinition)
        strModel = m_pDefinition->m_sModel;
    if (!SetModelByName(strModel.GetText() ? strModel.GetText() : "")) {
        LogPrintf("ERR", "Cannot load object %s\r\n", DefinitionText(*this).GetText());
        AbandonLoad();
        return false;
    }
    // The position was written straight into the member, without SetPos, so the model's node has
    // to be moved here.
    if (NiNode* pRoot = GetRoot())
        pRoot->SetTranslate(Point3(MapObjectFloat(m_kPosition.x), MapObjectFloat(m_kPosition.y),
                                   MapObjectFloat(m_kPosition.z)));
    if (!OnModelReady()) {
        LogPrintf("ERR", "Error during logic initialization : %s\r\n", DefinitionText(*this).GetText());
        AbandonLoad();
        return false;
    }
    // The conditions are loaded for the handle just settled, which need not be the one in the
    // file.
    IMapObjectServices::Get().LoadConditions(*this, kTree, m_uHandle);
    // Counted after the last step that can fail, as in Create, so AbandonLoad has no count to take
    // back. The same goes for joining the patch list below.
    if (m_pDefinition) {
        ++m_pDefinition->m_aiCounters[0];
        m_bAliveCounted = true;
    }
    if (m_pPatch)
        AddToPatchList(*this);
    UpdateWaterTint(true);
    UpdateReveal(*this, false);
    return true;
}

// Undoes the registration made by LoadVars, so the table does not go on pointing to an object that
// failed to load. Only an entry that still leads to this object is removed.
void CMapObject::AbandonLoad()
{
    if (m_pMap && m_uHandle) {
        const uint32_t uTable = m_uHandle >> OBJECTID_TABLE_SHIFT;
        CQObjectIDTable* pTable =
            uTable < BaseMap::OBJECT_ID_TABLES ? m_pMap->GetObjectIdTable(static_cast<int>(uTable)) : nullptr;
        if (pTable && pTable->Find(m_uHandle) == this)
            pTable->Remove(m_uHandle);
    }
    m_uHandle = 0;
    DropVarContext();
}

bool CMapObject::SaveVars(CQVarObject& kTree)
{
    if (!CWorldObject::SaveVars(kTree))
        return false;
    // The value is written only when it differs from the definition's, or from 0 if the definition
    // has none. With 1 in the definition, an object holding 1 writes nothing and an object holding
    // 0 writes 0.
    int iDefault = 0;
    if (CQVarObject* pDefVars = GetDefinitionVars())
        pDefVars->GetInt(MapObjectKey(MOK_HIGH_OBJ), iDefault);
    if (m_kHighObj.m_Value.m_iValue != iDefault)
        kTree.SetInt(MapObjectKey(MOK_HIGH_OBJ), m_kHighObj.m_Value.m_iValue);
    kTree.SetFixp(MapObjectKey(MOK_OFFSET), m_xZOffset);
    kTree.SetFixp(MapObjectKey(MOK_SCALE), m_xScale);
    kTree.SetFixp(MapObjectKey(MOK_X), m_kPosition.x);
    kTree.SetFixp(MapObjectKey(MOK_Y), m_kPosition.y);
    kTree.SetFixp(MapObjectKey(MOK_Z), m_kPosition.z);
    kTree.SetInt(MapObjectKey(MOK_HANDLE), static_cast<int32_t>(m_uHandle));
    IMapObjectServices::Get().SaveConditions(*this, kTree, m_uHandle);
    return true;
}

// --------------------------------------------------------------- variables

bool CMapObject::GetVar(CQSID sidName, CQVariant& out)
{
    // Names the object keeps in members are answered from them, then the material variables are
    // asked, and only then the stored ones. AssignFrom gives false when the caller's variant
    // cannot take the value.
    if (sidName == MapObjectKey(MOK_SHADOW))
        return out.AssignFrom(int_((m_uChangeFlags & CHANGE_NO_SHADOW) ? 0 : 1));
    if (sidName == MapObjectKey(MOK_POSITION))
        return out.AssignFrom(fixed3(m_kPosition.x, m_kPosition.y, m_kPosition.z));
    if (sidName == MapObjectKey(MOK_SCALE))
        return out.AssignFrom(fixp(m_xScale));
    if (sidName == MapObjectKey(MOK_Z_OFFSET))
        return out.AssignFrom(fixp(m_xZOffset));
    // Refused at once, without asking the base class, so a stored value of this name is not
    // visible through this method.
    if (sidName == MapObjectKey(MOK_CAM_FIRST_PERSON))
        return false;
    if (sidName == MapObjectKey(MOK_ALPHA))
        return out.AssignFrom(FLOAT(m_fFade));
    // "alpha" above gives the fade that was set, while "visibility" gives the result of GetAlpha.
    if (sidName == MapObjectKey(MOK_VISIBILITY))
        return out.AssignFrom(FLOAT(GetAlpha()));
    if (sidName == MapObjectKey(MOK_NO_HUFX))
        return out.AssignFrom(int_(GetNoHufx() ? 1 : 0));
    if (sidName == MapObjectKey(MOK_NO_HUFX_OCCLUDER))
        return out.AssignFrom(int_(GetNoHufxOccluder() ? 1 : 0));
    // The return value says whether the name is a material variable; bResult then carries the
    // outcome of the read. SetMaterialVar is used the same way in SetVar.
    bool bResult = false;
    if (GetMaterialVar(sidName, out, bResult))
        return bResult;
    return CWorldObject::GetVar(sidName, out);
}

// A typed branch first converts the value into a local and returns false before changing anything
// if that fails. "shadow", "position" and "alpha" live in the object's state alone; the other
// typed names are also handed to the base class, where the Read functions above look for them.
bool CMapObject::SetVar(CQSID sidName, const CQVariant& in)
{
    if (sidName == MapObjectKey(MOK_SHADOW)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        m_uChangeFlags = kValue.m_iValue == 0 ? (m_uChangeFlags | CHANGE_NO_SHADOW)
                                              : (m_uChangeFlags & ~uint32_t(CHANGE_NO_SHADOW));
        return true;
    }
    if (sidName == MapObjectKey(MOK_POSITION)) {
        fixed3 kValue;
        if (!kValue.AssignFrom(in))
            return false;
        return SetPos(Vec3{kValue.m_axValues[0], kValue.m_axValues[1], kValue.m_axValues[2]});
    }
    if (sidName == MapObjectKey(MOK_SCALE) || sidName == MapObjectKey(MOK_Z_OFFSET)) {
        fixp kValue;
        if (!kValue.AssignFrom(in))
            return false;
        if (sidName == MapObjectKey(MOK_SCALE))
            SetScale(kValue.m_xValue);
        else
            SetZOffset(kValue.m_xValue);
        return CWorldObject::SetVar(sidName, in);
    }
    if (sidName == MapObjectKey(MOK_ALPHA)) {
        FLOAT kValue;
        if (!kValue.AssignFrom(in))
            return false;
        SetFade(kValue.m_fValue);
        return true;
    }
    if (sidName == MapObjectKey(MOK_HIDDEN)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        // On a map that keeps the placement, the hidden state and the lights stay as they are, yet
        // the variable is still stored below.
        if (!(m_pMap && m_pMap->GetKeepPlacement())) {
            const bool bHidden = kValue.m_iValue != 0;
            // Lights follow a change only, so setting the same state twice does not register or
            // unregister them twice.
            if (bHidden != m_bHidden) {
                m_bHidden = bHidden;
                if (m_bHidden)
                    UnregisterLights(*this);
                else
                    RegisterLights(*this);
            }
        }
        RefreshVisibility(false);
        if (NiNode* pRoot = GetRoot()) {
            // The node is updated first, since the parent's bound is computed from its children.
            pRoot->UpdateDownward(m_pMap ? m_pMap->GetTime() : 0.0f, false);
            if (NiNode* pParent = pRoot->GetParent())
                pParent->UpdateWorldBound();
        }
        return CWorldObject::SetVar(sidName, in);
    }
    if (sidName == MapObjectKey(MOK_HIDE_IN_FOG)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        m_bHideInFog = kValue.m_iValue != 0;
        return CWorldObject::SetVar(sidName, in);
    }
    if (sidName == MapObjectKey(MOK_NO_TERRAIN_SNAP)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        m_uStateWord = kValue.m_iValue ? (m_uStateWord | STATE_NO_TERRAIN_SNAP)
                                       : (m_uStateWord & ~uint32_t(STATE_NO_TERRAIN_SNAP));
        return CWorldObject::SetVar(sidName, in);
    }
    if (sidName == MapObjectKey(MOK_NO_HUFX) || sidName == MapObjectKey(MOK_NO_HUFX_OCCLUDER)) {
        int_ kValue;
        if (!kValue.AssignFrom(in))
            return false;
        if (sidName == MapObjectKey(MOK_NO_HUFX))
            SetNoHufx(kValue.m_iValue != 0);
        else
            SetNoHufxOccluder(kValue.m_iValue != 0);
        return CWorldObject::SetVar(sidName, in);
    }
    // Without a map there is no list of names to maintain, and the name falls through to the plain
    // store below.
    if (sidName == MapObjectKey(MOK_OBJ_NAME) && m_pMap) {
        RenameInMap(in);
        return true;
    }
    bool bResult = false;
    if (SetMaterialVar(sidName, in, bResult))
        return bResult;
    return CWorldObject::SetVar(sidName, in);
}

// Gives this object the name and keeps the map's list of (name, handle) pairs in step. A name has
// one holder: the earlier one loses it first, then the name is stored, and at the end the list
// gets this object's entry.
void CMapObject::RenameInMap(const CQVariant& in)
{
    const CQString strNew = in.ToValueText();
    auto& vecNames = m_pMap->GetNamedThings().m_vecNamedObjects;
    const std::string strText = strNew.GetText() ? strNew.GetText() : "";
    if (!strText.empty()) {
        for (auto it = vecNames.begin(); it != vecNames.end(); ++it) {
            if (it->first != strText || it->second == static_cast<int32_t>(m_uHandle))
                continue;
            CMapObject* pHolder = CMapObject::DynamicCast(FindObjectByID(static_cast<uint32_t>(it->second)));
            // A live holder on the same map is renamed to an empty text. An entry whose handle
            // leads to no such object is stale and is simply erased.
            if (pHolder && pHolder != this && pHolder->GetMap() == m_pMap) {
                // Renamed away: its entry goes in its own rename below.
                pHolder->SetVar(MapObjectKey(MOK_OBJ_NAME), str(CQString("")));
            } else {
                vecNames.erase(it);
            }
            // Leaving at once is needed: after the erase the iterator is no longer valid.
            break;
        }
    }
    if (!CWorldObject::SetVar(MapObjectKey(MOK_OBJ_NAME), in))
        return;
    // The name is read back from the store, so the list gets the text that was really kept. An
    // empty name gets no entry; for a holder that lost its name the method ends here.
    CQString strStored;
    if (!GetStr(strStored, MapObjectKey(MOK_OBJ_NAME)) || strStored.IsEmpty())
        return;
    const std::string strName = strStored.GetText();
    for (const auto& kEntry : vecNames)
        if (kEntry.first == strName && kEntry.second == static_cast<int32_t>(m_uHandle))
            return;
    // Clears what is left under this name, including the entry of a holder renamed above, so
    // exactly one entry per name remains after the append.
    for (auto it = vecNames.begin(); it != vecNames.end();)
        it = it->first == strName ? vecNames.erase(it) : it + 1;
    vecNames.emplace_back(strName, static_cast<int32_t>(m_uHandle));
}

void CMapObject::SetNoHufx(bool bOn)
{
    m_uRenderFlags = bOn ? (m_uRenderFlags | RENDER_NO_HUFX) : (m_uRenderFlags & ~uint32_t(RENDER_NO_HUFX));
}

void CMapObject::SetNoHufxOccluder(bool bOn)
{
    m_uRenderFlags =
        bOn ? (m_uRenderFlags | RENDER_NO_HUFX_OCCLUDER) : (m_uRenderFlags & ~uint32_t(RENDER_NO_HUFX_OCCLUDER));
}

// The shape is made only when asked for and only if marked dirty. The old one is handed to the
// service and its result takes the place, so it is not deleted here. The object keeps ownership,
// and callers must not delete the result.
CQObject* CMapObject::GetShape()
{
    if (m_bShapeDirty) {
        m_pShape = IMapObjectServices::Get().GetObjectShapeCopy(*this, m_pShape);
        m_bShapeDirty = false;
    }
    return m_pShape;
}

void CMapObject::GetModelTime(float& out)
{
    out = m_pMap ? MapObjectFloat(m_pMap->GetLogicTime()) : 0.0f;
}

// Measures in the plane, without height, from the point to the circle of the object's size. For an
// object at (0, 0) with size 2, the point (3, 4) gives 5 - 2 = 3; the point (1, 0) lies inside and
// gives 0 instead of -1.
float DistanceToObjectEdge(const float* pfPoint, const CMapObject& kObject)
{
    const Vec3& kPos = kObject.GetPosition();
    const float fDx = std::bit_cast<float>(kPos.x.m_uBits) - pfPoint[0];
    const float fDy = std::bit_cast<float>(kPos.y.m_uBits) - pfPoint[1];
    const float fEdge = std::sqrt(fDx * fDx + fDy * fDy) - std::bit_cast<float>(kObject.GetSize().m_uBits);
    return fEdge > 0.0f ? fEdge : 0.0f;
}

// --------------------------------------------------------- the services

namespace
{
// Borrowed, not owned; null selects the defaults in Get.
IMapObjectServices* s_pMapObjectServices = nullptr;
}

// Two answers in one call: the result says whether the object keeps an outline list, rbEmpty
// whether that list lacks points. Start acts on an empty list, Done on a filled one.
bool IMapObjectServices::GetHoles(CMapObject& kObject, bool& rbEmpty)
{
    const std::vector<TNavPoint>* pHoles = kObject.GetHoles();
    rbEmpty = !pHoles || pHoles->empty();
    return pHoles != nullptr;
}

// A map object that keeps an outline list builds it from its model's box
// and cuts it into its map's navigation mesh.
namespace
{
// The way back from MapObjectFloat: the model's float keeps its bits, so no rounding enters the
// outline.
TFixp ExtentOf(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

// The map's side of an outline cut.
class CObjectMapHoles : public IMapHoles
{
public:
    // Keeps only a reference, so the adapter must not outlive the map; SetPassable makes one on
    // the stack for a single cut.
    explicit CObjectMapHoles(BaseMap& kMap) : m_kMap(kMap) {}
    bool IsBeingDestroyed() const override { return m_kMap.IsTearingDown(); }
    CNavMesh* GetNavMesh() override
    {
        IMapNavMesh* pNav = m_kMap.GetNavMesh();
        return pNav ? pNav->GetMesh() : nullptr;
    }
    float GetWorldWidth() const override { return m_kMap.GetWorldWidth(); }
    float GetWorldHeight() const override { return m_kMap.GetWorldHeight(); }
    bool IsNavMeshShown() const override { return m_kMap.GetNavMeshDisplay() != nullptr; }
    void RefreshNavMeshDisplay() override
    {
        // Switched off and on again so that the display is made anew after the mesh has changed.
        m_kMap.ShowNavMeshDebug(false);
        m_kMap.ShowNavMeshDebug(true);
    }
    void GetCellBounds(int& iMinX, int& iMinY, int& iMaxX, int& iMaxY) const override
    {
        iMinX = iMinY = 0;
        iMaxX = m_kMap.GetCellsX();
        iMaxY = m_kMap.GetCellsY();
    }
    // Only the outline is cut here; the model holes go their own way.
    void SetCellHole(int, int, bool) override {}
    void RebuildTerrainRect(const int*) override {}

private:
    BaseMap& m_kMap;
};
}  // namespace

void IMapObjectServices::ApplyHoles(CMapObject& kObject)
{
    std::vector<TNavPoint>* pOutline = kObject.GetHoles();
    const TModelData* pModel = kObject.GetModel();
    // Only an empty outline is built, so a second call leaves an existing one alone.
    if (!pModel || !pOutline || !pOutline->empty())
        return;
    THoleBox kBox;
    kBox.halfExtents = Vec3{ExtentOf(pModel->m_afExtents[0]), ExtentOf(pModel->m_afExtents[1]),
                            ExtentOf(pModel->m_afExtents[2])};
    // Scale, centre and rotation are taken as they are now, so the object must have its final
    // placement before this call. Start therefore applies the scale first.
    kObject.GetScale(kBox.scale);
    kObject.GetCenter(kBox.centre);
    kBox.rotation = kObject.GetRotation();
    ApplyHoleOutline(*pOutline, kBox);
}

void IMapObjectServices::SetPassable(CMapObject& kObject, bool bBlock, bool bRebuild)
{
    BaseMap* pMap = kObject.GetMap();
    std::vector<TNavPoint>* pOutline = kObject.GetHoles();
    if (!pMap || !pOutline)
        return;
    // A null pointer tells SetOutlinePassable that the variable is absent, which a plain 0 could
    // not express.
    int iPassable = 0;
    const bool bHasPassable = kObject.GetInt(CQSID("passable", true), iPassable);
    CObjectMapHoles kHoles(*pMap);
    SetOutlinePassable(kHoles, *pOutline, bBlock, bRebuild, bHasPassable ? &iPassable : nullptr);
}

// Falls back to the built-in services, so callers never have to test for a missing set.
IMapObjectServices& IMapObjectServices::Get()
{
    static IMapObjectServices s_Defaults;
    return s_pMapObjectServices ? *s_pMapObjectServices : s_Defaults;
}

void IMapObjectServices::SetCurrent(IMapObjectServices* pServices)
{
    // The object passed must live as long as it is set; passing null returns to the defaults.
    s_pMapObjectServices = pServices;
}

void IMapObjectServices::RetrieveShader(NiGeometry& kGeometry, const char* pszName, int iImplementation)
{
    NiShaderRegistry::RetrieveShader(&kGeometry, pszName, static_cast<uint32_t>(iImplementation));
}

namespace
{
// A selection that does not keep members counts as none. The calls below then change nothing, and
// IsSelected answers false.
CMapSelection* MapSelectionOf(BaseMap& kMap)
{
    CMapSelection* pSelection = kMap.GetSelection();
    return pSelection && pSelection->KeepsMembers() ? pSelection : nullptr;
}
}  // namespace

bool IMapObjectServices::HasSelection(BaseMap& kMap)
{
    return MapSelectionOf(kMap) != nullptr;
}

void IMapObjectServices::BeginSelectionChange(BaseMap& kMap)
{
    if (CMapSelection* pSelection = MapSelectionOf(kMap))
        pSelection->BeginUpdate();
}

void IMapObjectServices::ClearSelection(BaseMap& kMap)
{
    if (CMapSelection* pSelection = MapSelectionOf(kMap))
        pSelection->Clear();
}

void IMapObjectServices::AddToSelection(CMapObject& kObject, bool bForce)
{
    if (CMapSelection* pSelection = kObject.GetMap() ? MapSelectionOf(*kObject.GetMap()) : nullptr)
        pSelection->Add(&kObject, bForce);
}

void IMapObjectServices::EndSelectionChange(BaseMap& kMap)
{
    if (CMapSelection* pSelection = MapSelectionOf(kMap))
        pSelection->EndUpdate();
}

bool IMapObjectServices::IsSelected(CMapObject& kObject)
{
    CMapSelection* pSelection = kObject.GetMap() ? MapSelectionOf(*kObject.GetMap()) : nullptr;
    return pSelection && pSelection->IsMember(&kObject);
}

void IMapObjectServices::RemoveFromSelection(CMapObject& kObject)
{
    if (CMapSelection* pSelection = kObject.GetMap() ? MapSelectionOf(*kObject.GetMap()) : nullptr)
        pSelection->Remove(&kObject);
}

QCLASS_REGISTER(CMapObject, CWorldObject)

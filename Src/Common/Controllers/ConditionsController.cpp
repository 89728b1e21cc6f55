/*
 * Keeps lists of conditions, one per world object plus the current map's global list under handle
 * 0, and lets other code look up their state by name. An object's list is filled from its
 * "conditions" data on attachment or by Load, then updated each phase 2 with the map's logic time.
 * Get is the common way to a list for loading, saving and lookup. A list holds raw pointers that
 * its controller deletes, so replacing a condition must also raise the map's generation. A static
 * installer publishes the finder through which data expressions read a condition's value.
 */
#include "Src/Common/Controllers/ConditionsController.h"

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ControllerRegistry.h"
#include "Src/Common/Controllers/ObjectConditions.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/MapObjectServices.h"
#include "library/foundation/CQObjectIDTable.h"

namespace ConditionsControllerLocal
{
const CQSID& ConditionsKey()
{
    static const CQSID s_sid("conditions", true);
    return s_sid;
}

// Null when there is no current host, as well as when the host has no map, so callers have to test
// the result.
BaseMap* CurrentMap()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    return pHost ? pHost->GetCurrentMap() : nullptr;
}

// The state of a condition for data expressions and actions.
class CConditionFinder : public IObjectConditions
{
public:
    bool FindObjectCondition(const CQSID& sidCondition, uint32_t uHandle, bool& rbState) override
    {
        // The leading :: selects the free function; without it the name would resolve to this
        // method itself.
        const CCondition* pCondition = ::FindObjectCondition(sidCondition, uHandle);
        if (!pCondition)
            return false;
        // rbState is written only when the condition is found; on false the caller's value stays
        // as it was.
        rbState = pCondition->GetValue();
        return true;
    }
};

CConditionFinder s_Finder;

// Its constructor does the work during static initialisation. The instance stands at the end of
// this same source file, after s_Finder, so the finder is already constructed when its address is
// handed over.
struct TFinderInstaller
{
    TFinderInstaller() { SetObjectConditions(&s_Finder); }
};
} // namespace ConditionsControllerLocal

using namespace ConditionsControllerLocal;

CConditionsController::CConditionsController()
{
    m_uFlags |= CONTROLLER_PHASE2;
}

CConditionsController::~CConditionsController()
{
    // The list owns its conditions, so a pointer obtained from GetConditions or
    // FindObjectCondition dies with the controller.
    for (CCondition* pCondition : m_vecConditions)
        delete pCondition;
    m_vecConditions.clear();
}

void CConditionsController::RaiseGeneration(BaseMap* pMap)
{
    if (pMap)
        pMap->GetNamedThings().RaiseGeneration();
}

// The result points into the controller or the map and is valid only as long as that lives.
// bCreate has no effect for handle 0, nor for a handle that finds no object.
CConditionsController::TConditionList* CConditionsController::Get(uint32_t uHandle, bool bCreate)
{
    if (uHandle == 0)
    {
        BaseMap* pMap = CurrentMap();
        return pMap ? &pMap->GetNamedThings().m_vecConditions : nullptr;
    }
    CMapObject* pObject = CCondition::FindObject(uHandle);
    if (!pObject)
        return nullptr;
    // The downcast is unchecked and relies on the lookup by this class's own record.
    auto* pController = static_cast<CConditionsController*>(pObject->FindController(&s_ClassRecord));
    if (!pController && bCreate)
    {
        pController = new CConditionsController;
        // The temporary reference keeps the new controller alive throughout Attach. After Release
        // only a reference taken by the attachment holds it, and the return below depends on that.
        // Null parameters leave the list empty for the caller to fill.
        pController->AddRef();
        pController->Attach(pObject, nullptr);
        pController->Release();
    }
    return pController ? &pController->m_vecConditions : nullptr;
}

// Returns true only when a controller was made by this call. An object that already has one is
// left alone, so running the rule twice does not read the conditions twice.
bool CConditionsController::CreateByRule(CWorldObject* pObject)
{
    if (!pObject || pObject->FindController(&s_ClassRecord))
        return false;
    CQVarObjectPtr spConditions = pObject->GetSubObject(ConditionsKey(), false);
    if (!spConditions)
        return false;
    auto* pController = new CConditionsController;
    pController->AddRef();
    pController->Attach(pObject, spConditions.Get());
    pController->Release();
    return true;
}

bool CConditionsController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    CController::Attach(pOwner, pParams);
    CMapObject* pObject = CMapObject::DynamicCast(pOwner);
    // An owner that is not a map object gives handle 0, the same value that stands for the map's
    // global conditions elsewhere.
    const uint32_t uHandle = pObject ? pObject->GetHandle() : 0;
    if (!pParams)
        return true;
    CQVarIterator* pChain = nullptr;
    pParams->CreateIterator(pChain);
    while (pChain)
    {
        if (CCondition* pCondition = CCondition::CreateFromEntry(uHandle, *pChain))
        {
            // Conditions straight from the object's data start as unchanged, so a save of changed
            // ones leaves them out until something marks them.
            pCondition->ClearChanged();
            m_vecConditions.push_back(pCondition);
        }
        CQVarIterator::NextVisible(pChain);
    }
    return true;
}

int CConditionsController::UpdatePhase2(float /*fTime*/)
{
    CMapObject* pObject = CMapObject::DynamicCast(m_pOwner);
    BaseMap* pMap = pObject ? pObject->GetMap() : nullptr;
    if (!pMap)
        return RESULT_NONE;
    const TFixp xTime = pMap->GetLogicTime();
    // Indexing and reading the size on each pass keeps the loop valid even if an update appends to
    // the list, which could invalidate iterators.
    for (size_t i = 0; i < m_vecConditions.size(); i++)
        m_vecConditions[i]->Update(xTime);
    return RESULT_NONE;
}

// Having no list or an empty one counts as success and writes nothing. A failed entry makes the
// result false, but the remaining entries are still written.
bool CConditionsController::Save(CQVarObject& kTarget, uint32_t uHandle, bool bOnlyChanged)
{
    TConditionList* pList = Get(uHandle, false);
    if (!pList || pList->empty())
        return true;
    CQVarObjectPtr spList;
    bool bAll = true;
    for (size_t i = 0; i < pList->size(); i++)
    {
        CCondition* pCondition = (*pList)[i];
        if (bOnlyChanged && !pCondition->IsChanged())
            continue;
        // The "conditions" child is made at the first entry to be written, so a list without
        // changes adds no empty child.
        if (!spList)
            spList = kTarget.GetChild(ConditionsKey(), true);
        // The number comes from the list position, not from a count of written entries: if only
        // the third of three conditions has changed, the child holds a single entry named 3.
        CQVarObjectPtr spEntry =
            spList ? spList->GetChild(CQSID::FromNumber(static_cast<int32_t>(i + 1)), true) : CQVarObjectPtr();
        if (!spEntry || !pCondition->Save(*spEntry))
            bAll = false;
    }
    return bAll;
}

bool CConditionsController::Load(CQVarObject& kSource, uint32_t uHandle)
{
    CQVarObjectPtr spList = kSource.GetChild(ConditionsKey(), false);
    if (!spList)
        return true;
    // The list is requested with creation, so an object without a controller gets an empty one to
    // load into.
    TConditionList* pList = Get(uHandle, true);
    if (!pList)
        return false;
    // The map is needed only for raising the generation, and null is allowed because
    // RaiseGeneration tests it.
    BaseMap* pMap = uHandle ? (CCondition::FindObject(uHandle) ? CCondition::FindObject(uHandle)->GetMap() : nullptr) : CurrentMap();
    bool bAll = true;
    CQVarIterator* pChain = nullptr;
    spList->CreateIterator(pChain);
    while (pChain)
    {
        CQVarObjectPtr spEntry = pChain->GetVarObject();
        CCondition* pCondition = spEntry ? CCondition::DynamicCast(CreateObjectByName("condition")) : nullptr;
        if (!pCondition)
            bAll = false;
        else
        {
            pCondition->SetActor(uHandle);
            if (!pCondition->Load(*spEntry))
                bAll = false;
            // The kind decides whether an entry is kept: a condition whose Load failed but which
            // has a kind still enters the list, and only the result turns false. One without a
            // kind is deleted here, as no list owns it yet.
            if (pCondition->GetKind().IsNull())
            {
                delete pCondition;
                bAll = false;
            }
            else
            {
                bool bReplaced = false;
                // Matching goes by name, not by the entry's number. The reference lets the new
                // condition take over the old slot, so later positions do not shift; of two source
                // entries with one name, the later wins.
                for (CCondition*& rpListed : *pList)
                    if (rpListed->GetName() == pCondition->GetName())
                    {
                        delete rpListed;
                        rpListed = pCondition;
                        bReplaced = true;
                        break;
                    }
                // Appending deletes no condition, so only a replacement has to make references
                // resolve again.
                if (!bReplaced)
                    pList->push_back(pCondition);
                else
                    RaiseGeneration(pMap);
            }
        }
        CQVarIterator::NextVisible(pChain);
    }
    return bAll;
}

CCondition* FindObjectCondition(const CQSID& sidName, uint32_t uHandle)
{
    if (sidName.IsNull())
        return nullptr;
    const uint32_t auOwners[2] = {uHandle, 0};
    // The object's own list comes first and hides a global condition of the same name: handle 7
    // searches 7, then 0. Handle 0 starts at index 1, so the global list is not searched twice.
    for (int i = uHandle != 0 ? 0 : 1; i < 2; i++)
        if (CConditionsController::TConditionList* pList = CConditionsController::Get(auOwners[i], false))
            for (CCondition* pCondition : *pList)
                if (pCondition->GetName() == sidName)
                    return pCondition;
    return nullptr;
}

void IMapObjectServices::LoadConditions(CMapObject& /*kObject*/, CQVarObject& kTree, uint32_t uHandle)
{
    CQVarObjectPtr spConditions = kTree.GetChild(ConditionsKey(), false);
    if (spConditions)
        CConditionsController::Load(kTree, uHandle);
}

// Only changed conditions are written, and a failure is not reported to the caller.
void IMapObjectServices::SaveConditions(CMapObject& /*kObject*/, CQVarObject& kTree, uint32_t uHandle)
{
    CConditionsController::Save(kTree, uHandle, true);
}

QCLASS_REGISTER(CConditionsController, CWorldObject::CController)
QCONTROLLER_REGISTER_RULE(CConditionsController, &CConditionsController::CreateByRule)
static ConditionsControllerLocal::TFinderInstaller s_ConditionFinderInstaller;

/*
 * Takes paid unit orders for a building, times them and puts the finished units on the map.
 * StartProduction charges the faction and appends an entry; UpdateLogic, run from UpdatePhase2,
 * starts entries, waits for their end time or an egg, and has ProduceEntry create the unit and
 * send it off. A plain queue works on one entry at a time for its owner, while a shared queue
 * spreads entries over producers near the owner, kept current through the faction's unit listener.
 * Entries are named by serial outside and by index inside, and the repeat cursor must follow when
 * one is erased.
 */
#include "Src/Game/Buildings/UnitsQueue.h"

#include <lua.h>

#include <algorithm>
#include <cstdio>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Collisions/FreePlaceSearch.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/GLNode.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Buildings/Building.h"
#include "Src/Game/Buildings/Construction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "engine/scene/NiNode.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"

namespace
{
const char* const UNITS_QUEUE_RANDOM_TAG = "Src/Game/UnitsQueue";

CQSID QueueKey(const char* pszName)
{
    return CQSID(pszName, true);
}

CMapObject* QueueObjectOf(uint32_t h)
{
    // Handle 0 stands for no object, and a dead object counts as missing too, so callers need one
    // null test for both.
    if (h == 0)
        return nullptr;
    CMapObject* p = CMapObject::DynamicCast(FindObjectByID(h));
    return p && !(p->GetStateBits() & CMapObject::STATE_DEAD) ? p : nullptr;
}

// The world position of the logic node bound to the object's scene node of
// that name; with bCreate the node is made when missing.
bool QueueNodePos(CMapObject& kObject, const char* pszNode, bool bCreate, Vec3& rkOut)
{
    CGameObject* pGame = CGameObject::DynamicCast(&kObject);
    NiNode* pRoot = kObject.GetModel() ? kObject.GetModel()->GetRoot() : nullptr;
    NiAVObject* pScene = pRoot ? pRoot->GetObjectByName(pszNode) : nullptr;
    // On a false return rkOut is left untouched. ProduceEntry depends on that: it fills in a
    // fallback position first and ignores the result for the spawn node.
    if (!pGame || !pScene)
        return false;
    CGLNode* pLogic = nullptr;
    if (bCreate) {
        if (!DynamicCast<NiNode>(pScene))
            return false;
        pLogic = pGame->GetGLNode(pScene);
    } else {
        pLogic = CGLNode::FromSceneNode(pScene);
    }
    if (!pLogic)
        return false;
    rkOut = pLogic->GetWorld().m_Translate;
    return true;
}

Vec3 QueueOnGround(BaseMap& kMap, TFixp x, TFixp y)
{
    return Vec3{x, y, kMap.GetGroundHeightExact(x, y)};
}
}  // namespace

CUnitsQueue::CUnitsQueue()
{
    m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2;
}

CUnitsQueue::~CUnitsQueue()
{
    // Each display was given a reference to this queue when it was created, so it has to go before
    // the queue does. Nothing is refunded here; that happens in SetOwner through CancelAll.
    for (TEntry& kEntry : m_vecEntries)
        if (kEntry.m_pGauge) {
            IWorkSubjects::Get().RemoveProgressDisplay(kEntry.m_pGauge);
            kEntry.m_pGauge = nullptr;
        }
}

CUnitsQueue* CUnitsQueue::Find(Actor& kActor, bool bCreate)
{
    return CUnitsQueue::DynamicCast(kActor.GetController(&CUnitsQueue::s_ClassRecord, bCreate));
}

IProductionQueue* IWorkSubjects::FindProductionQueue(Actor& kActor, bool bCreate)
{
    return CUnitsQueue::Find(kActor, bCreate);
}

// True means that the building has a queue, not that something was cancelled: the result of the
// inner call is dropped. No queue is created just to be asked.
bool IActionServices::CancelProduction(Actor& kBuilding)
{
    CUnitsQueue* pQueue = CUnitsQueue::Find(kBuilding, false);
    if (!pQueue)
        return false;
    pQueue->CancelProduction();
    return true;
}

// ---------------------------------------------------------------- helpers

Actor* CUnitsQueue::GetOwnerActor() const
{
    return Actor::DynamicCast(m_pOwner);
}

CFaction* CUnitsQueue::GetOwnerFaction() const
{
    Actor* pOwner = GetOwnerActor();
    return pOwner ? dynamic_cast<CFaction*>(pOwner->GetFactionObject()) : nullptr;
}

CObjectDef* CUnitsQueue::GetUnitDef(const CQSID& sidUnit) const
{
    Actor* pOwner = GetOwnerActor();
    if (!pOwner || !g_Data || sidUnit.IsNull())
        return nullptr;
    // The lookup uses the owner's present faction, so both the price and the refund of an order
    // depend on who owns the building at that moment.
    return g_Data->GetObjectDef(sidUnit, pOwner->GetFaction());
}

TFixp CUnitsQueue::Now() const
{
    Actor* pOwner = GetOwnerActor();
    return pOwner ? pOwner->Now() : TFixp{};
}

void CUnitsQueue::MarkSelectionChanged()
{
    Actor* pOwner = GetOwnerActor();
    if (!pOwner || !pOwner->IsSelected())
        return;
    if (CGameMap* pMap = dynamic_cast<CGameMap*>(pOwner->GetMap()))
        pMap->MarkSelectionChanged();
}

void CUnitsQueue::NotifyQueueChanged()
{
    Actor* pOwner = GetOwnerActor();
    if (pOwner && pOwner->IsSelected())
        IUIEvents::Send("BLD_UNIT_QUEUE", {});
}

// ---------------------------------------------------------------- owner

bool CUnitsQueue::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    return CController::Attach(pOwner, pParams);
}

void CUnitsQueue::Unsubscribe()
{
    // Both fields are cleared afterwards, which makes a second call do nothing and keeps a stale
    // listener id from being used with another faction.
    if (m_pListenFaction && m_iListenerId != 0)
        m_pListenFaction->RemoveUnitListener(m_iListenerId);
    m_pListenFaction = nullptr;
    m_iListenerId = 0;
}

void CUnitsQueue::SetOwner(CWorldObject* pOwner)
{
    if (pOwner == m_pOwner)
        return;
    if (m_pOwner) {
        // The listener goes first, so that no unit report arrives while the entries are being
        // taken down. m_bShared still has the old owner's mode at this point, and EndEntry needs
        // it to undo what StartEntry did; it is reset further down.
        Unsubscribe();
        // Refunds go to the old owner's faction, so before it is let go.
        CancelAll();
        m_vecProducers.clear();
    }
    m_bShared = false;
    if (!pOwner) {
        // The owner's list may have held the last reference: nothing after.
        CController::SetOwner(nullptr);
        return;
    }
    CController::SetOwner(pOwner);
    Actor* pActor = GetOwnerActor();
    if (!pActor)
        return;
    // Read after the owner is set, because the variable lookup belongs to the attached controller.
    // In the plain mode the list holds just the owner, and UpdateLogic never searches it.
    int iShared = 0;
    GetInt(QueueKey("multiple_production_queue"), iShared);
    m_bShared = iShared != 0;
    if (!m_bShared) {
        m_vecProducers.push_back(pActor->CMapObject::GetHandle());
        return;
    }
    CFaction* pFaction = GetOwnerFaction();
    if (!pFaction)
        return;
    m_pListenFaction = pFaction;
    // From here on the faction reports units that come and go, while the loop below covers those
    // it already has. A unit met both ways is listed once, since AddProducer drops duplicates.
    m_iListenerId = pFaction->AddUnitListener(&CUnitsQueue::OnFactionUnit, this);
    // Copied first: offering a producer never changes the faction's list,
    // but the list is the faction's.
    std::vector<CMapObject*> vecUnits;
    for (CQObject* pObject : pFaction->GetUnits())
        if (CMapObject* pMember = CMapObject::DynamicCast(pObject))
            vecUnits.push_back(pMember);
    for (CMapObject* pMember : vecUnits)
        AddProducer(*pMember);
}

void CUnitsQueue::OnFactionUnit(Actor* pActor, int iRegistered, void* pContext)
{
    CUnitsQueue* pQueue = static_cast<CUnitsQueue*>(pContext);
    if (!pQueue || !pActor)
        return;
    if (iRegistered != 0)
        pQueue->AddProducer(*pActor);
    else
        pQueue->RemoveProducer(*pActor);
}

// Lists the unit ids this candidate can make for the queue right now; an empty list means it is no
// producer. The "producers" table is keyed by definition id, with "self" for the owner.
// FindFreeProducer calls this anew for each search, so a producer that has moved out of range gets
// no new entry, though one already started runs on.
std::vector<CQSID> CUnitsQueue::GetProducibleBy(CMapObject& kCandidate)
{
    std::vector<CQSID> vecUnits;
    Actor* pOwner = GetOwnerActor();
    if (!m_bShared || !pOwner || CastToConstruction(&kCandidate))
        return vecUnits;
    CQVarObjectPtr spProducers = GetChild(QueueKey("producers"), false);
    if (!spProducers)
        return vecUnits;
    CQVarObjectPtr spUnits;
    if (&kCandidate == static_cast<CMapObject*>(pOwner))
        spUnits = spProducers->GetChild(QueueKey("self"), false);
    else if (CObjectDef* pDef = kCandidate.GetDefinition())
        spUnits = spProducers->GetChild(pDef->m_kId, false);
    if (!spUnits)
        return vecUnits;
    TFixp xRadius{};
    GetFixp(QueueKey("produce_radius"), xRadius);
    const Vec3 kFrom = pOwner->GetPosition();
    const Vec3 kTo = kCandidate.GetPosition();
    const TFixp dx = kTo.x - kFrom.x;
    const TFixp dy = kTo.y - kFrom.y;
    const TFixp dz = kTo.z - kFrom.z;
    // Squares are compared, which saves the root, and the edge counts as inside: with a radius of
    // 500 an offset of (300, 400, 0) gives 250000 on both sides and passes. The owner itself is at
    // distance 0 and passes with any radius.
    if (dx * dx + dy * dy + dz * dz > xRadius * xRadius)
        return vecUnits;
    CQVarIterator* pChain = nullptr;
    spUnits->CreateIterator(pChain);
    while (pChain) {
        vecUnits.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
    return vecUnits;
}

void CUnitsQueue::AddProducer(CMapObject& kCandidate)
{
    const uint32_t h = kCandidate.GetHandle();
    // Keeps each handle in the list once. A candidate that can make nothing at this moment is not
    // listed.
    if (std::find(m_vecProducers.begin(), m_vecProducers.end(), h) != m_vecProducers.end())
        return;
    if (!GetProducibleBy(kCandidate).empty())
        m_vecProducers.push_back(h);
}

void CUnitsQueue::RemoveProducer(CMapObject& kProducer)
{
    const uint32_t h = kProducer.GetHandle();
    auto it = std::find(m_vecProducers.begin(), m_vecProducers.end(), h);
    if (it == m_vecProducers.end())
        return;
    m_vecProducers.erase(it);
    // Its entries stay in the queue and lose no money: they go back to waiting, and UpdateLogic
    // looks for another producer from the start of their build time. EndEntry must come before the
    // handle is cleared, as it finds the producer through it.
    for (TEntry& kEntry : m_vecEntries) {
        if (kEntry.m_hProducer != h)
            continue;
        if (kEntry.m_bStarted)
            EndEntry(kEntry);
        kEntry.m_hProducer = 0;
        kEntry.m_xStartTime = kEntry.m_xEndTime = TFixp{};
    }
}

// Returns the first live producer in list order that makes the unit and has no entry. A producer
// is busy as long as an entry carries its handle, so finishing, cancelling or RemoveProducer frees
// it.
CMapObject* CUnitsQueue::FindFreeProducer(const CQSID& sidUnit)
{
    for (uint32_t h : m_vecProducers) {
        CMapObject* pProducer = QueueObjectOf(h);
        if (!pProducer)
            continue;
        const bool bBusy = std::any_of(m_vecEntries.begin(), m_vecEntries.end(),
                                       [h](const TEntry& k) { return k.m_hProducer == h; });
        if (bBusy)
            continue;
        const std::vector<CQSID> vecUnits = GetProducibleBy(*pProducer);
        if (std::find(vecUnits.begin(), vecUnits.end(), sidUnit) != vecUnits.end())
            return pProducer;
    }
    return nullptr;
}

// The same search without the busy test. UpdateLogic uses the difference: if someone could make
// the unit later, the entry waits; if nobody could, it is cancelled and refunded.
bool CUnitsQueue::CanAnyProduce(const CQSID& sidUnit)
{
    for (uint32_t h : m_vecProducers)
        if (CMapObject* pProducer = QueueObjectOf(h)) {
            const std::vector<CQSID> vecUnits = GetProducibleBy(*pProducer);
            if (std::find(vecUnits.begin(), vecUnits.end(), sidUnit) != vecUnits.end())
                return true;
        }
    return false;
}

// ---------------------------------------------------------------- orders

bool CUnitsQueue::StartProduction(bool bCheckOnly, bool bInstant, const CQSID& sidUnit)
{
    Actor* pOwner = GetOwnerActor();
    CFaction* pFaction = GetOwnerFaction();
    CObjectDef* pDef = GetUnitDef(sidUnit);
    // An owner without a faction has nobody to pay: no order.
    if (!pOwner || !pFaction || !pDef)
        return false;
    const CRes& kCost = pDef->m_kCost;
    const CRes& kHeld = pFaction->GetRes();
    // A resource the unit doesn't cost is not compared, so an order free of points passes whatever
    // the faction's points are. With bCheckOnly a refusal is silent, and the message is shown just
    // to the local player's own faction.
    if ((kCost.m_iRes > 0 && kHeld.m_iRes < kCost.m_iRes) ||
        (kCost.m_iPoints > 0 && kHeld.m_iPoints < kCost.m_iPoints)) {
        if (!bCheckOnly && pOwner->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot())
            IActionServices::Get().ShowErrorMessage("strner");
        return false;
    }
    if (bCheckOnly)
        return true;
    // The full price is taken when the order is placed, not when work starts; CancelProduction is
    // the way it comes back. The entry begins without times or producer, which UpdateLogic fills
    // in.
    pFaction->PayCost(kCost);
    TEntry kEntry;
    kEntry.m_sidUnit = sidUnit;
    kEntry.m_iSerial = pOwner->GetMap() ? pOwner->GetMap()->TakeProductionSerial() : 0;
    kEntry.m_bInstant = bInstant;
    m_vecEntries.push_back(kEntry);
    MarkSelectionChanged();
    return true;
}

int CUnitsQueue::IndexOfSerial(int iSerial) const
{
    for (size_t i = 0; i < m_vecEntries.size(); ++i)
        if (m_vecEntries[i].m_iSerial == iSerial)
            return static_cast<int>(i);
    return -1;
}

CUnitsQueue::TEntry* CUnitsQueue::FindEntryBySerial(int iSerial)
{
    // The pointer goes into the vector, so it is good only until an entry is added or erased.
    const int i = IndexOfSerial(iSerial);
    return i < 0 ? nullptr : &m_vecEntries[static_cast<size_t>(i)];
}

int CUnitsQueue::GetEntrySerial(int n) const
{
    // Positions count from 1 here: n = 1 reads index 0, and anything outside the queue gives 0.
    if (n < 1 || static_cast<size_t>(n) > m_vecEntries.size())
        return 0;
    return m_vecEntries[static_cast<size_t>(n - 1)].m_iSerial;
}

CUnitsQueue::TEntry* CUnitsQueue::GetActiveEntry()
{
    // A shared queue can have several started entries; the one nearest the front is taken. Instant
    // entries never show up here, because they are never marked as started.
    for (TEntry& kEntry : m_vecEntries)
        if (kEntry.m_bStarted)
            return &kEntry;
    return nullptr;
}

bool CUnitsQueue::Contains(const CQSID& sidUnit)
{
    return CountOfDef(sidUnit) > 0;
}

int CUnitsQueue::CountOfDef(const CQSID& sidUnit)
{
    return static_cast<int>(std::count_if(m_vecEntries.begin(), m_vecEntries.end(),
                                          [&sidUnit](const TEntry& k) { return k.m_sidUnit == sidUnit; }));
}

// Removes the entry with that serial and refunds it; returns the index it had, or -1 when there is
// none. UpdateLogic also calls this in the middle of its loop, so after a call the entries behind
// the index have moved up by one.
int CUnitsQueue::CancelProduction(int iSerial)
{
    const int iIndex = IndexOfSerial(iSerial);
    if (iIndex < 0)
        return -1;
    // Copied because the refund below needs the id after the entry has been erased.
    const CQSID sidUnit = m_vecEntries[static_cast<size_t>(iIndex)].m_sidUnit;
    TEntry& kEntry = m_vecEntries[static_cast<size_t>(iIndex)];
    if (kEntry.m_bStarted) {
        kEntry.m_xStartTime = kEntry.m_xEndTime = TFixp{};
        EndEntry(kEntry);
        m_vecEntries.erase(m_vecEntries.begin() + iIndex);
        NotifyQueueChanged();
    } else {
        m_vecEntries.erase(m_vecEntries.begin() + iIndex);
        // Keeps the cursor on the same entry: with the cursor at 2, erasing index 0 moves that
        // entry to index 1, and the cursor follows.
        if (iIndex < m_iRepeatCursor)
            --m_iRepeatCursor;
    }
    // Covers a cursor left behind the end: of three entries with the cursor at 2, cancelling the
    // last leaves two, so it returns to 0. An empty queue also ends with 0.
    if (m_iRepeatCursor >= static_cast<int>(m_vecEntries.size()))
        m_iRepeatCursor = 0;
    // The whole cost of the definition is given back, with nothing held back for work already
    // done.
    if (CFaction* pFaction = GetOwnerFaction())
        if (CObjectDef* pDef = GetUnitDef(sidUnit))
            pFaction->RefundCost(pDef->m_kCost);
    MarkSelectionChanged();
    return iIndex;
}

bool CUnitsQueue::CancelProduction()
{
    // Picks the started entry for callers that know no serial; with nothing started, waiting
    // entries are left alone and the result is false.
    TEntry* pActive = GetActiveEntry();
    return pActive && CancelProduction(pActive->m_iSerial) >= 0;
}

void CUnitsQueue::CancelAll()
{
    // From the back: no entry moves before the repeat cursor.
    while (!m_vecEntries.empty())
        CancelProduction(m_vecEntries.back().m_iSerial);
}

// ---------------------------------------------------------------- entries

void CUnitsQueue::StartEntry(TEntry& kEntry)
{
    // Marks the entry first, so that it counts as active even when the display part below returns
    // early. EndEntry is the counterpart and has to be called once for each start, or the
    // producer's reference count drifts.
    kEntry.m_bStarted = true;
    Actor* pOwner = GetOwnerActor();
    if (!pOwner)
        return;
    if (!kEntry.m_pGauge)
        pOwner->PlayAnim(QueueKey("working"), 0, TFixp{}, this);
    const bool bLocal = pOwner->GetFaction() == IGameObjectServices::Get().GetLocalPlayerSlot();
    if (!m_bShared) {
        // The gauge is this machine's display: nothing of the logic reads it.
        if (bLocal && !kEntry.m_pGauge)
            kEntry.m_pGauge = IWorkSubjects::Get().CreateProgressDisplay(*pOwner, "pickitem", *this);
        return;
    }
    CMapObject* pProducer = QueueObjectOf(kEntry.m_hProducer);
    if (!pProducer)
        return;
    // The count is kept on the producer, not in this queue, so starts from several queues add up.
    // iRefs is the value before this start: the model is attached when it goes from 0 to 1 and not
    // again at 1 to 2.
    int iRefs = 0;
    pProducer->GetInt(QueueKey("produce_ref_count"), iRefs);
    pProducer->SetVar(QueueKey("produce_ref_count"), int_(iRefs + 1));
    CQString strPoint;
    CQString strAnim;
    GetStr(strPoint, QueueKey("produce_point"));
    GetStr(strAnim, QueueKey("produce_animation"));
    if (iRefs < 1 && !strPoint.IsEmpty() && !strAnim.IsEmpty())
        if (auto* pAttachments = CAttachmentsController::DynamicCast(pProducer->GetAttachments(true)))
            pAttachments->AttachModel(strPoint.GetText(), strAnim.GetText(), nullptr, nullptr);
}

void CUnitsQueue::EndEntry(TEntry& kEntry)
{
    kEntry.m_bStarted = false;
    if (!m_bShared) {
        if (kEntry.m_pGauge) {
            IWorkSubjects::Get().RemoveProgressDisplay(kEntry.m_pGauge);
            kEntry.m_pGauge = nullptr;
        }
        return;
    }
    CMapObject* pProducer = QueueObjectOf(kEntry.m_hProducer);
    if (!pProducer)
        return;
    pProducer->PlayAnim(QueueKey("idle"), 0, TFixp{}, this);
    // Mirrors StartEntry with the count before this end: at 1 it drops to 0 and the model is
    // removed, at 2 it drops to 1 and the model stays for the remaining user. Node and model names
    // must be the same ones that were attached.
    int iRefs = 0;
    pProducer->GetInt(QueueKey("produce_ref_count"), iRefs);
    pProducer->SetVar(QueueKey("produce_ref_count"), int_(iRefs - 1));
    CQString strPoint;
    CQString strAnim;
    GetStr(strPoint, QueueKey("produce_point"));
    GetStr(strAnim, QueueKey("produce_animation"));
    if (iRefs < 2 && !strPoint.IsEmpty() && !strAnim.IsEmpty())
        if (auto* pAttachments = CAttachmentsController::DynamicCast(pProducer->GetAttachments(true)))
            pAttachments->RemoveByNodeAndModel(strPoint.GetText(), strAnim.GetText());
}

// ---------------------------------------------------------------- the step

int CUnitsQueue::UpdatePhase2(float)
{
    // The frame's float step is ignored; build times are measured on the owner's fixed-point
    // clock.
    return UpdateLogic(Now());
}

// Runs one step over the entries: start what can start, then produce what is due. An entry can be
// started and finished in the same pass, and several can finish in one step.
int CUnitsQueue::UpdateLogic(TFixp xTime)
{
    Actor* pOwner = GetOwnerActor();
    if (!pOwner || (pOwner->GetStateBits() & CMapObject::STATE_SILENT) || m_vecEntries.empty())
        return RESULT_DETACH_TOO;
    size_t i = 0;
    int iCount = 0;
    while (i < m_vecEntries.size()) {
        ++iCount;
        // iCount is the entry's position from 1, so in repeat mode everything before the cursor is
        // passed over. With the cursor at 1, the first entry has count 1 and is skipped, and the
        // second has count 2 and is worked on.
        if (m_bRepeat && iCount <= m_iRepeatCursor) {
            ++i;
            continue;
        }
        if (!m_vecEntries[i].m_bStarted) {
            if (m_bShared) {
                CMapObject* pFree = FindFreeProducer(m_vecEntries[i].m_sidUnit);
                if (!pFree) {
                    if (!CanAnyProduce(m_vecEntries[i].m_sidUnit)) {
                        // Counted again: the next entry takes this one's place.
                        CancelProduction(m_vecEntries[i].m_iSerial);
                        --iCount;
                        continue;
                    }
                    ++i;
                    continue;
                }
                m_vecEntries[i].m_hProducer = pFree->GetHandle();
            }
            CObjectDef* pDef = GetUnitDef(m_vecEntries[i].m_sidUnit);
            if (!pDef)
                return RESULT_DETACH_TOO;
            TEntry& kEntry = m_vecEntries[i];
            kEntry.m_xStartTime = xTime;
            const int iSeconds = pDef->m_kCost.m_iTime;
            // A definition without a build time gets 5 instead: started at 100 it ends at 105,
            // while a time of 20 ends at 120.
            kEntry.m_xEndTime = xTime + (iSeconds != 0 ? FixpFromInt(iSeconds) : FixpFromInt(5));
            // An end time equal to now passes the due test below in this same step. StartEntry is
            // left out, which is why EndEntry is left out for instant entries after production
            // too; one without the other would upset the producer's count.
            if (kEntry.m_bInstant)
                kEntry.m_xEndTime = xTime;
            else
                StartEntry(kEntry);
        }
        TEntry& kEntry = m_vecEntries[i];
        CObjectDef* pDef = GetUnitDef(kEntry.m_sidUnit);
        // A plain queue leaves the handle at 0, and then the owner itself is the producer asked
        // for eggs.
        CMapObject* pProducerObject = kEntry.m_hProducer ? QueueObjectOf(kEntry.m_hProducer) : pOwner;
        Building* pProducer = CastToBuilding(pProducerObject);
        uint32_t hEgg = 0;
        if (pDef && pProducer) {
            const CQVariant* pHatch = pDef->FindVar(QueueKey("hatch_from_eggs"));
            if (pHatch && CQVariant::ToInt(*pHatch) != 0)
                hEgg = pProducer->PickEgg();
        }
        // An egg finishes the entry at once, whatever time is left. Otherwise a shared queue goes
        // on, since other producers may be done, while a plain queue stops here and lets the later
        // entries wait their turn.
        if (kEntry.m_xEndTime > xTime && hEgg == 0) {
            if (m_bShared) {
                ++i;
                continue;
            }
            break;
        }
        ProduceEntry(kEntry, hEgg);
        // Taken again by index, so that nothing relies on a reference held across the creation of
        // the unit.
        TEntry& kDone = m_vecEntries[i];
        if (!kDone.m_bInstant)
            EndEntry(kDone);
        if (m_bRepeat) {
            // The entry stays in the queue and the cursor goes on to the next, wrapping round at
            // the end: with three entries it runs 0, 1, 2, 0. The cleared handle frees the
            // producer, and the cleared times make the entry read as waiting.
            ++m_iRepeatCursor;
            if (m_iRepeatCursor >= static_cast<int>(m_vecEntries.size()))
                m_iRepeatCursor = 0;
            kDone.m_hProducer = 0;
            kDone.m_xStartTime = kDone.m_xEndTime = TFixp{};
            ++i;
        } else {
            // i is not advanced, because the next entry has just moved into this place.
            m_vecEntries.erase(m_vecEntries.begin() + static_cast<long>(i));
        }
    }
    NotifyQueueChanged();
    return RESULT_BUSY;
}

void CUnitsQueue::ProduceEntry(TEntry& kEntry, uint32_t hEgg)
{
    Actor* pOwner = GetOwnerActor();
    BaseMap* pMap = pOwner ? pOwner->GetMap() : nullptr;
    if (!pMap)
        return;
    // Copied at the start, so the rest of the method doesn't touch the entry while objects are
    // made and destroyed.
    const CQSID sidUnit = kEntry.m_sidUnit;
    const uint32_t hProducer = kEntry.m_hProducer;
    const Vec3 kOwnerPos = pOwner->GetPosition();

    // The destination: a point on the bound circle, always drawn (a, s1,
    // s2 in this order), then replaced by the rally object or point.
    TFixp xRadius{};
    pOwner->GetRadius(xRadius);
    const TFixp a = TDamageInfo::RandomRange(pMap, TFixp{}, xRadius, UNITS_QUEUE_RANDOM_TAG, __LINE__);
    const TFixp xSign1 = TDamageInfo::RandomRange(pMap, TFixp{}, g_fixpOne, UNITS_QUEUE_RANDOM_TAG, __LINE__);
    const TFixp xSign2 = TDamageInfo::RandomRange(pMap, TFixp{}, g_fixpOne, UNITS_QUEUE_RANDOM_TAG, __LINE__);
    const TFixp xHalf = FixpFromDouble(0.5);
    const TFixp s1 = xSign1 < xHalf ? FixpFromInt(-1) : g_fixpOne;
    const TFixp s2 = xSign2 < xHalf ? FixpFromInt(-1) : g_fixpOne;
    const TFixp xRest = xRadius * xRadius - a * a;
    // The second leg of a right triangle with the radius as its long side: radius 500 and a = 300
    // give b = 400, and the signs choose one of four quarters. The test keeps a negative rest away
    // from the root.
    const TFixp b = FixpSqrt(xRest > TFixp{} ? xRest : TFixp{});
    Vec3 kFinal{kOwnerPos.x + s1 * a, kOwnerPos.y + s2 * b, kOwnerPos.z};
    int iRallyHandle = 0;
    pOwner->GetInt(QueueKey("rally_point_h"), iRallyHandle);
    // A live rally object wins over a stored rally point; if the object is dead or gone, the point
    // is used, and without a point the circle.
    CMapObject* pRally = QueueObjectOf(static_cast<uint32_t>(iRallyHandle));
    TFixp axRally[3] = {};
    if (pRally) {
        kFinal = QueueOnGround(*pMap, pRally->GetPosition().x, pRally->GetPosition().y);
    } else if (pOwner->GetXPoint3(QueueKey("rally_point"), axRally)) {
        // Spreads arriving units by up to 200 along each axis. The draws are separate statements,
        // since C++ leaves the order of calls within one argument list open.
        const TFixp dx = TDamageInfo::RandomRange(pMap, FixpFromInt(-200), FixpFromInt(200), UNITS_QUEUE_RANDOM_TAG,
                                                  __LINE__);
        const TFixp dy = TDamageInfo::RandomRange(pMap, FixpFromInt(-200), FixpFromInt(200), UNITS_QUEUE_RANDOM_TAG,
                                                  __LINE__);
        kFinal = QueueOnGround(*pMap, axRally[0] + dx, axRally[1] + dy);
    }

    // The spawn point: the owner, its "pt_spawn" (a shared queue asks the
    // producer's own), or the egg.
    Vec3 kSpawn = kOwnerPos;
    if (!m_bShared) {
        QueueNodePos(*pOwner, "pt_spawn", true, kSpawn);
    } else if (CMapObject* pProducer = QueueObjectOf(hProducer)) {
        kSpawn = pProducer->GetPosition();
        QueueNodePos(*pProducer, "pt_spawn", true, kSpawn);
    }
    if (CMapObject* pEgg = QueueObjectOf(hEgg)) {
        // The position is read while the egg still exists, and the building forgets the egg before
        // it is destroyed.
        kSpawn = pEgg->GetPosition();
        if (Building* pParent = CastToBuilding(hProducer ? QueueObjectOf(hProducer) : pOwner))
            pParent->RemoveEgg(hEgg);
        DestroyMapObject(pEgg);
    }

    CObjectDef* pDef = GetUnitDef(sidUnit);
    // These points go back to the faction before Create: a unit of 3 points gets 3 returned here
    // and 3 charged on registration, so it is not counted twice.
    const int iPoints = pDef ? pDef->m_kCost.m_iPoints : 0;
    if (NetLogEnabled())
        LogPrintf("NET", "CUnitsQueue::UpdateLogic (%d), \r\n", iPoints);
    // The unit's registration charges its points again.
    if (CFaction* pFaction = GetOwnerFaction())
        pFaction->AddRes(CFaction::POINTS, iPoints);

    Vec3 kPlace{};
    TFixp xOwnerSize{};
    pOwner->GetRadius(xOwnerSize);
    // If no free place is found the unit appears at the spawn point itself, so a crowded base
    // doesn't stop production.
    if (!FindFreePlace(*pMap, kSpawn, FixpFromInt(100), kPlace, xOwnerSize, FixpFromInt(1000), TFixp{}, 0, nullptr,
                       nullptr))
        kPlace = kSpawn;
    CMapObject* pMade = CMapObject::Create(sidUnit, kPlace, pOwner->GetFaction(), nullptr, "", nullptr, 0);
    Actor* pUnit = Actor::DynamicCast(pMade);
    if (!pUnit)
        return;
    Vec3 kThrough = kOwnerPos;
    Vec3 kExit{};
    // Unlike the spawn node, the exit node is not created when missing; the path then leads
    // through the owner's position.
    if (QueueNodePos(*pOwner, "pt_exit", false, kExit))
        kThrough = QueueOnGround(*pMap, kExit.x, kExit.y);
    CQVarObjectPtr spArgs(new CQVarList);
    CQVarObject::SetXPoint3(kThrough.x, kThrough.y, kThrough.z, *spArgs, QueueKey("ptThrough"));
    CQVarObject::SetXPoint3(kFinal.x, kFinal.y, kFinal.z, *spArgs, QueueKey("ptFinal"));
    // The handle goes along just for a rally object; with a rally point or the circle the program
    // gets the two points alone.
    if (pRally)
        spArgs->SetVar(QueueKey("h"), int_(static_cast<int32_t>(pRally->GetHandle())));
    pUnit->RunProgram(QueueKey("PrgMoveThroughTeleport"), spArgs.Get());
}

// ---------------------------------------------------------------- reading

bool CUnitsQueue::GetVar(CQSID sidName, CQVariant& out)
{
    const bool bCur = sidName == QueueKey("cur_progress");
    if (bCur || sidName == QueueKey("max_progress")) {
        // Without a started entry the gauge reads an empty bar, never 0 / 0.
        const TEntry* pActive = GetActiveEntry();
        if (!pActive)
            return out.AssignFrom(fixp(bCur ? TFixp{} : g_fixpOne));
        // Both values count from the start of the entry: started at 100 and due at 120, at time
        // 105 they read 5 and 20.
        return out.AssignFrom(fixp(bCur ? Now() - pActive->m_xStartTime : pActive->m_xEndTime - pActive->m_xStartTime));
    }
    return CController::GetVar(sidName, out);
}

// Expects a table on top of the Lua stack and leaves it there. Entry i puts its unit id at index
// i, and once it has times, its share as "progress_i".
void CUnitsQueue::PushProgress(lua_State* L)
{
    const TFixp xNow = Now();
    int i = 0;
    for (const TEntry& kEntry : m_vecEntries) {
        ++i;
        lua_pushstring(L, kEntry.m_sidUnit.GetTextPointer());
        lua_rawseti(L, -2, i);
        // Equal times mean that the entry is waiting; skipping it also avoids a division by zero.
        if (kEntry.m_xEndTime == kEntry.m_xStartTime)
            continue;
        // Stops the share at 1 for an overdue entry. With times 100 and 120, time 105 gives 0.25
        // and time 130 gives 1.
        const TFixp xUntil = kEntry.m_xEndTime < xNow ? kEntry.m_xEndTime : xNow;
        const TFixp xShare = (xUntil - kEntry.m_xStartTime) / (kEntry.m_xEndTime - kEntry.m_xStartTime);
        char szKey[32];
        std::snprintf(szKey, sizeof(szKey), "progress_%d", i);
        lua_pushnumber(L, static_cast<double>(FixpDetail::ToFloat(xShare)));
        lua_setfield(L, -2, szKey);
    }
}

QCLASS_REGISTER(CUnitsQueue, CWorldObject::CController)

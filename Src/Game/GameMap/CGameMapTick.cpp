// The simulation tick: the target time paced by the real clock, the gate
// before every logic step, the step's passes in their fixed order and the
// per-frame visual pass.
#include <bit>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/IMapIdObject.h"
#include "Src/Common/Map/IMapWorld.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/MapEvents.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"
#include "Src/Game/GameMap/TickCast.h"
#include "Src/Game/GameMap/TickParts.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/collision/CQBroadphaseCollider.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQLog.h"
#include "library/script/CQPrgVM.h"

namespace
{
const char* const kpszTickFile = "CGameMapTick.cpp";

// The value's 32 bits are a float's bit pattern, so both conversions copy bits and round nothing.
float TickFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

TFixp TickFixp(float f)
{
    return FixpFromBits(std::bit_cast<uint32_t>(f));
}

ITickedEffect* AsEffect(IMapIdObject* pObject)
{
    return TickCast<ITickedEffect>(pObject);
}

// The bounding sphere of the patch's scene node, as its grid position set
// it; a patch that has none yet is taken as its square over its height
// range.
bool IsPatchVisible(const CTerrainPatch& kPatch, const NiNode* pkNode, int x, int y, float fSize)
{
    if (pkNode && !pkNode->GetWorldBound().IsEmpty())
    {
        const SphereBound& kBound = pkNode->GetWorldBound();
        const float afCentre[3] = {kBound.m_kCenter.x, kBound.m_kCenter.y, kBound.m_kCenter.z};
        return IGameMapHost::Get().IsSphereVisible(afCentre, kBound.m_fRadius);
    }
    const bool bHeights = kPatch.m_fMinHeight <= kPatch.m_fMaxHeight;
    const float fLow = bHeights ? kPatch.m_fMinHeight : 0.0f;
    const float fHigh = bHeights ? kPatch.m_fMaxHeight : 0.0f;
    const float afCentre[3] = {(x + 0.5f) * fSize, (y + 0.5f) * fSize, 0.5f * (fLow + fHigh)};
    // The sphere reaches the corners of the patch's box. With fSize 32, x 2, y 1 and heights 0 to
    // 10, the centre is (80, 48, 5) and the radius is sqrt(16 * 16 * 2 + 5 * 5), about 23.2.
    const float fHalf = 0.5f * fSize;
    const float fHalfZ = 0.5f * (fHigh - fLow);
    return IGameMapHost::Get().IsSphereVisible(afCentre, __builtin_sqrtf(fHalf * fHalf * 2.0f + fHalfZ * fHalfZ));
}
}

ITickedObject* ITickedObject::From(CQObject* pObject)
{
    return TickCast<ITickedObject>(pObject);
}

// Moves the target time that UpdateObjects steps towards. While the map is held the target stands
// still but the real time is still noted, so the wait is not made up in one jump.
void CGameMap::AdvanceTime()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    const float fNow = pHost ? pHost->GetTime() : 0.0f;
    if (!m_bHeld)
    {
        float fDelta = fNow - m_fLastRealTime;
        // One frame counts for at most 0.1. After a gap of 0.25 at speed 2 the target moves by
        // 0.2, not 0.5, which limits the steps a slow frame asks for.
        if (fDelta > 0.1f)
            fDelta = 0.1f;
        // Hardware floats: this only paces the steps on this machine.
        m_xTargetTime = TickFixp(TickFloat(m_xTargetTime) + TickFloat(m_xSpeed) * fDelta);
    }
    m_fLastRealTime = fNow;
}

// Runs the logic steps that fit up to the target time, each after the queue's gate lets it
// through, then the display work. A closed gate ends only the steps; the display work still runs.
void CGameMap::UpdateObjects()
{
    IMapHost* pMapHost = IMapHost::GetCurrent();
    if (!m_pQueue || (pMapHost && pMapHost->IsPaused()))
        return;
    IGameMapHost& kHost = IGameMapHost::Get();
    const float fFrameTime = GetTime();
    int aiPatchRect[4];
    GetPatchRect(aiPatchRect);

    // Both physics calls and the steps lie between EnterDeterministic and LeaveDeterministic, so
    // an early exit from the loop must break and not return.
    kHost.EnterDeterministic();
    kHost.PhysicsStep(m_xLogicTime, 1);
    // The budget is shared by all steps of the frame, so events taken for one step leave fewer for
    // the next.
    int iGateBudget = GATE_EVENTS_PER_FRAME;
    // With logic time 10, step 0.25 and target 10.6, steps run at 10.25 and 10.5; 10.75 lies past
    // the target and waits for a later frame.
    while (m_xTargetTime >= m_xLogicTime + m_xStep)
    {
        bool bRun = false;
        while (!bRun)
        {
            // Asked before CanAdvance, so a paused queue runs no step even if it could advance.
            // m_bHeld then stops the target until RunStep clears it.
            if (m_pQueue->IsPaused())
            {
                m_bHeld = true;
                break;
            }
            if (m_pQueue->CanAdvance())
            {
                bRun = true;
                break;
            }
            CMapEventQueue::CEvent* pEvent = nullptr;
            if (!m_pQueue->GetEvent(pEvent))
            {
                // RunStep takes back both the notice and the hold when a step next gets through;
                // events already appended stay pending for it.
                ShowStall(true);
                m_bHeld = true;
                break;
            }
            // Null answers use up budget too, so a queue that neither gives events nor allows the
            // step cannot trap the frame here. With 3 left, three events are taken; the third is
            // still in pEvent when the inner loop ends and is appended after it.
            iGateBudget--;
            while (pEvent && iGateBudget > 0)
            {
                AppendPending(pEvent);
                pEvent = nullptr;
                if (!m_pQueue->GetEvent(pEvent))
                    break;
                iGateBudget--;
            }
            if (pEvent)
                AppendPending(pEvent);
            // Running out leaves m_bHeld as it was. The events gathered so far stay in the pending
            // list until a later frame runs a step.
            if (iGateBudget <= 0)
            {
                LogPrintf("NET", "CGameMap::UpdateObjects: the event gate stopped after %d events\r\n",
                          static_cast<int>(GATE_EVENTS_PER_FRAME));
                break;
            }
        }
        if (!bRun)
            break;
        RunStep(m_xLogicTime + m_xStep);
    }
    kHost.PhysicsStep(m_xTargetTime, 0);
    kHost.LeaveDeterministic();

    RunVisualPass(fFrameTime, aiPatchRect);
    if (m_bSelectionChanged)
        OnSelectionChanged(true);
    if (m_bSelectionSecondaryChanged)
        OnSelectSecondary(true);
    kHost.UpdateSelection(fFrameTime);
    if (CMapSelection* pSelection = GetSelection()) {
        pSelection->Update(GetTime());
        pSelection->UpdateActions();
    }
    kHost.UpdateShotInstancing(GetTime());
    AutoReveal();
    ReportPings();
}

namespace
{
// The local player's display mask only: the simulation's explored mask is
// lockstep state, and this runs on frame time for one player.
void ExploreCellForDisplay(BaseMap* pMap, int iColumn, int iRow, int32_t iSlot)
{
    if (pMap && iSlot >= 1 && iSlot <= 8)
        pMap->MarkFactionArea(0, TGridCell{iColumn, iRow}, static_cast<uint8_t>(iSlot));
}

// One live member inside is enough. Zero ids, ids without an object and dead objects are passed
// over.
bool GroupHasLiveMemberIn(const CNamedGroup& kGroup, CMissionArea& kArea)
{
    IMapWorld& kWorld = IMapWorld::Get();
    for (int32_t iId : kGroup.m_vecIds)
    {
        CMapObject* pObject = iId ? kWorld.FindObjectById(iId) : nullptr;
        if (pObject && !(pObject->GetStateBits() & CMapObject::STATE_DEAD) && kArea.Contains(*pObject))
            return true;
    }
    return false;
}
} // namespace

// Checks at most once per 1.0 of GetTime and acts only on a change: a live unit coming in reveals
// the area, the last one leaving takes that back. Without the group, areas already revealed stay
// as they are.
void CGameMap::AutoReveal()
{
    const float fNow = GetTime();
    if (!(m_fNextAutoReveal <= fNow))
        return;
    m_fNextAutoReveal = fNow + 1.0f;
    const CNamedGroup* pGroup = nullptr;
    bool bLookedUp = false;
    for (CMissionArea* pArea : GetNamedThings().m_vecAreas)
    {
        if (!pArea || !pArea->IsAutoReveal())
            continue;
        if (!bLookedUp)
        {
            pGroup = FindNamedGroup("PlayerUnits");
            bLookedUp = true;
        }
        if (!pGroup)
            return;
        const bool bInside = GroupHasLiveMemberIn(*pGroup, *pArea);
        if (bInside && !pArea->IsRevealed())
        {
            pArea->ForEachCell(&ExploreCellForDisplay, IGameMapHost::Get().GetLocalPlayerSlot());
            pArea->ForEachCell(&RevealCell, 1);
            pArea->SetRevealed(true);
        }
        else if (!bInside && pArea->IsRevealed())
        {
            pArea->ForEachCell(&RevealCell, 0);
            pArea->SetRevealed(false);
        }
    }
}

// Adds at the tail, so RunStep executes the events in the order the queue gave them. The event
// must not be null.
void CGameMap::AppendPending(CMapEventQueue::CEvent* pEvent)
{
    pEvent->m_pNext = nullptr;
    if (m_pPendingTail)
        m_pPendingTail->m_pNext = pEvent;
    else
        m_pPendingHead = pEvent;
    m_pPendingTail = pEvent;
}

// The selection must forget the object first: DestroyObject deletes it right after this call,
// which would leave the selection with a dead pointer.
void CGameMap::RemoveObject(CQObject* pObject)
{
    if (CMapSelection* pSelection = GetSelection())
        if (CMapObject* pMapObject = CMapObject::DynamicCast(pObject))
            pSelection->ForgetObject(pMapObject);
    CMap::RemoveObject(pObject);
}

// Keeps objectPass valid when an update unlinks another object. In a list A, B, C the cursor is at
// B while A updates; if A unlinks B, it moves on to C. The entry must still be in the list at this
// call, because the cursor is read and advanced through it.
void CGameMap::OnObjectUnlinked(CQObject* pObject)
{
    if (m_itCursor != m_lstTicked.end() && *m_itCursor == pObject)
        ++m_itCursor;
}

// pObject and pTicked are one object seen through two types, and neither may be used after the
// delete. iLine is the caller's line and shows up in the log. A kept object is logged but stays in
// the ticked list, so later passes call it again.
void CGameMap::DestroyObject(CQObject* pObject, ITickedObject* pTicked, int iLine, bool bWithClass)
{
    if (NetLogEnabled() && !(pTicked->GetStateBits() & ITickedObject::STATE_AUXILIARY))
    {
        if (bWithClass)
            LogPrintf("NET", "CMapObject::Destroy: %s %s(%d)\r\n", pTicked->GetTickClassName(), kpszTickFile,
                      iLine);
        else
            LogPrintf("NET", "CMapObject::Destroy: %s(%d)\r\n", kpszTickFile, iLine);
    }
    if (pTicked->IsKept())
        return;
    pTicked->Done();
    // Done takes it out of the lists; make sure no entry is left behind.
    RemoveObject(pObject);
    delete pObject;
}

// Runs one logic step. Pass numbers are not phase numbers: 1 is UpdatePhase1, 2 PostUpdate, 3
// UpdatePhase2 and 4 UpdatePhase3. Events, scripts and conditions come between passes 2 and 3, so
// moving a pass changes what the later ones see and can change the checksum.
void CGameMap::RunStep(TFixp xTime)
{
    ShowStall(false);
    // The queue learns the time before any event executes, so a queue that counts steps in SetTime
    // already stands at this step when its events run and are deleted.
    m_pQueue->SetTime(xTime);
    m_bHeld = false;
    m_xLogicTime = xTime;

    // The effect passes walk the ticked effects by id; the next id is looked
    // up after each call, so an effect may end any other.
    auto effectPass = [this, xTime](int iPass) {
        auto it = m_mapTickedEffects.begin();
        while (it != m_mapTickedEffects.end())
        {
            const int32_t iId = it->first;
            IMapIdObject* pObject = it->second;
            if (ITickedEffect* pEffect = AsEffect(pObject))
            {
                int32_t iResult = 0;
                switch (iPass)
                {
                case 1: iResult = pEffect->UpdatePhase1(xTime, 0); break;
                case 2: pEffect->PostUpdate(xTime, 0); break;
                case 3: iResult = pEffect->UpdatePhase2(xTime, 0); break;
                default: pEffect->UpdatePhase3(xTime, 0); break;
                }
                // Only passes 1 and 3 can end an effect by their result. With ids 3, 5 and 9, if 5
                // ends and takes 9 with it, upper_bound(5) gives the end; it needs just the saved
                // id, not the old iterator.
                if (iResult >= 4)
                {
                    if (NetLogEnabled())
                        LogPrintf("NET", iPass == 1 ? "CGameMap::UpdateObjects::CEffect::Destroy\r\n"
                                                    : "CGameMap::UpdateObjects::CEffect::Destroy2\r\n");
                    pObject->Destroy();
                    UnregisterMapId(pObject);
                    pObject->DeleteRegistered();
                }
            }
            it = m_mapTickedEffects.upper_bound(iId);
        }
    };
    // The object passes walk the ticked list through the cursor, which is
    // moved on before each call and past any object unlinked meanwhile.
    auto objectPass = [this, xTime](int iPass) {
        m_itCursor = m_lstTicked.begin();
        while (m_itCursor != m_lstTicked.end())
        {
            CQObject* pObject = *m_itCursor;
            ++m_itCursor;
            ITickedObject* pTicked = ITickedObject::From(pObject);
            if (!pTicked)
                continue;
            switch (iPass)
            {
            case 1:
                if (pTicked->UpdatePhase1(xTime) >= 4)
                    DestroyObject(pObject, pTicked, __LINE__, false);
                break;
            case 2:
                pTicked->PostUpdate(xTime);
                break;
            case 3:
                if (pTicked->UpdatePhase2(xTime) >= 4)
                    DestroyObject(pObject, pTicked, __LINE__, false);
                break;
            default:
                // The update time is set only on an object that does not ask to end, since after
                // DestroyObject the pointer may be dead.
                if (pTicked->UpdatePhase3(xTime) >= 4)
                    DestroyObject(pObject, pTicked, __LINE__, true);
                else
                    pTicked->SetLastUpdateTime(xTime);
                break;
            }
        }
        m_itCursor = m_lstTicked.end();
    };

    effectPass(1);
    objectPass(1);
    effectPass(2);
    objectPass(2);

    // The event leaves the list before it runs, so one appended during Execute joins a consistent
    // list and still runs in this step.
    while (CMapEventQueue::CEvent* pEvent = m_pPendingHead)
    {
        m_pPendingHead = pEvent->m_pNext;
        if (!m_pPendingHead)
            m_pPendingTail = nullptr;
        pEvent->m_pNext = nullptr;
        pEvent->Execute();
        m_pQueue->DeleteEvent(pEvent);
    }

    if (m_pMapEvents)
        m_pMapEvents->Dispatch(TickFloat(xTime));
    if (m_pPrgVM)
        m_pPrgVM->Update();
    IGameMapHost::Get().ResumeMapScript();
    // Rebuilding after the events and scripts lets passes 3 and 4 work with the colliders those
    // have changed.
    if (m_pCollider && m_pCollider->GetChanged() != 0)
    {
        if (NetLogEnabled())
            LogPrintf("NET", "UpdateColliders() global, changed: %d\r\n", static_cast<int>(m_pCollider->GetChanged()));
        m_pCollider->Rebuild();
    }
    // The map's global conditions (a change notice may edit the list).
    std::vector<CCondition*>& vecConditions = GetNamedThings().m_vecConditions;
    for (size_t i = 0; i < vecConditions.size(); i++)
        vecConditions[i]->Update(xTime);

    effectPass(3);
    objectPass(3);
    effectPass(4);
    objectPass(4);

    for (CBaseFaction* pFaction : m_vecFactions)
    {
        if (ITickedFaction* pTicked = TickCast<ITickedFaction>(pFaction))
            pTicked->Update(xTime);
    }
    UpdateFlocks(xTime);

    if (m_pQueue->WantsCheckSum())
    {
        // The queue gets a value each time, but only every m_iChecksumInterval-th one is computed;
        // with interval 4, counters 0, 4 and 8 compute and 1 to 3 send 0. Testing for 1 or less
        // first also keeps the modulo from dividing by zero.
        int32_t iSum = 0;
        if (m_iChecksumInterval <= 1 || m_iChecksumCounter % m_iChecksumInterval == 0)
            iSum = ComputeChecksum();
        m_iChecksumCounter++;
        m_pQueue->SetCheckSum(iSum);
    }
}

// The rectangle's upper ends are excluded: {2, 3, 4, 5} covers x 2 and 3 with y 3 and 4. The
// always-visual objects are updated whatever patches are visible.
void CGameMap::RunVisualPass(float fFrameTime, const int* piPatchRect)
{
    for (CQObject* pObject : m_lstAlwaysVisual)
    {
        if (ITickedObject* pTicked = ITickedObject::From(pObject))
            pTicked->UpdateVisible(fFrameTime);
    }
    for (int x = piPatchRect[0]; x < piPatchRect[2]; x++)
    {
        for (int y = piPatchRect[1]; y < piPatchRect[3]; y++)
        {
            CTerrainPatch* pPatch = GetPatchAt(x, y);
            if (!pPatch)
                continue;
            NiNode* pkNode = pPatch->GetRoot(CTerrainPatch::ROOT_PATCH);
            if (!IsPatchVisible(*pPatch, pkNode, x, y, GetPatchWorldSize()))
                continue;
            CTerrainPatch::TObjectList& lstObjects = pPatch->GetObjects();
            // The iterator moves on before the call, so an object may leave the patch's list
            // during its own update.
            for (auto it = lstObjects.begin(); it != lstObjects.end();)
            {
                CMapObject* pObject = *it++;
                ITickedObject* pTicked = ITickedObject::From(pObject);
                if (!pTicked)
                    continue;
                pTicked->UpdateVisible(fFrameTime);
                if (pTicked->GetFlags2() & ITickedObject::FLAGS2_VISUAL_POST_UPDATE)
                    pTicked->PostUpdate(TickFixp(fFrameTime));
            }
            // Controllers of the patch's subtree that the selective flags
            // name (the objects' models hang under its objects root).
            if (pkNode)
                pkNode->UpdateSelected(fFrameTime, true);
            for (CMapObject* pObject : lstObjects)
            {
                ITickedObject* pTicked = ITickedObject::From(pObject);
                if (pTicked && (pTicked->GetFlags2() & ITickedObject::FLAGS2_VISUAL_POST_UPDATE))
                    pTicked->CommitMove();
            }
        }
    }
}

void CGameMap::ReportPings()
{
    CMapMPEventQueue* pMP = CMapMPEventQueue::GetCurrent();
    IMapHost* pMapHost = IMapHost::GetCurrent();
    if (!pMP || !pMP->IsStarted() || !pMP->HasPlayerRecords() || !pMapHost)
        return;
    const uint32_t uNow = pMapHost->GetTickCount();
    // Unsigned subtraction survives the counter's wrap: from 4294967000 to 10000 it gives 10296,
    // so a report is due.
    if (uNow - m_uLastPingTick <= 10000)
        return;
    m_uLastPingTick = uNow;
    IGameMapHost& kHost = IGameMapHost::Get();
    IGameMapUI* pUI = kHost.GetUI();
    if (!pUI)
        return;
    CBaseFaction* pLocal = kHost.GetLocalFaction();
    for (int i = 0; i < STALL_SLOTS; i++)
    {
        const uint8_t ucIndex = pMP->GetPlayerValue(i);
        int32_t iLatency = 0;
        const bool bRecord = pMP->GetPlayerLatency(i, iLatency);
        if (bRecord)
        {
            CGameMapUILock lock(*pUI);
            pUI->SetArgInt("argIndex", ucIndex);
            pUI->SetArgInt("argPing", iLatency);
            pUI->PostEvent("GL_PINGSET");
            pUI->SetArgNil("argIndex");
            pUI->SetArgNil("argPing");
        }
        // Only the faction slots that exist are read.
        CBaseFaction* pFaction = i < static_cast<int>(m_vecFactions.size()) ? m_vecFactions[i] : nullptr;
        ITickedFaction* pTicked = TickCast<ITickedFaction>(pFaction);
        // The local faction's defeat state is sent even when its slot has no latency record.
        if ((bRecord || (pFaction && pFaction == pLocal)) && pTicked)
        {
            CGameMapUILock lock(*pUI);
            pUI->SetArgInt("argIndex", ucIndex);
            pUI->SetArgBool("argDefeated", pTicked->IsDefeated());
            pUI->PostEvent("GL_FACTION");
            pUI->SetArgNil("argIndex");
            pUI->SetArgNil("argDefeated");
        }
    }
}

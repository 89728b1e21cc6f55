// CAction::CEvent: the written form of a command and its run on every
// machine; the in-process event queue.
#include <cstdio>

#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapClamp.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
CQSID EventKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Index 3 gives actor_3. The 16 bytes hold the six leading characters, an index of up to nine
// digits and the end mark. WriteFields and Load both build the key here, so they agree on the
// spelling.
CQSID EventActorKey(int i)
{
    char acKey[16];
    std::snprintf(acKey, sizeof(acKey), "actor_%d", i);
    return CQSID(acKey, true);
}

// A fresh variant of the parameter's table type.
CQVariant* NewEventParamVariant(int iBit)
{
    // The cases follow the order of s_apszParamKeys: bit 0 is pt, bit 3 is int, and bit 7,
    // faction, falls to the default. Reordering one side alone gives a value the wrong type. The
    // caller owns the new object.
    switch (iBit) {
    case 0: return new xpoint3;
    case 1: return new int_;
    case 2: return new char_;
    case 3: return new int_;
    case 4: return new char_;
    case 5: return new str;
    case 6: return new mem;
    default: return new char_;
    }
}

// Not owned: SetCurrent only stores the pointer. While it is null, IssueActionEvent returns false.
IEventQueue* g_pActionEventQueue = nullptr;

// In a formation move, the largest distance between an actor's own target point and the common
// one.
const TFixp kEventOffsetMax = FixpFromInt(200);
}  // namespace

// A key's index is its bit in the params mask, so str at index 5 stands for the value 32. The
// order is therefore part of the written form, and writer and reader must share it.
const char* const CAction::CEvent::s_apszParamKeys[PARAM_COUNT] = {"pt",  "h",   "bt",  "int",
                                                                   "dblclk", "str", "mem", "faction"};

// An event made from an action holds only the pointer until Save calls TakeFromAction. The
// parameter list is reference counted; the one reference taken here is given back by the
// destructor, or by Load when it replaces the list.
CAction::CEvent::CEvent(CAction* pAction) : m_pAction(pAction), m_spParams(new CQVarList)
{
    m_spParams->AddRef();
}

CAction::CEvent::~CEvent()
{
    m_spParams->Release();
}

// Turns the action into plain fields, once. Clearing m_pAction makes a second Save write the same
// fields again instead of reading the selection and the Control key anew.
void CAction::CEvent::TakeFromAction()
{
    CAction& kAction = *m_pAction;
    m_pAction = nullptr;
    m_nActionId = kAction.GetIndex();
    IActionServices& kServices = IActionServices::Get();
    const bool bControl = kServices.IsControlDown();
    m_bMods = bControl ? 1 : 0;
    m_lstActors.clear();
    // The owner goes first, because Execute takes the target and the kind of move from the first
    // usable actor and may stop after it. The loop below skips its handle so that it is not listed
    // twice.
    const uint32_t hOwner = kAction.GetActorOwner() ? kAction.GetActorOwner()->CMapObject::GetHandle() : 0;
    if (hOwner != 0)
        m_lstActors.push_back(hOwner);
    for (uint32_t hObject : kServices.GetSelection())
        if (hObject != hOwner)
            m_lstActors.push_back(hObject);
    if (m_lstActors.size() > MAX_ACTORS) {
        LogPrintf("NET", "CAction::CEvent: %d actors, the first %d are sent\r\n", static_cast<int>(m_lstActors.size()),
                  static_cast<int>(MAX_ACTORS));
        m_lstActors.resize(MAX_ACTORS);
    }
    // The action writes into a scratch list, and only the values under the keys of s_apszParamKeys
    // are copied on. Whatever else an action adds does not travel with the event.
    CQVarList* pArgs = new CQVarList;
    pArgs->AddRef();
    kAction.WriteEventArgs(pArgs);
    if (bControl)
        pArgs->SetVar(EventKey("dblclk"), char_(1));
    for (const char* pszKey : s_apszParamKeys)
        if (CQVariant* pValue = pArgs->FindVar(EventKey(pszKey)))
            m_spParams->SetVar(EventKey(pszKey), *pValue);
    pArgs->Release();
    // Actors are dropped from the end until the form fits, so the owner is the last to go. If the
    // parameters alone are too big, the loop ends on the empty list and Save refuses the event by
    // its own measurement.
    while (MeasureForm() < 0 && !m_lstActors.empty()) {
        LogPrintf("NET", "CAction::CEvent: the form passes %d bytes, actor %d dropped\r\n", static_cast<int>(DATA_SIZE),
                  static_cast<int>(m_lstActors.size()) - 1);
        m_lstActors.pop_back();
    }
}

int CAction::CEvent::MeasureForm()
{
    std::vector<uint8_t> vecBuffer(DATA_SIZE);
    CQMemoryStream kStream(vecBuffer.data(), DATA_SIZE);
    if (!WriteFields(kStream))
        return -1;
    return static_cast<int>(kStream.GetPosition());
}

// MeasureForm calls this on a byte stream and Save on the real target, so both get the same fields
// in the same order. Each SetVar stands left of its &&, so the later writes still run after a
// failed one.
bool CAction::CEvent::WriteFields(CQVarObject& target)
{
    if (!CQEventQueue::CEvent::Save(target))
        return false;
    bool bOk = target.SetVar(EventKey("action_id"), int_(m_nActionId));
    bOk = target.SetVar(EventKey("actors_count"), char_(static_cast<int8_t>(m_lstActors.size()))) && bOk;
    bOk = target.SetVar(EventKey("mods"), char_(static_cast<int8_t>(m_bMods))) && bOk;
    for (size_t i = 0; i < m_lstActors.size(); ++i)
        bOk = target.SetVar(EventActorKey(static_cast<int>(i)), int_(static_cast<int32_t>(m_lstActors[i]))) && bOk;
    // Two passes are needed because the mask is written ahead of the values. The first converts
    // each value to its table type and sets the bit only if that worked: pt and int together give
    // 1 + 8 = 9. The second writes and frees them.
    CQVariant* apValues[PARAM_COUNT] = {};
    int32_t iMask = 0;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        CQVariant* pValue = m_spParams->FindVar(EventKey(s_apszParamKeys[i]));
        if (!pValue)
            continue;
        apValues[i] = NewEventParamVariant(i);
        if (apValues[i]->AssignFrom(*pValue))
            iMask |= 1 << i;
    }
    bOk = target.SetVar(EventKey("params"), int_(iMask)) && bOk;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if ((iMask & (1 << i)) != 0)
            bOk = target.SetVar(EventKey(s_apszParamKeys[i]), *apValues[i]) && bOk;
        delete apValues[i];
    }
    return bOk;
}

// Measuring before writing keeps a form that does not fit from reaching the target even in part.
bool CAction::CEvent::Save(CQVarObject& target)
{
    if (m_pAction)
        TakeFromAction();
    return MeasureForm() >= 0 && WriteFields(target);
}

// Reads back what WriteFields wrote. A missing field becomes zero or an empty list instead of a
// failure; only the base class can make the result false.
bool CAction::CEvent::Load(CQVarObject& source)
{
    if (!CQEventQueue::CEvent::Load(source))
        return false;
    int_ kId;
    char_ kCount;
    char_ kMods;
    m_nActionId = source.GetVar(EventKey("action_id"), kId) ? kId.m_iValue : 0;
    // The count is a signed byte in the form: 200 is stored as -56, and the unsigned cast brings
    // it back to 200.
    const int iCount = source.GetVar(EventKey("actors_count"), kCount) ? static_cast<uint8_t>(kCount.m_cValue) : 0;
    m_bMods = source.GetVar(EventKey("mods"), kMods) ? static_cast<uint8_t>(kMods.m_cValue) : 0;
    m_lstActors.clear();
    // The count never passes the keys that are there.
    for (int i = 0; i < iCount; ++i) {
        int_ kHandle;
        if (!source.GetVar(EventActorKey(i), kHandle))
            break;
        m_lstActors.push_back(static_cast<uint32_t>(kHandle.m_iValue));
    }
    m_spParams->Release();
    m_spParams = new CQVarList;
    m_spParams->AddRef();
    int_ kMask;
    if (!source.GetVar(EventKey("params"), kMask))
        return true;
    for (int i = 0; i < PARAM_COUNT; ++i) {
        if ((kMask.m_iValue & (1 << i)) == 0)
            continue;
        CQVariant* pValue = NewEventParamVariant(i);
        if (source.GetVar(EventKey(s_apszParamKeys[i]), *pValue)) {
            // The cast gives null for the other types, so the size limit applies to the mem
            // parameter alone. A block that is too large is left out and the rest of the event is
            // kept.
            const mem* pBlock = mem::DynamicCast(pValue);
            if (!pBlock || pBlock->GetSize() <= static_cast<uint32_t>(DATA_SIZE))
                m_spParams->SetVar(EventKey(s_apszParamKeys[i]), *pValue);
        }
        delete pValue;
    }
    return true;
}

void CAction::CEvent::ExecuteForActor(Actor& kActor, CAction& kAction)
{
    // The steps may drop other references to the actor or the action; these two keep both usable
    // up to the end of the function.
    kActor.AddRef();
    kAction.AddRef();
    if (kAction.PreExec(m_spParams)) {
        LogPrintf("NET", "CAction::CEvent::Execute:PreExec (%s), true!\r\n", ActionText(kAction.GetName()));
        if (kAction.Execute(m_spParams)) {
            LogPrintf("NET", "CAction::CEvent::Execute:Execute (%s), true!\r\n", ActionText(kAction.GetName()));
            kAction.AfterExecute(m_spParams);
        }
    }
    // An owner the action ends goes only after its steps are over.
    if (kAction.TakeEndOwner())
        IActionServices::Get().DestroyObject(kActor);
    kAction.Release();
    kActor.Release();
}

// Indices from GLOBAL_INDEX up are looked up as global actions and run once; smaller ones are
// looked up on each listed actor. Actors that are gone, silent, incapacitated or not the sender's
// are skipped. With PLAYER_UNSET there is no sender to compare with.
void CAction::CEvent::Execute()
{
    BaseMap* pMap = IMapHost::GetCurrent() ? IMapHost::GetCurrent()->GetCurrentMap() : nullptr;
    LogPrintf("NET", "[%.02f] EVENT: Event: %s(%d), Time Stamp: %.02f\r\n",
              pMap ? FixpToDouble(pMap->GetLogicTime()) : 0.0, GetClass()->m_pszName, 0,
              FixpToDouble(m_fTime));
    // The sender's executed commands, for the end-of-game statistics.
    if (pMap && m_ucPlayer != PLAYER_UNSET)
        if (CFaction* pSender = CFaction::DynamicCast(pMap->GetFaction(m_ucPlayer)))
            ++pSender->m_uCommandCount;
    if (m_nActionId >= GLOBAL_INDEX) {
        CAction* pAction = FindGlobalAction(m_nActionId);
        if (!pAction)
            return;
        if (m_ucPlayer != PLAYER_UNSET) {
            // The sender pays and cools down, whatever the parameter says.
            char_ kSlot;
            if (m_spParams->GetVar(EventKey("faction"), kSlot) && static_cast<uint8_t>(kSlot.m_cValue) != m_ucPlayer)
                LogPrintf("NET", "CAction::CEvent::Execute: faction %d of player %d ignored\r\n",
                          static_cast<uint8_t>(kSlot.m_cValue), m_ucPlayer);
            // PreExec and AfterExecute read the faction from this parameter, so overwriting it
            // makes both work on the sender.
            m_spParams->SetVar(EventKey("faction"), char_(static_cast<int8_t>(m_ucPlayer)));
        }
        pAction->AddRef();
        if (pAction->PreExec(m_spParams) && pAction->Execute(m_spParams))
            pAction->AfterExecute(m_spParams);
        pAction->Release();
        return;
    }
    Vec3 kTarget{};
    bool bFirst = true;
    bool bFormation = false;
    CQSID sidLookup;
    CBaseFaction* pCached = nullptr;
    Vec3 kCentre{};
    for (uint32_t hActor : m_lstActors) {
        Actor* pActor = hActor ? CastToActor(FindObjectByID(hActor)) : nullptr;
        if (!pActor || pActor->IsSilent() || pActor->IsIncapacitated())
            continue;
        if (m_ucPlayer != PLAYER_UNSET && pActor->GetFaction() != m_ucPlayer) {
            LogPrintf("NET", "CEvent::Execute: actor %u of faction %d in an event of player %d\r\n", hActor,
                      pActor->GetFaction(), m_ucPlayer);
            continue;
        }
        // Later actors must share the faction of the first accepted one. This matters when no
        // player is set and the test above does not apply.
        if (pCached && pActor->GetFaction() != pCached->GetIndex())
            continue;
        if (!pCached)
            pCached = pActor->GetFactionObject();
        // The lookup goes by id until the first usable actor's action turns out to run PrgBuild.
        // The actors after it are then asked for their action named Build.
        CAction* pAction = sidLookup.IsNull() ? pActor->FindActionById(m_nActionId) : pActor->FindAction(sidLookup);
        if (!pAction) {
            LogPrintf("NET", "CEvent::Execute:!Action\r\n");
            continue;
        }
        bool bPoint = false;
        // The point is read only until an actor has passed the range test. Later reads would
        // return the shifted point that the formation branch stores in the shared parameters.
        if (bFirst)
            bPoint = m_spParams->GetXPoint3(EventKey("pt"), &kTarget.x);
        if (!pAction->IsInRange(kTarget)) {
            LogPrintf("NET", "CEvent::Execute:!IsInRange\r\n");
            continue;
        }
        if (bFirst) {
            bFirst = false;
            int_ kHandle;
            const bool bHandle = m_spParams->GetVar(EventKey("h"), kHandle);
            // Only a Move to a point counts as a formation move. If the handle leads to an object,
            // the actors all get the unchanged parameters.
            bFormation = pAction->GetName() == EventKey("Move") && bPoint &&
                         !FindObjectByID(static_cast<uint32_t>(kHandle.m_iValue));
            LogPrintf("NET", "CEvent::Execute:bFirstTime (%d, %d, %d), %s, \r\n", bPoint, bHandle, bFormation,
                      ActionText(pAction->GetName()));
            if (pAction->GetTemplate()->m_sidProgram == EventKey("PrgBuild"))
                sidLookup = EventKey("Build");
            if (bFormation) {
                Vec3 kSum{};
                int iCount = 0;
                for (uint32_t hOther : m_lstActors) {
                    Actor* pOther = hOther ? CastToActor(FindObjectByID(hOther)) : nullptr;
                    if (!pOther || pOther->IsDead())
                        continue;
                    Vec3 kPos = pOther->GetPosition();
                    if (pMap)
                        ClampToMap(kPos, *pMap);
                    kSum.x += kPos.x;
                    kSum.y += kPos.y;
                    kSum.z += kPos.z;
                    ++iCount;
                }
                if (iCount != 0)
                    kCentre = Vec3{kSum.x / FixpFromInt(iCount), kSum.y / FixpFromInt(iCount),
                                   kSum.z / FixpFromInt(iCount)};
            }
        }
        if (bFormation) {
            // Each actor keeps its place around the centre: with the centre at 200 and the target
            // at 1000, one standing at 100 is sent to 900.
            const Vec3& kPos = pActor->GetPosition();
            Vec3 kOffset{kPos.x - kCentre.x, kPos.y - kCentre.y, kPos.z - kCentre.z};
            const TFixp xLength = FixpSqrt(kOffset.x * kOffset.x + kOffset.y * kOffset.y + kOffset.z * kOffset.z);
            // A long offset is cut to 200 in its own direction: (300, 400, 0) has length 500, the
            // scale is 0.4 and the result (120, 160, 0).
            if (xLength > kEventOffsetMax) {
                const TFixp xScale = kEventOffsetMax / xLength;
                kOffset = Vec3{kOffset.x * xScale, kOffset.y * xScale, kOffset.z * xScale};
            }
            CQVarObject::SetXPoint3(kTarget.x + kOffset.x, kTarget.y + kOffset.y, kTarget.z + kOffset.z, *m_spParams,
                                    EventKey("pt"));
        }
        // Read before the run, because the action may no longer exist once ExecuteForActor has
        // released it.
        const bool bCanDefault = pAction->GetTemplate()->m_bCanDefault;
        const bool bStop = pAction->GetName() == EventKey("Stop");
        ExecuteForActor(*pActor, *pAction);
        // The loop goes on to the next actor only if the template sets m_bCanDefault, Control was
        // held or the action is Stop.
        if (!bCanDefault && m_bMods == 0 && !bStop)
            break;
    }
    if (pCached)
        IActionServices::Get().CountCommand(*pCached);
}

// ------------------------------------------------------------ issuing

IEventQueue* IEventQueue::Get()
{
    return g_pActionEventQueue;
}

void IEventQueue::SetCurrent(IEventQueue* pQueue)
{
    g_pActionEventQueue = pQueue;
}

bool IssueActionEvent(CAction& kAction)
{
    IEventQueue* pQueue = IEventQueue::Get();
    if (!pQueue)
        return false;
    // The event lives only for this call, so a queue has to write it out or copy it inside
    // AddEvent.
    CAction::CEvent kEvent(&kAction);
    return pQueue->AddEvent(kEvent);
}

CLocalEventQueue::~CLocalEventQueue()
{
    for (CQEventQueue::CEvent* pEvent : m_lstKept)
        delete pEvent;
}

bool CLocalEventQueue::WriteEvent(CQEventQueue::CEvent& kEvent, TBuffer& kOut)
{
    CQVarList* pForm = new CQVarList;
    pForm->AddRef();
    bool bOk = pForm->SetVar(EventKey("$class"), str(CQString(kEvent.GetClass()->m_pszName))) && kEvent.Save(*pForm);
    if (bOk) {
        CQBinStore kStore;
        CQMemFile kFile("event.bst");
        bOk = kStore.Write(*pForm, kFile);
        if (bOk)
            kOut.assign(kFile.GetBuffer(), kFile.GetBuffer() + kFile.GetSize());
    }
    pForm->Release();
    return bOk;
}

// Any failure gives null: an unreadable form, an unknown class, one without a factory or not
// derived from the event base, or a failed Load. Otherwise the caller owns the event.
CQEventQueue::CEvent* CLocalEventQueue::ReadEvent(const TBuffer& kBuffer)
{
    CQMemFile kFile("event.bst", nullptr, const_cast<uint8_t*>(kBuffer.data()), static_cast<uint32_t>(kBuffer.size()),
                    false);
    CQBinStore kStore;
    CQVarTree* pTree = new CQVarTree;
    pTree->AddRef();
    CQEventQueue::CEvent* pEvent = nullptr;
    CQString strClass;
    if (kStore.ReadFile(kFile, *pTree) && pTree->GetStr(strClass, EventKey("$class"))) {
        const TClassRecord* pRecord = FindClassByName(strClass.GetText());
        if (pRecord && pRecord->m_pfnFactory &&
            IsClassDerivedFrom(pRecord, &CQEventQueue::CEvent::s_ClassRecord)) {
            pEvent = CQEventQueue::CEvent::DynamicCast(pRecord->m_pfnFactory());
            if (pEvent) {
                if (!pEvent->Load(*pTree)) {
                    delete pEvent;
                    pEvent = nullptr;
                }
            }
        }
    }
    pTree->Release();
    return pEvent;
}

// The event is written to bytes and read back, and that copy is kept, so a local command also runs
// from its written form. Nothing is stored unless both directions succeed.
bool CLocalEventQueue::AddEvent(CQEventQueue::CEvent& kEvent)
{
    kEvent.m_fTime = m_fTime;
    kEvent.m_ucPlayer = m_ucPlayer;
    TBuffer kBuffer;
    if (!WriteEvent(kEvent, kBuffer))
        return false;
    CQEventQueue::CEvent* pCopy = ReadEvent(kBuffer);
    if (!pCopy)
        return false;
    m_lstRecorded.push_back(std::move(kBuffer));
    m_lstKept.push_back(pCopy);
    return true;
}

void CLocalEventQueue::RunDue()
{
    std::vector<CQEventQueue::CEvent*> lstDue;
    // An event issued while these run lands in the emptied m_lstKept. It waits for the next call
    // and does not disturb this loop.
    lstDue.swap(m_lstKept);
    for (CQEventQueue::CEvent* pEvent : lstDue) {
        pEvent->Execute();
        delete pEvent;
    }
}

QCLASS_REGISTER_NAMED(CAction::CEvent, CQEventQueue::CEvent, "CAction::CEvent")

/*
 * Runs an actor's timed key challenge as a state machine. Load adds entries and arms the sequence;
 * Update watches the clock, StartNext picks an entry and a delay, and Step opens a key window. A
 * press goes from DispatchKey to OnKey, which only issues the action's event; the state moves on
 * when Confirm is called with the number of the open window. The first confirmation starts the
 * entry's program, NextAction opens the later windows, and the end of that program arms the
 * sequence again. All sequences share s_hActive and the map's list of sequence actors.
 */
#include "Src/Game/Actions/ActionSequence.h"

#include <algorithm>
#include <cstdio>

#include "Src/Common/Animation/CAttachmentsController.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/Weapons/DamageInfo.h"
#include "library/foundation/CQObjectIDTable.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarList.h"

// Confirm sets this after starting a program. It returns to 0 when that actor's sequence goes back
// to waiting or is destroyed.
uint32_t CActionSequence::s_hActive = 0;

namespace
{
CQSID SeqKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const CQSID& SequenceActionName()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const CQSID s_sid = SeqKey("ActionSequence");
    return s_sid;
}

// The comma-separated words of the text, trimmed of blanks.
std::vector<CQString> SplitWords(const char* pszText)
{
    // Empty words are kept, so positions stay meaningful: "1,,3" gives three words and an empty or
    // null text gives one empty word.
    std::vector<CQString> lstWords;
    const char* p = pszText ? pszText : "";
    for (;;) {
        const char* pEnd = p;
        while (*pEnd && *pEnd != ',')
            ++pEnd;
        const char* pFirst = p;
        const char* pLast = pEnd;
        while (pFirst < pLast && (*pFirst == ' ' || *pFirst == '\t'))
            ++pFirst;
        while (pLast > pFirst && (pLast[-1] == ' ' || pLast[-1] == '\t' || pLast[-1] == '\r' || pLast[-1] == '\n'))
            --pLast;
        lstWords.push_back(pLast > pFirst ? CQString::FromBuffer(pFirst, static_cast<int>(pLast - pFirst)) : CQString(""));
        if (!*pEnd)
            break;
        p = pEnd + 1;
    }
    return lstWords;
}
}  // namespace

// The handle is copied once, so the owner must already have it. A null map is accepted; the
// sequence is then simply not listed on one.
CActionSequence::CActionSequence(Actor& kOwner) : m_hOwner(kOwner.CMapObject::GetHandle()), m_pMap(kOwner.GetMap()) {}

CActionSequence::~CActionSequence()
{
    // Both places hold the bare handle, so they are cleared here to stop DispatchKey from looking
    // up an actor whose sequence is gone. The map from construction must still exist at this
    // point.
    if (s_hActive != 0 && s_hActive == m_hOwner)
        s_hActive = 0;
    if (m_pMap) {
        std::vector<uint32_t>& lstActors = m_pMap->GetSequenceActors();
        lstActors.erase(std::remove(lstActors.begin(), lstActors.end(), m_hOwner), lstActors.end());
    }
}

Actor* CActionSequence::GetOwner() const
{
    // Looked up by handle on each call instead of keeping a pointer, so callers must be ready for
    // null once the actor is gone.
    return m_hOwner ? CastToActor(FindObjectByID(m_hOwner)) : nullptr;
}

BaseMap* CActionSequence::GetMap() const
{
    Actor* pOwner = GetOwner();
    // The owner's present map wins; the one from construction serves when the owner or its map is
    // missing.
    return pOwner && pOwner->GetMap() ? pOwner->GetMap() : m_pMap;
}

CActionSequence::TEntry* CActionSequence::CurrentEntry() const
{
    // With no entries loaded the default index 0 is already out of range, so callers get null.
    if (m_nEntry < 0 || m_nEntry >= static_cast<int>(m_aEntries.size()))
        return nullptr;
    return m_aEntries[static_cast<size_t>(m_nEntry)].get();
}

// The owner's action is not counted: only the pointer goes.
void CActionSequence::ForgetAction()
{
    m_pAction = nullptr;
}

// Each successful call appends one entry, so several calls give StartNext a choice. A block
// without its activation range or step times is dropped whole, leaving entries and state as they
// were.
void CActionSequence::Load(CQVarObject* pVars)
{
    CQVarObjectPtr spBlock = pVars ? pVars->GetChild(SeqKey("action_sequence"), false) : CQVarObjectPtr();
    if (!spBlock)
        return;
    auto pEntry = std::make_unique<TEntry>();
    CQString strProgram;
    if (spBlock->GetStr(strProgram, SeqKey("program")) && !strProgram.IsEmpty())
        pEntry->m_sidProgram = CQSID(strProgram.GetText(), true);
    if (!spBlock->GetFixed2(SeqKey("activation_time"), pEntry->m_axActivation))
        return;
    CQString strTimes;
    if (!spBlock->GetStr(strTimes, SeqKey("action_times")))
        return;
    for (const CQString& strWord : SplitWords(strTimes.GetText()))
        pEntry->m_aTimes.push_back(FixpParse(strWord.GetText()));
    // Keys run keyboard_attach01, keyboard_attach02 and so on, and the first missing number ends
    // the list, so a gap hides whatever follows it.
    for (int i = 1; i < 100; ++i) {
        char szKey[32];
        std::snprintf(szKey, sizeof(szKey), "keyboard_attach%.2d", i);
        CQString strValue;
        if (!spBlock->GetStr(strValue, SeqKey(szKey)))
            break;
        const std::vector<CQString> lstWords = SplitWords(strValue.GetText());
        if (lstWords.size() == 2) {
            pEntry->m_aNodes.push_back(lstWords[0]);
            pEntry->m_aAttachments.push_back(lstWords[1]);
        } else {
            // The blank pair holds the place of its key. Without it, a bad second value would
            // shift the third pair from F7 to F6.
            pEntry->m_aNodes.emplace_back();
            pEntry->m_aAttachments.emplace_back();
        }
    }
    m_aEntries.push_back(std::move(pEntry));
    if (m_pMap) {
        std::vector<uint32_t>& lstActors = m_pMap->GetSequenceActors();
        // The handle is listed once however many entries are loaded.
        if (std::find(lstActors.begin(), lstActors.end(), m_hOwner) == lstActors.end())
            lstActors.push_back(m_hOwner);
    }
    SetState(STATE_READY);
}

// Drives the timed transitions. A deadline counts as reached when the time equals it. A missing or
// dead owner switches the sequence off, and StartNext and Step both refuse to leave that state.
void CActionSequence::Update(TFixp xNow)
{
    if (m_nState == STATE_OFF)
        return;
    Actor* pOwner = GetOwner();
    if (!pOwner || pOwner->IsDead()) {
        SetState(STATE_OFF);
        return;
    }
    switch (m_nState) {
    case STATE_WAITING:
        if (!(xNow < m_fTime))
            Step(xNow);
        break;
    case STATE_WINDOW:
        // The window ran out without a confirmation, so the challenge starts over with a fresh
        // entry and delay, whichever step it had reached.
        if (!(xNow < m_fTime))
            StartNext(xNow);
        break;
    case STATE_READY:
        StartNext(xNow);
        break;
    // Confirmed and finished have no deadline: the first waits for NextAction, and both can be
    // ended by OnProgramEnded.
    default:
        break;
    }
}

void CActionSequence::SetState(int iState)
{
    m_nState = iState;
    if (iState == STATE_WINDOW) {
        // Each opened window gets a new number, which Confirm compares to tell it from earlier
        // ones.
        ++m_nActivation;
        return;
    }
    // HideKey finds the model through the current entry and key, so the state must be changed
    // before either of them is replaced.
    HideKey();
    if (iState == STATE_WAITING && s_hActive != 0 && s_hActive == m_hOwner)
        s_hActive = 0;
}

void CActionSequence::StartNext(TFixp xNow)
{
    if (m_nState == STATE_OFF)
        return;
    // Comes before the new entry is chosen, so that the old entry's key model is the one removed.
    SetState(STATE_WAITING);
    if (m_aEntries.empty()) {
        SetState(STATE_OFF);
        return;
    }
    BaseMap* pMap = GetMap();
    if (m_aEntries.size() == 1) {
        m_nEntry = 0;
    } else {
        const uint32_t n = pMap ? pMap->GetRandom("Src/Game/ActionSequence", __LINE__) : 0u;
        // The remainder keeps the index in range: with 3 entries, a draw of 7 picks entry 1.
        m_nEntry = static_cast<int>(n % static_cast<uint32_t>(m_aEntries.size()));
    }
    m_nStep = 0;
    const TEntry& kEntry = *m_aEntries[static_cast<size_t>(m_nEntry)];
    m_fTime = xNow + TDamageInfo::RandomRange(pMap, kEntry.m_axActivation[0], kEntry.m_axActivation[1],
                                              "Src/Game/ActionSequence", __LINE__);
    // The command lasts from the first window until the next start, so it is taken off the owner
    // here and Step adds it again.
    if (m_pAction) {
        if (Actor* pOwner = GetOwner())
            pOwner->RemoveAction(SequenceActionName());
        ForgetAction();
    }
}

// Opens the first window from waiting, or the next one after a confirmation. With two step times,
// the first call opens step 0, the call after its confirmation opens step 1, and the call after
// that finds step 2 past the end and finishes. In other states it does nothing, so an early
// NextAction cannot skip an open window.
void CActionSequence::Step(TFixp xNow)
{
    TEntry* pEntry = CurrentEntry();
    if (m_nState == STATE_OFF || !pEntry)
        return;
    Actor* pOwner = GetOwner();
    if (m_nState == STATE_WAITING) {
        // An owner that is no charge target when the delay ends gets a new entry and delay instead
        // of a window.
        if (!pOwner || !pOwner->IsChargeTarget()) {
            StartNext(xNow);
            return;
        }
        SetState(STATE_WINDOW);
        m_nStep = 0;
        if (pEntry->m_aTimes.empty()) {
            SetState(STATE_OFF);
            return;
        }
    } else if (m_nState == STATE_CONFIRMED) {
        SetState(STATE_WINDOW);
        ++m_nStep;
    } else {
        return;
    }
    if (m_nStep >= static_cast<int>(pEntry->m_aTimes.size())) {
        SetState(STATE_FINISHED);
        return;
    }
    m_fTime = xNow + pEntry->m_aTimes[static_cast<size_t>(m_nStep)];
    // One action serves all steps of a run. If it could not be added the pointer stays null and
    // OnKey refuses presses until the window times out.
    if (!m_pAction && pOwner) {
        pOwner->AddAction(SequenceActionName(), CQSID(), nullptr, nullptr);
        m_pAction = pOwner->FindAction(SequenceActionName());
    }
    ShowKey();
}

void CActionSequence::Confirm(int iActivation)
{
    // Drops late and repeated confirmations: if window 4 timed out and window 5 is open, a
    // confirmation carrying 4 changes nothing.
    if (m_nState != STATE_WINDOW || iActivation != m_nActivation)
        return;
    SetState(STATE_CONFIRMED);
    // Only step 0 starts the program; later confirmations just change the state, which the running
    // program can read.
    if (m_nStep != 0)
        return;
    Actor* pOwner = GetOwner();
    TEntry* pEntry = CurrentEntry();
    if (!pOwner || !pEntry)
        return;
    CQVarObjectPtr spArgs(new CQVarList);
    spArgs->SetVar(SeqKey("h"), int_(static_cast<int32_t>(m_hOwner)));
    // OnProgramEnded must use the same fallback name, or the end of a default program would go
    // unnoticed.
    const CQSID sidProgram = pEntry->m_sidProgram.IsNull() ? SeqKey("PrgActionSequence") : pEntry->m_sidProgram;
    pOwner->RunProgram(sidProgram, spArgs.Get());
    s_hActive = m_hOwner;
}

bool CActionSequence::OnKey(int iKey)
{
    // The state is not changed here, so a second press before the event runs issues another one;
    // Confirm accepts just the first.
    if (m_nState != STATE_WINDOW || !m_pAction || iKey != m_nKey)
        return false;
    // The stored pointer is only compared with the owner's list before use, never followed, since
    // the action may no longer exist.
    Actor* pOwner = GetOwner();
    // The owner's list may have dropped the action meanwhile.
    if (!pOwner || pOwner->FindAction(SequenceActionName()) != m_pAction) {
        ForgetAction();
        return false;
    }
    // The event lists the owner first, so its own action runs whatever
    // else is selected.
    m_pAction->SetTarget(pOwner, nullptr);
    IssueActionEvent(*m_pAction);
    return true;
}

void CActionSequence::OnProgramEnded(const CQSID& sidProgram)
{
    // Relies on the enum order: window, confirmed and finished are 2 to 4. In the waiting state
    // the end of a program is ignored, because a new delay is already running.
    if (m_nState < STATE_WINDOW || m_nState > STATE_FINISHED)
        return;
    const TEntry* pEntry = CurrentEntry();
    if (!pEntry)
        return;
    const CQSID sidEntry = pEntry->m_sidProgram.IsNull() ? SeqKey("PrgActionSequence") : pEntry->m_sidProgram;
    if (sidProgram == sidEntry)
        SetState(STATE_READY);
}

void CActionSequence::OnProgramChange(const CQSID& sidFrom, const CQSID&)
{
    // A program that is replaced counts as ended; a null name means there was none to end.
    if (!sidFrom.IsNull())
        OnProgramEnded(sidFrom);
}

void CActionSequence::ShowKey()
{
    BaseMap* pMap = GetMap();
    // Drawn before the test for local control, so every machine takes the same number from the
    // map's generator and knows the same key.
    const uint32_t n = pMap ? pMap->GetRandom("Src/Game/ActionSequence", __LINE__) : 0u;
    // The low two bits choose the key: a draw of 6 gives 2, so key 340, shown as F7 by the text
    // below.
    m_nKey = KEY_FIRST + static_cast<int>(n & 3u);
    Actor* pOwner = GetOwner();
    if (!pOwner || !IsControlledLocally(pOwner))
        return;
    const TEntry* pEntry = CurrentEntry();
    const size_t uKey = static_cast<size_t>(m_nKey - KEY_FIRST);
    if (pEntry && uKey < pEntry->m_aNodes.size() && !pEntry->m_aNodes[uKey].IsEmpty()) {
        auto* pAttachments = static_cast<CAttachmentsController*>(pOwner->GetAttachments(true));
        if (pAttachments) {
            const char* pszNode = pEntry->m_aNodes[uKey].GetText();
            const char* pszModel = pEntry->m_aAttachments[uKey].GetText();
            // Removes a copy left on the node first, so the same model is not attached twice.
            pAttachments->RemoveByNodeAndModel(pszNode, pszModel);
            CQVarObjectPtr spVars(new CQVarList);
            spVars->SetInt(SeqKey("no_orientation"), 1);
            pAttachments->AttachModel(pszNode, pszModel, spVars.Get(), nullptr);
        }
        return;
    }
    char szText[16];
    std::snprintf(szText, sizeof(szText), "F%d", m_nKey - 333);
    pOwner->ShowFloatingText(szText);
}

void CActionSequence::HideKey()
{
    // Before the first window the key is KEY_NONE, which is outside the range. The key is not
    // reset afterwards, so repeated calls ask for the same removal again.
    if (m_nKey < KEY_FIRST || m_nKey > KEY_LAST)
        return;
    Actor* pOwner = GetOwner();
    const TEntry* pEntry = CurrentEntry();
    const size_t uKey = static_cast<size_t>(m_nKey - KEY_FIRST);
    if (!pOwner || !pEntry || uKey >= pEntry->m_aNodes.size() || pEntry->m_aNodes[uKey].IsEmpty() ||
        !IsControlledLocally(pOwner))
        return;
    if (auto* pAttachments = static_cast<CAttachmentsController*>(pOwner->GetAttachments(false)))
        pAttachments->RemoveByNodeAndModel(pEntry->m_aNodes[uKey].GetText(), pEntry->m_aAttachments[uKey].GetText());
}

bool CActionSequence::IsControlledLocally(Actor* pActor)
{
    CBaseFaction* pFaction = pActor ? pActor->GetFactionObject() : nullptr;
    if (!pFaction)
        return false;
    const int iLocal = IFactionHost::Get().GetLocalPlayerSlot();
    // Index 0 never counts as a player, even if the local slot is 0.
    return pFaction->GetIndex() != 0 && pFaction->GetIndex() == iLocal;
}

bool CActionSequence::DispatchKey(BaseMap* pMap, int iKey)
{
    if (iKey < KEY_FIRST || iKey > KEY_LAST)
        return false;
    auto Offer = [iKey](uint32_t hActor, bool bLocalOnly) {
        Actor* pActor = hActor ? CastToActor(FindObjectByID(hActor)) : nullptr;
        CActionSequence* pSequence = pActor ? pActor->GetActionSequence() : nullptr;
        if (!pSequence || (bLocalOnly && !pSequence->IsControlledLocally(pActor)))
            return false;
        return pSequence->OnKey(iKey);
    };
    // The order sets the priority, and the first sequence that takes the key ends the search, so
    // one press answers one challenge. Only the selection is limited to local actors.
    for (uint32_t hSelected : IActionServices::Get().GetSelection())
        if (Offer(hSelected, true))
            return true;
    if (Offer(s_hActive, false))
        return true;
    if (pMap) {
        // A copy: a confirmation may change the list.
        const std::vector<uint32_t> lstActors = pMap->GetSequenceActors();
        for (uint32_t hActor : lstActors)
            if (Offer(hActor, false))
                return true;
    }
    return false;
}

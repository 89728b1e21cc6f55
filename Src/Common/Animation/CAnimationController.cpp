/*
 * Keeps two priority lists, requests and overrides, and turns the head request into one running
 * record. Calls that change a list end in Refresh, which resolves the id, sends the stop and start
 * notices and passes the sequence id to the animator. UpdatePhase2 repeats this after dropping
 * expired entries, so timed entries end without a further call. Attach fills the records,
 * overrides and tool rules from the definition block. PostUpdate works from the sequence the
 * animator reports as playing, not from the requested one, and lets the tool rules follow it.
 */
#include "Src/Common/Animation/CAnimationController.h"

#include <algorithm>
#include <cstring>

#include "Src/Common/Animation/CComplexAnim.h"
#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVariant.h"
#include "library/scenegraph/ScenePath.h"

namespace
{
const CQSID& AnimationId()
{
    static const CQSID s_sid("animation", true);
    return s_sid;
}
const CQSID& ToolBlockId()
{
    static const CQSID s_sid("auto_show_hide", true);
    return s_sid;
}
const CQSID& DefaultToolId()
{
    static const CQSID s_sid("default_tool", true);
    return s_sid;
}

// Turns a duration into an absolute end time. At logic time 12 a duration of 3 gives 15, and
// RemoveExpired drops the entry at the first time of 15 or more. Forever is recognised by its bits
// and kept unchanged.
TFixp EndTimeOf(TFixp xDuration)
{
    if (xDuration.m_uBits == ANIM_TIME_FOREVER_BITS)
        return AnimTimeForever();
    return AnimationLogicTime() + xDuration;
}

// Drops the list's record of the same non-null requester, then inserts
// before the first record of lower or equal priority (newest first).
template <class TList, class TSame>
void InsertByPriority(TList& list, const typename TList::value_type& record, TSame same)
{
    // Records with a null requester are not replaced, so several of them can stand side by side.
    if (record.m_pRequester) {
        auto it = std::find_if(list.begin(), list.end(), same);
        if (it != list.end())
            list.erase(it);
    }
    // The list stays sorted by falling priority. Inserting a 3 into 5, 3, 1 stops at the old 3 and
    // gives 5, new 3, old 3, 1; if all are higher, the record goes to the end.
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const typename TList::value_type& r) { return r.m_iPriority <= record.m_iPriority; });
    list.insert(at, record);
}

// An end time equal to xTime already counts as expired. The caller must run Refresh afterwards,
// since the head request may be gone.
template <class TList>
void RemoveExpired(TList& list, TFixp xTime)
{
    for (auto it = list.begin(); it != list.end();) {
        if (it->m_xEndTime <= xTime)
            it = list.erase(it);
        else
            ++it;
    }
}

bool Contains(const std::vector<CQSID, CQSTLAllocator<CQSID>>& ids, const CQSID& sid)
{
    return std::find(ids.begin(), ids.end(), sid) != ids.end();
}

// Appends the names of the block's visible entries, leaving out sidSkip; a null block adds
// nothing. Passing a null id as sidSkip keeps the named entries.
void CollectNames(CQVarObject* pBlock, std::vector<CQSID, CQSTLAllocator<CQSID>>& out, const CQSID& sidSkip)
{
    if (!pBlock)
        return;
    CQVarIterator* pChain = nullptr;
    pBlock->CreateIterator(pChain);
    while (pChain) {
        if (pChain->GetName() != sidSkip)
            out.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
}
}  // namespace

NiCharacterAnimator* GetAnimationSet(CWorldObject* pObject)
{
    TModelData* pModel = pObject ? pObject->GetModel() : nullptr;
    return pModel ? pModel->m_spAnimator.Get() : nullptr;
}

// The id -2 stands for no sequence and is accepted without a lookup. An id that is already
// requested counts as success.
bool SetActiveSequence(int32_t iSequenceId, NiCharacterAnimator* pkSet)
{
    if (!pkSet)
        return false;
    if (iSequenceId == pkSet->m_iRequestedID)
        return true;
    if (iSequenceId != -2 && !pkSet->GetSequence(iSequenceId))
        return false;
    // The animator moves to its requested sequence at its next update.
    pkSet->m_iRequestedID = iSequenceId;
    return true;
}

CAnimationController::CAnimationController()
{
    m_uFlags |= CONTROLLER_PHASE2;
    m_sidId = AnimationId();
}

CAnimationController::~CAnimationController()
{
    FreeRecords();
}

// The controller owns the records that Attach creates through the class factories; the model's own
// animations are not in this list.
void CAnimationController::FreeRecords()
{
    for (CAnimation* pRecord : m_aRecords)
        delete pRecord;
    m_aRecords.clear();
}

// Reads each entry of the block in one of three ways: the tool block goes to ReadToolRules, an
// entry with a type becomes a record of that class, and a plain value becomes an override from the
// entry's name to the value. A missing block still leaves the controller attached.
bool CAnimationController::Attach(CWorldObject* pOwner, CQVarObject* pParams)
{
    if (!CController::Attach(pOwner, pParams))
        return false;
    CQVarObjectPtr spBlock(pParams);
    if (!pParams && pOwner)
        spBlock = pOwner->GetSubObject(AnimationId(), false);
    if (!spBlock)
        return true;
    CQVarIterator* pChain = nullptr;
    spBlock->CreateIterator(pChain);
    while (pChain) {
        const CQSID sidName = pChain->GetName();
        const CQSID sidType = pChain->GetType();
        const CQVariant* pValue = pChain->GetConstVarPtr();
        if (sidName == ToolBlockId()) {
            if (CQVarObjectPtr spTools = pChain->GetVarObject())
                ReadToolRules(*spTools);
        } else if (!sidType.IsNull()) {
            // The type text names a class. Only classes with a factory that derive from
            // CComplexAnim are built; another type is skipped and is not read as an override.
            const TClassRecord* pRecord = FindClassByName(sidType.GetTextPointer());
            CComplexAnim* pAnim = nullptr;
            if (pRecord && pRecord->m_pfnFactory && IsClassDerivedFrom(pRecord, &CComplexAnim::s_ClassRecord))
                pAnim = CComplexAnim::DynamicCast(pRecord->m_pfnFactory());
            if (pAnim) {
                pAnim->SetId(sidName);
                CQVarObjectPtr spAnimBlock = pChain->GetVarObject();
                // A record joins the list only after both steps succeed, so FindAnimation cannot
                // return one that failed here.
                if (!pAnim->Init(spAnimBlock.Get()) || !pAnim->Resolve(pOwner)) {
                    delete pAnim;
                } else {
                    if (pValue && std::strcmp(pValue->ToValueText().GetText(), "loop") == 0)
                        pAnim->SetLooping(true);
                    m_aRecords.push_back(pAnim);
                }
            }
        } else if (pValue) {
            const CQSID sidTo = pValue->GetSID(true);
            // Definition overrides last forever at priority -1000, so an override posted later
            // with a higher priority is followed first. Their null requester means that
            // RemoveOverridesOf(nullptr) removes them too.
            if (!sidTo.IsNull())
                AddOverride(sidName, sidTo, -1000, AnimTimeForever(), nullptr);
        }
        CQVarIterator::NextVisible(pChain);
    }
    // The default tool hides while another tool shows.
    auto itDefault = std::find_if(m_aToolRules.begin(), m_aToolRules.end(),
                                  [](const TToolRule& r) { return r.m_sidTool == DefaultToolId(); });
    // Runs after the whole block is read because it needs the show lists of all rules. If a tool
    // shows on "dig", "dig" joins the default tool's hide list. An id that is also in the default
    // tool's own show list still shows, as IsToolShownFor tests that list first.
    if (itDefault != m_aToolRules.end()) {
        for (const TToolRule& rule : m_aToolRules)
            for (const CQSID& sid : rule.m_aShowOn)
                if (!Contains(itDefault->m_aHideOn, sid))
                    itDefault->m_aHideOn.push_back(sid);
    }
    return true;
}

// Builds one rule for each entry that has a sub-block; the default tool needs none. The entry's
// value names the model node, and without a value the entry's own name does.
void CAnimationController::ReadToolRules(CQVarObject& kBlock)
{
    static const CQSID s_sidShow("show", true);
    static const CQSID s_sidShowOn("show_on", true);
    static const CQSID s_sidHideOn("hide_on", true);
    CQVarIterator* pChain = nullptr;
    kBlock.CreateIterator(pChain);
    while (pChain) {
        const CQSID sidName = pChain->GetName();
        CQVarObjectPtr spRule = pChain->GetVarObject();
        if (spRule || sidName == DefaultToolId()) {
            TToolRule rule;
            rule.m_sidTool = sidName;
            const CQVariant* pValue = pChain->GetConstVarPtr();
            const CQString strValue = pValue ? pValue->ToValueText() : CQString();
            rule.m_strNode = strValue.IsEmpty() ? sidName.GetText() : strValue;
            rule.m_bDefaultShown = sidName == DefaultToolId();
            if (spRule) {
                int iShow = 0;
                if (spRule->GetInt(s_sidShow, iShow))
                    rule.m_bDefaultShown = iShow != 0;
                CQVarObjectPtr spShowOn = spRule->GetChild(s_sidShowOn, false);
                CQVarObjectPtr spHideOn = spRule->GetChild(s_sidHideOn, false);
                // Explicit lists are taken as they stand. Without them, the bare names in the
                // block are the exceptions to the default state: with show = 1 they are the
                // animations that hide the tool, with show = 0 those that show it.
                if (spShowOn || spHideOn) {
                    CollectNames(spShowOn.Get(), rule.m_aShowOn, CQSID());
                    CollectNames(spHideOn.Get(), rule.m_aHideOn, CQSID());
                } else if (rule.m_bDefaultShown) {
                    CollectNames(spRule.Get(), rule.m_aHideOn, s_sidShow);
                } else {
                    CollectNames(spRule.Get(), rule.m_aShowOn, s_sidShow);
                }
            }
            m_aToolRules.push_back(rule);
            // The rule was copied into the list, so the node and state must be set on the stored
            // copy. The reference holds only until the next push_back.
            TToolRule& added = m_aToolRules.back();
            if (m_pOwner && m_pOwner->GetModel()) {
                added.m_pNode = FindNodeByPath(m_pOwner->GetModel()->GetRoot(), added.m_strNode.GetText(), false);
                SetToolShown(added, added.m_bDefaultShown ? 1 : 0);
            } else {
                // Without a model there is no node to change; the wanted state is noted for
                // BindToolRules to apply later.
                added.m_iState = added.m_bDefaultShown ? 1 : 0;
            }
            m_uFlags |= CONTROLLER_POST_UPDATE;
        }
        CQVarIterator::NextVisible(pChain);
    }
}

// Looks the nodes up again in the owner's present model and carries each rule's state over to
// them.
void CAnimationController::BindToolRules()
{
    NiNode* pRoot = m_pOwner && m_pOwner->GetModel() ? m_pOwner->GetModel()->GetRoot() : nullptr;
    for (TToolRule& rule : m_aToolRules) {
        const int iState = rule.m_iState >= 0 ? rule.m_iState : (rule.m_bDefaultShown ? 1 : 0);
        rule.m_pNode = pRoot ? FindNodeByPath(pRoot, rule.m_strNode.GetText(), false) : nullptr;
        // SetToolShown ignores a state equal to the stored one. Resetting it to -1 forces the
        // state onto the newly bound node.
        rule.m_iState = -1;
        SetToolShown(rule, iState);
    }
}

void CAnimationController::SetOwner(CWorldObject* pOwner)
{
    // The old owner's link is cleared while m_pOwner still names that owner, and only if it points
    // to this controller.
    if (m_pOwner && m_pOwner != pOwner && m_pOwner->GetAnimationController() == this)
        m_pOwner->SetAnimationController(nullptr);
    if (pOwner)
        pOwner->SetAnimationController(this);
    CController::SetOwner(pOwner);
    // BindToolRules reads m_pOwner, so it has to follow the base call.
    if (pOwner)
        BindToolRules();
}

bool CAnimationController::AddRequest(int iPriority, TFixp xDuration, const void* pRequester, const CQSID& sidAnim)
{
    TRequest request{iPriority, pRequester, EndTimeOf(xDuration), sidAnim};
    InsertByPriority(m_lstRequests, request, [&](const TRequest& r) { return r.m_pRequester == pRequester; });
    Refresh();
    // Compares ids, not requests: the result is also true when another requester's request for the
    // same id is at the head.
    return sidAnim == m_sidCurrent;
}

// A requester holds at most one override per from id, so a repeated call replaces the earlier one;
// a null requester adds another each time.
bool CAnimationController::AddOverride(const CQSID& sidFrom, const CQSID& sidTo, int iPriority, TFixp xDuration,
                                       const void* pRequester)
{
    TOverride record{iPriority, pRequester, EndTimeOf(xDuration), sidFrom, sidTo, false};
    InsertByPriority(m_lstOverrides, record,
                     [&](const TOverride& r) { return r.m_pRequester == pRequester && r.m_sidFrom == sidFrom; });
    Refresh();
    return true;
}

bool CAnimationController::RemoveOverridesOf(const void* pRequester)
{
    m_lstOverrides.remove_if([&](const TOverride& r) { return r.m_pRequester == pRequester; });
    Refresh();
    return true;
}

void CAnimationController::ReassignOverrides(const void* pFrom, const void* pTo)
{
    if (pFrom == pTo)
        return;
    std::vector<CQSID, CQSTLAllocator<CQSID>> aMoved;
    for (const TOverride& r : m_lstOverrides)
        if (r.m_pRequester == pFrom)
            aMoved.push_back(r.m_sidFrom);
    if (aMoved.empty())
        return;
    // Clashing entries of the new requester go before the transfer; afterwards the two sets could
    // no longer be told apart. A null requester may hold duplicates, so nothing is removed for it.
    if (pTo)
        m_lstOverrides.remove_if([&](const TOverride& r) {
            return r.m_pRequester == pTo && std::find(aMoved.begin(), aMoved.end(), r.m_sidFrom) != aMoved.end();
        });
    for (TOverride& r : m_lstOverrides)
        if (r.m_pRequester == pFrom)
            r.m_pRequester = pTo;
    Refresh();
}

bool CAnimationController::RemoveRequestOf(const void* pRequester)
{
    auto it = std::find_if(m_lstRequests.begin(), m_lstRequests.end(),
                           [&](const TRequest& r) { return r.m_pRequester == pRequester; });
    if (it == m_lstRequests.end())
        return false;
    m_lstRequests.erase(it);
    Refresh();
    return true;
}

// Follows overrides in list order, so the highest priority wins at each hop. With A to B and B to
// C, A gives C. With A to B and B to A, both are used once and A comes back as A.
CQSID CAnimationController::ResolveAlias(CQSID sidId)
{
    for (TOverride& o : m_lstOverrides)
        o.m_bVisited = false;
    // Every hop restarts the walk; an override is followed once at most.
    bool bFollowed = true;
    while (bFollowed) {
        bFollowed = false;
        for (TOverride& o : m_lstOverrides) {
            if (o.m_bVisited || o.m_sidFrom != sidId)
                continue;
            // An override of an id to itself ends the search, which shields the id from the
            // overrides further down the list.
            if (o.m_sidTo == sidId)
                return sidId;
            o.m_bVisited = true;
            sidId = o.m_sidTo;
            bFollowed = true;
            break;
        }
    }
    return sidId;
}

// The controller's own records are searched only when aliases are resolved, and they come before a
// model animation with the same id. Without an owner, a model or an id the answer is null.
CAnimation* CAnimationController::FindAnimation(bool bResolveAlias, CQSID sidId)
{
    if (!m_pOwner || !m_pOwner->GetModel() || sidId.IsNull())
        return nullptr;
    if (bResolveAlias) {
        sidId = ResolveAlias(sidId);
        for (CAnimation* pRecord : m_aRecords)
            if (pRecord->GetId() == sidId)
                return pRecord;
    }
    return m_pOwner->GetModel()->FindAnimByKey(sidId);
}

void CAnimationController::Refresh()
{
    CAnimation* pOld = FindAnimation(true, m_sidCurrent);
    m_sidCurrent = m_lstRequests.empty() ? CQSID() : m_lstRequests.front().m_sidAnim;
    CAnimation* pNew = FindAnimation(true, m_sidCurrent);
    // Records are compared, not ids: two ids that lead to the same record cause no stop or start.
    if (pNew != pOld) {
        const TFixp t = AnimationLogicTime();
        if (pOld)
            pOld->OnStopped(t);
        if (pNew)
            pNew->OnStarted(t);
    }
    // Asked on every Refresh, even when the record is unchanged, because a record can move on to
    // another sequence while it plays.
    CGBSequence* pSequence = pNew ? pNew->GetSequence() : nullptr;
    m_iCurrentSequence = pSequence ? pSequence->m_iSequenceId : -2;
    if (m_pOwner && (m_pOwner->GetStateWord() & 0x4u) == 0) {
        NiCharacterAnimator* pkSet = GetAnimationSet(m_pOwner);
        if (pkSet && pkSet->m_iRequestedID != m_iCurrentSequence)
            SetActiveSequence(m_iCurrentSequence, pkSet);
    }
}

int CAnimationController::UpdatePhase2(float fTime)
{
    const TFixp xTime = AnimFromFloat(fTime);
    // The current record is stepped before expiry is tested, so a request that ends at this time
    // gets one last Update before Refresh replaces it.
    if (CAnimation* pCurrent = FindAnimation(true, m_sidCurrent))
        pCurrent->Update(xTime);
    RemoveExpired(m_lstOverrides, xTime);
    RemoveExpired(m_lstRequests, xTime);
    Refresh();
    return RESULT_BUSY;
}

// The show list wins over the hide list, and the default decides for an id in neither.
int CAnimationController::IsToolShownFor(const TToolRule& rule, const CQSID& sidAnim)
{
    if (Contains(rule.m_aShowOn, sidAnim))
        return 1;
    if (Contains(rule.m_aHideOn, sidAnim))
        return 0;
    return rule.m_bDefaultShown ? 1 : 0;
}

bool CAnimationController::SetToolShown(TToolRule& rule, int iShown)
{
    if (iShown < 0 || iShown == rule.m_iState)
        return false;
    // The state is stored even when no node is bound, so BindToolRules can apply it once there is
    // one.
    rule.m_iState = iShown;
    NiAVObject* pNode = rule.m_pNode;
    if (!pNode)
        return false;
    const bool bShown = iShown != 0;
    pNode->SetAppCulled(!bShown);
    pNode->SetSelectiveUpdate(bShown);
    pNode->SetScale(bShown ? 1.0f : 0.0f);
    if (CWorldObject* pObject = FindWorldObjectForNode(pNode, false))
        pObject->RefreshShown();
    return !bShown;
}

void CAnimationController::PostUpdate(float fTime)
{
    if (m_aToolRules.empty())
        return;
    // A non-null animator also proves that the owner and its model exist, which the lines below
    // rely on.
    NiCharacterAnimator* pkSet = GetAnimationSet(m_pOwner);
    if (!pkSet)
        return;
    const int32_t iPlaying = pkSet->GetPlayingID();
    if (iPlaying == m_iLastAnimatorSequence)
        return;
    m_iLastAnimatorSequence = iPlaying;
    // A sequence the model does not know leaves the last known id in place, so the tools keep
    // following that one.
    if (CGBSequence* pRecord = m_pOwner->GetModel()->FindSequence(iPlaying))
        m_sidToolAnim = pRecord->m_sidId;
    bool bHid = false;
    // The call stands left of the "or" so that it runs for every rule; the other way round, the
    // first hidden tool would stop the rest from being set.
    for (TToolRule& rule : m_aToolRules)
        bHid = SetToolShown(rule, IsToolShownFor(rule, m_sidToolAnim)) || bHid;
    // A node just hidden has left the selective update, so a pass from the root brings its zero
    // scale into the world data.
    if (bHid)
        if (NiNode* pRoot = m_pOwner->GetModel()->GetRoot())
            pRoot->Update(fTime, false);
}

// Binds the records to the new model and starts afresh. The tool nodes pointed into the old model,
// so BindToolRules has to find them again.
bool CAnimationController::OnModelChanged(TModelData*, CQObject*)
{
    for (CAnimation* pRecord : m_aRecords)
        pRecord->Resolve(m_pOwner);
    // With the current id cleared, Refresh finds no old record: it sends no stop, and the new
    // record is started even if its id is the same as before.
    m_sidCurrent = CQSID();
    m_iCurrentSequence = -2;
    m_sidToolAnim = CQSID();
    m_iLastAnimatorSequence = -2;
    SetActive(GetAnimationSet(m_pOwner) != nullptr);
    Refresh();
    BindToolRules();
    return true;
}

QCLASS_REGISTER(CAnimationController, CWorldObject::CController)

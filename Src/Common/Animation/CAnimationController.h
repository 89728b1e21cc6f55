#pragma once
// CAnimationController: what an animated object shows. Others post requests
// (an animation id at a priority for a time, on behalf of a requester) and
// definitions add overrides (one id played as another); the controller
// picks the first request, follows the overrides, steps the record it finds
// and hands the record's sequence to the character animator. Tool rules
// ("auto_show_hide") show and hide parts of the model by the animation that
// plays. Id "animation", priority -1000: it runs after the object's other
// controllers in update phase 2.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CAnimation;
class NiAVObject;
class NiCharacterAnimator;

class CAnimationController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAnimationController)

public:
    struct TRequest
    {
        int m_iPriority = 0;
        const void* m_pRequester = nullptr;
        TFixp m_xEndTime{0};
        CQSID m_sidAnim;
    };
    struct TOverride
    {
        int m_iPriority = 0;
        const void* m_pRequester = nullptr;
        TFixp m_xEndTime{0};
        CQSID m_sidFrom;
        CQSID m_sidTo;
        bool m_bVisited = false;
    };
    struct TToolRule
    {
        CQSID m_sidTool;
        CQString m_strNode;
        bool m_bDefaultShown = false;
        std::vector<CQSID, CQSTLAllocator<CQSID>> m_aShowOn;
        std::vector<CQSID, CQSTLAllocator<CQSID>> m_aHideOn;
        NiAVObject* m_pNode = nullptr;   // in the owner's model; not counted
        int m_iState = -1;               // -1 not applied, 0 hidden, 1 shown
    };
    using TRequestList = std::list<TRequest, CQSTLAllocator<TRequest>>;
    using TOverrideList = std::list<TOverride, CQSTLAllocator<TOverride>>;
    using TRecordList = std::vector<CAnimation*, CQSTLAllocator<CAnimation*>>;
    using TToolRuleList = std::vector<TToolRule, CQSTLAllocator<TToolRule>>;

    CAnimationController();
    ~CAnimationController() override;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetOwner(CWorldObject* pOwner) override;
    int GetPriority() const override { return -1000; }
    int UpdatePhase2(float fTime) override;
    void PostUpdate(float fTime) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;

    // True when the id is the current id afterwards.
    bool AddRequest(int iPriority, TFixp xDuration, const void* pRequester, const CQSID& sidAnim);
    bool AddOverride(const CQSID& sidFrom, const CQSID& sidTo, int iPriority, TFixp xDuration,
                     const void* pRequester);
    bool RemoveOverridesOf(const void* pRequester);
    // The requester's overrides pass to another, in place; an override of
    // the new requester with the same from id gives way to them.
    void ReassignOverrides(const void* pFrom, const void* pTo);
    // Removes the first request of the requester; false without one.
    bool RemoveRequestOf(const void* pRequester);
    void Refresh();
    CQSID ResolveAlias(CQSID sidId);
    CAnimation* FindAnimation(bool bResolveAlias, CQSID sidId);

    const CQSID& GetCurrentId() const { return m_sidCurrent; }
    int32_t GetCurrentSequenceId() const { return m_iCurrentSequence; }
    const TRequestList& GetRequests() const { return m_lstRequests; }
    const TOverrideList& GetOverrides() const { return m_lstOverrides; }
    const TRecordList& GetRecords() const { return m_aRecords; }
    const TToolRuleList& GetToolRules() const { return m_aToolRules; }

    static int IsToolShownFor(const TToolRule& rule, const CQSID& sidAnim);
    // True when the rule's bound node was just hidden.
    static bool SetToolShown(TToolRule& rule, int iShown);

private:
    void ReadToolRules(CQVarObject& kBlock);
    void BindToolRules();
    void FreeRecords();

    TRequestList m_lstRequests;
    TOverrideList m_lstOverrides;
    CQSID m_sidCurrent;
    int32_t m_iCurrentSequence = -2;
    CQSID m_sidToolAnim;
    int32_t m_iLastAnimatorSequence = -2;
    TRecordList m_aRecords;
    TToolRuleList m_aToolRules;
};

// A null set, or an unknown sequence id other than -2, changes nothing
// (false); otherwise the animator's requested sequence becomes the id.
bool SetActiveSequence(int32_t iSequenceId, NiCharacterAnimator* pkSet);
// The object's animation controller, made when the object has none and its
// model has an animation set; null otherwise.
CAnimationController* MakeSureOfAnimationController(CWorldObject& kObject);
// The character animator of the object's model, or null.
NiCharacterAnimator* GetAnimationSet(CWorldObject* pObject);

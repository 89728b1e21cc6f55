#pragma once
// CAttachmentsController: the attachments of one owner. It makes them from
// the owner's "attachments" block or on request, keeps them linked into the
// owner's scene tree through model changes, passes the update phases on to
// them while it holds any, and destroys them. Id "attachments"; left out of
// the checksum record (flag value 2).
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQAllocator.h"

class CAttachment;
class NiAVObject;
class NiNode;

class CAttachmentsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAttachmentsController)

public:
    enum : uint32_t
    {
        CONTROLLER_NO_CHECKSUM = 0x2,
    };
    using TAttachmentList = std::list<CAttachment*, CQSTLAllocator<CAttachment*>>;
    using TNodeList = std::vector<NiAVObject*, CQSTLAllocator<NiAVObject*>>;

    CAttachmentsController();
    ~CAttachmentsController() override;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetOwner(CWorldObject* pOwner) override;
    int UpdatePhase1(float fTime) override;
    int UpdatePhase2(float fTime) override;
    int UpdatePhase3(float fTime) override;
    void PostUpdate(float fTime) override;
    bool OnModelChanged(TModelData* pOldModel, CQObject* pToken) override;

    // The number made, -1 when refused (no budget, no model, no definition,
    // an owner that is not a map object).
    virtual int AttachModel(const char* pszNode, const char* pszModel, CQVarObject* pVars, TModelData** ppOut);
    virtual int RemoveByNodeAndModel(const char* pszNode, const char* pszModel);
    virtual int RemoveByNode(const char* pszNode, bool bHandOver);
    virtual int RemoveAll(bool bHandOver);
    virtual bool Remove(CAttachment* pAttachment, bool bHandOver);
    virtual void CheckEmpty();
    // Unlinks and forgets the attachment without destroying it.
    virtual bool Detach(CAttachment* pAttachment);
    virtual void Collect(const char* pszNode, TAttachmentList& out);
    virtual bool GetAnimTimes(const char* pszNode, const char* pszModel, float& fLength, float& fAction);
    virtual bool GetCreationTime(const char* pszNode, const char* pszModel, TFixp& xTime);

    void ShowAttachments(bool bShow);
    // The nodes AttachModel would hang the model on, without the budget:
    // -1 when the model cannot be had.
    int CountTargets(const char* pszNode, const char* pszModel);
    // The object-initialisation hook: a controller for an object with an
    // "attachments" block and none yet.
    static bool CreateByRule(CWorldObject* pObject);

    const TAttachmentList& GetAttachments() const { return m_lstAttachments; }

private:
    void FindTargets(const char* pszNode, TNodeList& out);
    void LinkAttachment(CAttachment& kAttachment, NiNode& kNode, float fTime);
    void UnlinkAttachment(CAttachment& kAttachment, bool bHandOver);
    // Takes the listed attachments out, unlinks and ends them, then
    // recomputes the owner's flags.
    int RemoveWhere(bool (*pfnMatch)(CAttachment&, const void*), const void* pContext, bool bHandOver);
    void RecomputeOwnerFlag(uint32_t uFlag);
    void SetAllPhases(bool bOn);

    TAttachmentList m_lstAttachments;   // one reference each
    TNodeList m_aRootNodes;
};

// The attachment budget as a count (the effect budgets' attachment entry).
int32_t GetAttachmentBudget();

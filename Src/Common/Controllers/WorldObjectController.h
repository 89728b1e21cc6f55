#pragma once
// CWorldObject::CController: the base of the behaviours attached to a world
// object. A controller is made through its class record's factory and put to
// work by Attach, which ends with SetOwner; SetOwner alone adds it to and
// removes it from owner lists, and the last Release deletes it. A new
// controller is active, ownerless, without an id, parameters or phase bits.
#include <cstdint>

#include "Src/Common/World/WorldObject.h"
#include "library/foundation/CQVarObject.h"

class CQVarTree;

class CWorldObject::CController : public CQVarObject
{
    QCLASS_DECLARE(CController)

public:
    enum : uint32_t
    {
        CONTROLLER_ACTIVE = 0x1,
        // The update passes the controller wants.
        CONTROLLER_PHASE1 = 0x10000000u,
        CONTROLLER_PHASE2 = 0x20000000u,
        CONTROLLER_PHASE3 = 0x40000000u,
        CONTROLLER_POST_UPDATE = 0x80000000u,
        CONTROLLER_PHASES = 0xF0000000u,
    };
    // What an update step returns.
    enum : int
    {
        RESULT_NONE = 0,
        RESULT_BUSY = 1,
        RESULT_END_PASS = 2,
        RESULT_DETACH = 3,
        RESULT_DETACH_TOO = 4,
        RESULT_END_OBJECT = 5,
        RESULT_END_OBJECT_6 = 6,
    };

    CController() = default;
    ~CController() override;

    // The class record's factory: a new controller with no references, or
    // null when the memory manager has no storage.
    static CQObject* CreateInstance();

    // Variables: the params first, then the owner's; writes go to the params
    // (created on the first write), never to the owner.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    // A chain of the params' block (created there when asked) and the
    // owner's; null when neither exists.
    CQVarObjectPtr GetChild(CQSID sidName, bool bCreate) override;

    virtual bool Attach(CWorldObject* pOwner, CQVarObject* pParams);
    virtual void SetActive(bool bOn);
    virtual void SetId(const CQSID& sidId);
    virtual CQSID GetId() const;
    virtual void SetOwner(CWorldObject* pOwner);
    virtual CWorldObject* GetOwner() const;
    virtual int GetPriority() const;
    virtual int UpdatePhase1(float fTime);
    virtual int UpdatePhase2(float fTime);
    virtual int UpdatePhase3(float fTime);
    virtual void PostUpdate(float fTime);
    // The returned object is kept alive until the model change is complete.
    virtual CQObject* OnModelChanging(TModelData* pNewModel);
    virtual bool OnModelChanged(TModelData* pOldModel, CQObject* pToken);
    // Full: "id" and "type" (what RestoreController needs); always "active".
    virtual void Save(CQVarObject& target, bool bFull);

    // The owner's destructor: the owner is gone, the controller lives on.
    void ForgetOwner() { m_pOwner = nullptr; }
    CQVarObject* GetParams() const { return m_spParams.Get(); }
    uint32_t GetFlags() const { return m_uFlags; }
    bool IsActive() const { return (m_uFlags & CONTROLLER_ACTIVE) != 0; }

protected:
    CQVarObject* GetOrCreateParams();

    CWorldObject* m_pOwner = nullptr;   // not counted
    CQSID m_sidId;
    CQVarObjectPtr m_spParams;
    uint32_t m_uFlags = CONTROLLER_ACTIVE;
};

// Called, in builds with assertions, when the controller whose update is
// running is removed; the default asserts. Tests install a recorder. Returns
// the previous hook.
using TRunningControllerAssert = void (*)(const char* pszMessage);
TRunningControllerAssert SetRunningControllerAssert(TRunningControllerAssert pfnHook);

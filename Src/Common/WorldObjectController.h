#pragma once
// CWorldObject::CController: the base of the behaviours attached to a world
// object. A controller is made through its class record's factory and put to
// work by attaching it to an owner; until then it is active, ownerless,
// without an id and without parameters.
#include <cstdint>

#include "Src/Common/WorldObject.h"
#include "library/foundation/CQVarObject.h"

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
    };

    CController() = default;
    ~CController() override = default;

    // The class record's factory: a new controller with no references, or
    // null when the memory manager has no storage.
    static CQObject* CreateInstance();

    CWorldObject* GetOwner() const { return m_pOwner; }
    // Not counted: an owner outlives its controllers.
    void SetOwner(CWorldObject* pOwner) { m_pOwner = pOwner; }
    const CQSID& GetId() const { return m_sidId; }
    void SetId(const CQSID& sidId) { m_sidId = sidId; }
    CQVarObject* GetParams() const { return m_spParams.Get(); }
    uint32_t GetFlags() const { return m_uFlags; }
    bool IsActive() const { return (m_uFlags & CONTROLLER_ACTIVE) != 0; }

protected:
    CWorldObject* m_pOwner = nullptr;   // not counted
    CQSID m_sidId;
    CQVarObjectPtr m_spParams;
    uint32_t m_uFlags = CONTROLLER_ACTIVE;
};

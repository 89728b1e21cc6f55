#pragma once
// CCooldownsController: the end times of an actor's cooldowns, by the
// number of the action's or ability's id (bit 31 cleared). Never updated;
// the map is only looked up, never walked, so its order cannot matter.
#include <cstdint>
#include <unordered_map>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/TFixp.h"

class CCooldownsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CCooldownsController)

public:
    CCooldownsController();
    ~CCooldownsController() override = default;

    // The stored end time; false without one.
    bool Find(uint32_t uId, TFixp& out) const;
    void Set(uint32_t uId, TFixp xEnd);

    static uint32_t Key(uint32_t uId) { return uId & 0x7FFFFFFFu; }

private:
    std::unordered_map<uint32_t, TFixp> m_kEnds;
};

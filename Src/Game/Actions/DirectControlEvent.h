// The keys of a directly controlled unit on their way to every machine.
#pragma once

#include <cstdint>

#include "library/net/CQEventQueue.h"

struct TDirectControlInput;

// A unit's W/S/A/D direction and the camera heading. Only this event sets the
// unit's direct-control input; it starts direct control when the input is
// not active yet.
class CDirectControlEvent : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CDirectControlEvent)

public:
    enum : int
    {
        HEADING_STEPS = 4096,   // the heading in sine-table steps
        DATA_SIZE = 64,
    };

    CDirectControlEvent() = default;
    CDirectControlEvent(uint32_t uUnit, int iSideways, int iForward, int iHeading);

    int GetDataSize() override { return DATA_SIZE; }
    void Execute() override;
    // Refuses a missing key, a zero unit, an axis outside -1..1 and a
    // heading outside 0..4095.
    bool Load(CQVarObject& source) override;
    bool Save(CQVarObject& target) override;

    // The heading in steps for a camera yaw in degrees.
    static int HeadingFromYaw(float fYawDegrees);
    // The record the event gives the unit.
    TDirectControlInput MakeInput() const;

    uint32_t m_uUnit = 0;
    int m_iSideways = 0;
    int m_iForward = 0;
    int m_iHeading = 0;
};

// Queues the event on the map's queue; false without a queue.
bool IssueDirectControlEvent(uint32_t uUnit, int iSideways, int iForward, float fYawDegrees);

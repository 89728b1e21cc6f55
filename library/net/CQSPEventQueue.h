#pragma once
// The queues of a game on one machine: CQSPEventQueue stamps each added
// event with the current time and player 1 and hands it out at that time;
// CQReplayEventQueue plays back the events of a recording (LoadEvents) and
// stops the simulation at its end.
#include <deque>

#include "library/net/CQEventQueue.h"

class CQSPEventQueue : public CQEventQueue
{
    QCLASS_DECLARE(CQSPEventQueue)

public:
    using TEventList = std::deque<CEvent*, CQSTLAllocator<CEvent*>>;

    CQSPEventQueue();
    ~CQSPEventQueue() override;

    bool CanAdvance() override;
    void SetTime(TFixp fTime) override;
    bool GetEvent(CEvent*& rpEvent) override;
    // The queued event is a copy that went through the event's stream bytes.
    bool AddEvent(CEvent* pEvent) override;

    TFixp GetTime() const { return m_fTime; }
    size_t GetQueuedCount() const { return m_lstEvents.size(); }

protected:
    TEventList m_lstEvents;
    TFixp m_fTime{};
};

class CQReplayEventQueue : public CQEventQueue
{
    QCLASS_DECLARE(CQReplayEventQueue)

public:
    using TEventList = std::deque<CEvent*, CQSTLAllocator<CEvent*>>;

    CQReplayEventQueue();
    ~CQReplayEventQueue() override;

    bool CanAdvance() override;
    void SetTime(TFixp fTime) override;
    bool GetEvent(CEvent*& rpEvent) override;
    // Commands given during a replay have no effect.
    bool AddEvent(CEvent* pEvent) override;
    // A replay takes no recorder: the object handed over is released.
    bool SetRecorder(CQVarObject* pRecorder) override;
    // Sections "#1", "#2", ... until one is missing; a section without a
    // loadable event of a known class is skipped.
    virtual bool LoadEvents(CQVarObject& source);

    TFixp GetTime() const { return m_fTime; }
    size_t GetQueuedCount() const { return m_lstEvents.size(); }

protected:
    TEventList m_lstEvents;
    TFixp m_fTime{};
    uint8_t m_bTakenSinceStep = 0;
};

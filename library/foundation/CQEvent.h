#pragma once
// Events, their handlers and the event manager. An event kind is a 32-bit id
// (category in the high 16 bits, code in the low 16) held in a variable of
// its own; events point at that variable, so a kind is recognised by pointer
// or by value.
#include <cstdint>
#include <list>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQObject.h"

class CQEventHandler;
class CQEventManager;

enum : uint32_t
{
    EVENT_CATEGORY_MASK = 0xFFFF0000u,
    EVENT_CODE_MASK = 0x0000FFFFu,
    EVENT_POOL_SIZE = 32,
};

constexpr uint32_t MakeEventId(uint32_t uCategory, uint32_t uCode)
{
    return (uCategory << 16) | (uCode & EVENT_CODE_MASK);
}

class CQEvent : public CQObject
{
    QCLASS_DECLARE(CQEvent)

    CQEvent() = default;
    explicit CQEvent(const uint32_t* pId, float fTime = 0.0f, float fPeriod = 0.0f, CQEventHandler* pTarget = nullptr)
        : m_pId(pId), m_fTime(fTime), m_pTarget(pTarget), m_fPeriod(fPeriod)
    {
    }

    uint32_t GetId() const { return m_pId ? *m_pId : 0; }

    const uint32_t* m_pId = nullptr;  // null marks a free pooled event
    float m_fTime = 0.0f;             // due time on the application clock, seconds
    uint32_t m_uSequence = 0;         // stamped when queued
    CQEventHandler* m_pTarget = nullptr;  // sees the event before everyone else
    float m_fPeriod = 0.0f;           // > 0: queued again one period after each delivery
};

class CQEventHandler : public CQObject
{
    QCLASS_DECLARE(CQEventHandler)

    CQEventHandler() = default;
    // True lets the event go on to the next handler; false consumes it.
    virtual bool OnEvent(CQEvent* pEvent);
};

// The handler that the window base and the camera controller embed. Its
// subscriptions are undone when it is destroyed.
class CQEventSink : public CQEventHandler
{
    QCLASS_DECLARE(CQEventSink)

    using TKindList = std::list<const uint32_t*, CQSTLAllocator<const uint32_t*>>;

    // Holds a reference to the manager.
    explicit CQEventSink(CQObject* pOwner = nullptr, CQEventManager* pManager = nullptr);
    ~CQEventSink() override;
    CQEventSink(const CQEventSink&) = delete;
    CQEventSink& operator=(const CQEventSink&) = delete;

    // Appends the kind (again when already there) and registers the sink with
    // its manager; false, and nothing recorded, without a manager.
    bool Subscribe(const uint32_t* pId, int iPriority);

    CQObject* GetOwner() const { return m_pOwner; }
    CQEventManager* GetManager() const { return m_pManager; }
    const TKindList& GetKinds() const { return m_Kinds; }

    friend void UnregisterAllEvents(CQEventSink* pSink);

private:
    CQObject* m_pOwner;
    CQEventManager* m_pManager;
    TKindList m_Kinds;  // subscription order
};

// Removes every registration in the sink's list, front first, then releases
// the sink's manager. Nothing happens for a sink without a manager.
void UnregisterAllEvents(CQEventSink* pSink);

class CQEventManager : public CQRefObject
{
    QCLASS_DECLARE(CQEventManager)

    struct THandlerEntry
    {
        uint16_t m_uCode;  // 0: every code of the category
        int32_t m_iPriority;
        CQEventHandler* m_pHandler;  // null: removed during a delivery, purged after it
        uint64_t m_uStamp;  // order of addition: a walk skips entries added after it began
    };
    using THandlerList = std::list<THandlerEntry, CQSTLAllocator<THandlerEntry>>;
    struct TCategoryEntry
    {
        uint32_t m_uCategory;
        THandlerList m_Handlers;  // descending priority
    };
    using TCategoryList = std::list<TCategoryEntry, CQSTLAllocator<TCategoryEntry>>;
    using TEventQueue = std::list<CQEvent*, CQSTLAllocator<CQEvent*>>;

    CQEventManager();
    ~CQEventManager() override;
    CQEventManager(const CQEventManager&) = delete;
    CQEventManager& operator=(const CQEventManager&) = delete;

    // Queues an event of that kind due now: a pooled one while any is free.
    virtual bool Post(const uint32_t* pId);
    // Due at its time + period (the current time + period when its time is
    // 0); after every event due at the same time. An event already queued is
    // moved, never held twice.
    virtual bool Queue(CQEvent* pEvent);
    // Takes the event out of the queue and leaves it to the caller. An event
    // removed while it is being delivered is not queued again.
    virtual void Remove(CQEvent* pEvent);
    virtual int GetQueueCount() const;
    virtual TEventQueue::iterator GetQueueBegin();
    // Delivers every event due at or before fTime, under the user-interface
    // lock and the application's lock.
    virtual void Dispatch(float fTime);
    virtual void Deliver(CQEvent* pEvent);
    // Among equal priorities the handler added last is called first. A
    // handler added during a delivery (ChangePriority adds it again) is first
    // called for the next event.
    virtual bool AddHandler(CQEventHandler* pHandler, const uint32_t* pId, int iPriority);
    // Removes the handler's first entry in the kind's category.
    virtual bool RemoveHandler(CQEventHandler* pHandler, const uint32_t* pId);
    virtual void ChangePriority(CQEventHandler* pHandler, const uint32_t* pId, int iChange);

    bool IsPooled(const CQEvent* pEvent) const;
    int GetFreePoolCount() const;

private:
    TCategoryEntry& FindCategory(uint32_t uCategory);
    void PurgeRemovedHandlers();

    TEventQueue m_Queue;
    uint32_t m_uNextSequence = 1;
    TCategoryList m_Categories;
    CQEvent m_aPool[EVENT_POOL_SIZE];
    // What a handler did to the event that Dispatch is delivering: a later
    // Remove or Queue decides what Dispatch does with it afterwards.
    enum EDispatchState : uint8_t { DISPATCH_DELIVERING, DISPATCH_REMOVED, DISPATCH_REQUEUED };
    CQEvent* m_pDispatching = nullptr;
    EDispatchState m_eDispatchState = DISPATCH_DELIVERING;
    int m_iDeliverDepth = 0;
    uint64_t m_uNextHandlerStamp = 0;
    bool m_bHandlersRemoved = false;
};

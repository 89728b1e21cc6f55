/*
 * Keeps events in a queue sorted by due time and hands the due ones to registered handlers.
 * Dispatch takes an event off the front, and Deliver shows it to its target, then to the handlers
 * of its id's category in descending priority until one consumes it. What a handler did to the
 * event meanwhile, recorded in m_eDispatchState by Queue and Remove, decides whether it is queued
 * again, freed or left alone. Sinks remember their kinds and hold a reference to the manager, so
 * that their registrations can be undone.
 */
#include "library/foundation/CQEvent.h"

#include <cmath>
#include <cstdint>

#include "library/foundation/CQAppServices.h"

bool CQEventHandler::OnEvent(CQEvent*)
{
    // A handler that does not override this never hides an event from those after it.
    return true;
}

CQEventSink::CQEventSink(CQObject* pOwner, CQEventManager* pManager) : m_pOwner(pOwner), m_pManager(pManager)
{
    // Balanced by the Release in UnregisterAllEvents, which may run before the destructor.
    if (m_pManager)
        m_pManager->AddRef();
}

CQEventSink::~CQEventSink()
{
    // Does nothing when the sink was unregistered earlier, because its manager pointer is null by
    // then.
    UnregisterAllEvents(this);
}

bool CQEventSink::Subscribe(const uint32_t* pId, int iPriority)
{
    if (!m_pManager)
        return false;
    // A kind subscribed twice is listed twice and registered twice, so the list holds one element
    // for each registration to undo.
    m_Kinds.push_back(pId);
    return m_pManager->AddHandler(this, pId, iPriority);
}

void UnregisterAllEvents(CQEventSink* pSink)
{
    if (!pSink || !pSink->m_pManager)
        return;
    while (!pSink->m_Kinds.empty())
    {
        // RemoveHandler takes the sink's first entry in the category whatever its code. Two kinds
        // of one category may thus go in the other order, but two calls still remove both.
        pSink->m_pManager->RemoveHandler(pSink, pSink->m_Kinds.front());
        pSink->m_Kinds.pop_front();
    }
    CQEventManager* pManager = pSink->m_pManager;
    // Cleared before Release, which may destroy the manager; a second call then returns at the
    // top.
    pSink->m_pManager = nullptr;
    pManager->Release();
}

CQEventManager::CQEventManager() = default;

CQEventManager::~CQEventManager()
{
    for (CQEvent* pEvent : m_Queue)
    {
        // Pooled events are elements of m_aPool and must not be passed to delete.
        if (!IsPooled(pEvent))
            delete pEvent;
    }
    m_Queue.clear();
    for (CQEvent& event : m_aPool)
        event.m_pId = nullptr;
    m_Categories.clear();
}

bool CQEventManager::IsPooled(const CQEvent* pEvent) const
{
    // Compared as integers, since ordering pointers to unrelated objects is unspecified in C++.
    // The end address is one past the last element and is excluded.
    uintptr_t uAddress = reinterpret_cast<uintptr_t>(pEvent);
    return uAddress >= reinterpret_cast<uintptr_t>(&m_aPool[0]) &&
           uAddress < reinterpret_cast<uintptr_t>(&m_aPool[EVENT_POOL_SIZE]);
}

int CQEventManager::GetFreePoolCount() const
{
    int iFree = 0;
    for (const CQEvent& event : m_aPool)
        iFree += event.m_pId ? 0 : 1;
    return iFree;
}

bool CQEventManager::Post(const uint32_t* pId)
{
    CQEvent* pEvent = nullptr;
    {
        // Finding a free slot and claiming it must happen under one lock, or two threads could
        // take the same slot. Setting m_pId is what claims it.
        CQAppLock lock;
        for (CQEvent& event : m_aPool)
        {
            if (!event.m_pId)
            {
                pEvent = &event;
                pEvent->m_pId = pId;
                pEvent->m_fTime = CQAppServices::CurrentTime();
                // A pooled event may come back from a delivery with a period
                // or target set by a handler; a posted event has neither.
                pEvent->m_fPeriod = 0.0f;
                pEvent->m_pTarget = nullptr;
                break;
            }
        }
    }
    if (!pEvent)
    {
        // All 32 slots are taken. The new event has time 0, which Queue reads as now, and Dispatch
        // deletes it after delivery.
        pEvent = new CQEvent(pId);
        if (!pEvent)
            return false;
    }
    return Queue(pEvent);
}

bool CQEventManager::Queue(CQEvent* pEvent)
{
    if (!pEvent)
        return false;
    // The main thread advances the application's clock under this lock, and
    // events are posted from the loading thread too.
    CQAppLock lock;
    float fBase = pEvent->m_fTime != 0.0f ? pEvent->m_fTime : CQAppServices::CurrentTime();
    // The next due time counts from the previous one, not from the delivery, so a late periodic
    // event catches up. Due at 10 with period 0.5, Dispatch(11.2) delivers it for 10, 10.5 and 11
    // and leaves it queued for 11.5.
    float fDue = fBase + pEvent->m_fPeriod;
    // A period below the clock's resolution at this time would leave the due
    // time where it was, and Dispatch would deliver the event for ever.
    if (pEvent->m_fPeriod > 0.0f && fDue <= fBase)
        fDue = std::nextafter(fBase, INFINITY);

    pEvent->m_fTime = fDue;
    // Held twice, the event would be delivered after being freed or destroyed.
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it)
    {
        if (*it == pEvent)
        {
            m_Queue.erase(it);
            break;
        }
    }
    // Tells Dispatch that the event is in the queue again and no longer its to free.
    if (pEvent == m_pDispatching)
        m_eDispatchState = DISPATCH_REQUEUED;
    auto itPos = m_Queue.begin();
    // Stops at the first later event, so equal times keep their order of queueing: 2 goes into 1,
    // 2, 3 just before the 3.
    while (itPos != m_Queue.end() && !((*itPos)->m_fTime > fDue))
        ++itPos;
    m_Queue.insert(itPos, pEvent);
    pEvent->m_uSequence = m_uNextSequence++;
    return true;
}

void CQEventManager::Remove(CQEvent* pEvent)
{
    CQAppLock lock;
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it)
    {
        if (*it == pEvent)
        {
            m_Queue.erase(it);
            break;
        }
    }
    // The event being delivered has already left the queue, so the loop above cannot find it; the
    // state carries the removal to Dispatch. The null test matters because m_pDispatching is null
    // between deliveries.
    if (pEvent && pEvent == m_pDispatching)
        m_eDispatchState = DISPATCH_REMOVED;
}

int CQEventManager::GetQueueCount() const
{
    return static_cast<int>(m_Queue.size());
}

CQEventManager::TEventQueue::iterator CQEventManager::GetQueueBegin()
{
    return m_Queue.begin();
}

void CQEventManager::Dispatch(float fTime)
{
    CQAppLock lock(true);
    // The front is read afresh each time round, since handlers may post, queue or remove events.
    while (!m_Queue.empty() && m_Queue.front()->m_fTime <= fTime)
    {
        CQEvent* pEvent = m_Queue.front();
        // Taken out before delivery, so a nested Dispatch cannot deliver the same event again.
        m_Queue.pop_front();

        // A handler may dispatch again; each level tracks its own event.
        CQEvent* pOuterEvent = m_pDispatching;
        EDispatchState eOuterState = m_eDispatchState;
        m_pDispatching = pEvent;
        m_eDispatchState = DISPATCH_DELIVERING;
        Deliver(pEvent);
        EDispatchState eState = m_eDispatchState;
        m_pDispatching = pOuterEvent;
        m_eDispatchState = eOuterState;

        // The event must not be touched here: a nested Dispatch may already have delivered and
        // deleted it.
        if (eState == DISPATCH_REQUEUED)
            continue;
        // An undisturbed periodic event goes back into the queue. Otherwise a pooled one frees its
        // slot, even when a handler removed it, and an allocated one is deleted unless removed.
        if (eState == DISPATCH_DELIVERING && pEvent->m_fPeriod > 0.0f)
            Queue(pEvent);
        else if (IsPooled(pEvent))
            pEvent->m_pId = nullptr;
        else if (eState == DISPATCH_DELIVERING)
            delete pEvent;
        // An allocated event removed during its delivery now belongs to the
        // caller that removed it.
    }
}

void CQEventManager::Deliver(CQEvent* pEvent)
{
    if (!pEvent)
        return;
    // A target that returns false keeps the event from all registered handlers. It also sees
    // events without an id, which stop at the next test.
    if (pEvent->m_pTarget && !pEvent->m_pTarget->OnEvent(pEvent))
        return;
    if (!pEvent->m_pId)
        return;
    uint32_t uId = *pEvent->m_pId;
    uint16_t uCode = static_cast<uint16_t>(uId & EVENT_CODE_MASK);
    // The reference stays valid if handlers add categories meanwhile, because a std::list does not
    // move its elements.
    TCategoryEntry& category = FindCategory(uId & EVENT_CATEGORY_MASK);
    // Handlers removed while the walk runs are only marked, so the walk never
    // stands on an erased entry. Entries added during the walk (a handler
    // that changes its own priority is added again) wait for the next event,
    // else one placed behind the walk position would run again, for ever.
    const uint64_t uStampLimit = m_uNextHandlerStamp;
    ++m_iDeliverDepth;
    for (auto it = category.m_Handlers.begin(); it != category.m_Handlers.end(); ++it)
    {
        if (!it->m_pHandler || it->m_uStamp >= uStampLimit)
            continue;
        // Code 0 in an entry accepts the whole category; otherwise the codes must be equal.
        if (it->m_uCode != 0 && it->m_uCode != uCode)
            continue;
        if (!it->m_pHandler->OnEvent(pEvent))
            break;
    }
    // Only the outermost delivery purges, since an outer walk may be standing on a marked entry.
    if (--m_iDeliverDepth == 0 && m_bHandlersRemoved)
        PurgeRemovedHandlers();
}

CQEventManager::TCategoryEntry& CQEventManager::FindCategory(uint32_t uCategory)
{
    // An unknown category is added with no handlers, so callers get a usable entry in every case.
    for (TCategoryEntry& entry : m_Categories)
    {
        if (entry.m_uCategory == uCategory)
            return entry;
    }
    m_Categories.push_back(TCategoryEntry{uCategory, {}});
    return m_Categories.back();
}

void CQEventManager::PurgeRemovedHandlers()
{
    for (TCategoryEntry& entry : m_Categories)
        entry.m_Handlers.remove_if([](const THandlerEntry& handler) { return handler.m_pHandler == nullptr; });
    m_bHandlersRemoved = false;
}

bool CQEventManager::AddHandler(CQEventHandler* pHandler, const uint32_t* pId, int iPriority)
{
    // A null kind counts as id 0: category 0, every code.
    uint32_t uId = pId ? *pId : 0;
    THandlerList& handlers = FindCategory(uId & EVENT_CATEGORY_MASK).m_Handlers;
    auto it = handlers.begin();
    // Stops at the first entry of equal or lower priority: a new 5 goes into 9, 5, 1 ahead of the
    // old 5.
    while (it != handlers.end() && it->m_iPriority > iPriority)
        ++it;
    handlers.insert(it, THandlerEntry{static_cast<uint16_t>(uId & EVENT_CODE_MASK), iPriority, pHandler,
                                      m_uNextHandlerStamp++});
    return true;
}

bool CQEventManager::RemoveHandler(CQEventHandler* pHandler, const uint32_t* pId)
{
    // Null marks removed entries, so a search for it would match those.
    if (!pHandler)
        return false;
    uint32_t uId = pId ? *pId : 0;
    THandlerList& handlers = FindCategory(uId & EVENT_CATEGORY_MASK).m_Handlers;
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
    {
        if (it->m_pHandler != pHandler)
            continue;
        if (m_iDeliverDepth > 0)
        {
            it->m_pHandler = nullptr;
            m_bHandlersRemoved = true;
        }
        else
        {
            handlers.erase(it);
        }
        return true;
    }
    return false;
}

void CQEventManager::ChangePriority(CQEventHandler* pHandler, const uint32_t* pId, int iChange)
{
    if (!pHandler)
        return;
    uint32_t uId = pId ? *pId : 0;
    THandlerList& handlers = FindCategory(uId & EVENT_CATEGORY_MASK).m_Handlers;
    for (const THandlerEntry& entry : handlers)
    {
        if (entry.m_pHandler == pHandler)
        {
            // Copied first, because RemoveHandler may erase this entry. The loop must also end
            // after the change, as its iterator may be gone.
            int iPriority = entry.m_iPriority;
            RemoveHandler(pHandler, pId);
            AddHandler(pHandler, pId, iPriority + iChange);
            return;
        }
    }
}

QCLASS_REGISTER(CQEvent, CQObject)
QCLASS_REGISTER(CQEventHandler, CQObject)
QCLASS_REGISTER_ABSTRACT(CQEventSink, CQEventHandler)
QCLASS_REGISTER(CQEventManager, CQObject)

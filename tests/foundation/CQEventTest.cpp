/*
 * Checks the event manager: handlers register for an event id with a priority, events wait in a
 * queue ordered by due time, and Dispatch delivers those due up to the time it is given. The
 * manager reads the clock and takes its locks through the current application services, so the
 * fixture installs a test application whose time the tests set. Most tests compare a shared log of
 * handler calls with the expected order. Others watch the queue count, the event pool and the
 * manager's references, mainly where handlers change the manager while it is delivering.
 */
#include "library/foundation/CQEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/foundation/CQAppServices.h"
#include "platform/os/OSCritSection.h"

namespace
{
// Events and registrations are given the address of an id, not its value, so the ids need storage
// that outlives them. The code sits in the low 16 bits, which is what CQLogHandler masks out.
const uint32_t EV_TICK = MakeEventId(0x7001, 1);
const uint32_t EV_TOCK = MakeEventId(0x7001, 2);
const uint32_t EV_OTHER = MakeEventId(0x7002, 1);

// An application with a clock the test sets and both locks.
class CQTestApp : public CQAppServices
{
public:
    float GetTime() override { return m_fTime; }
    OSCriticalSection* GetLock() override { return &m_Lock; }
    OSCriticalSection* GetUILock() override { return &m_UILock; }

    float m_fTime = 0.0f;
    OSCriticalSection m_Lock;
    OSCriticalSection m_UILock;
};

// Appends its name and the event's code to a shared log; answers m_bPass.
class CQLogHandler : public CQEventHandler
{
public:
    // The log is held by reference, so several handlers write into one list and their relative
    // order can be compared.
    CQLogHandler(std::vector<std::string>& log, const char* pszName, bool bPass = true)
        : m_Log(log), m_Name(pszName), m_bPass(bPass)
    {
    }
    bool OnEvent(CQEvent* pEvent) override
    {
        m_Log.push_back(m_Name + ":" + std::to_string(pEvent->GetId() & 0xFFFF));
        return m_bPass;
    }

    std::vector<std::string>& m_Log;
    std::string m_Name;
    bool m_bPass;
};

class CQEventTest : public testing::Test
{
protected:
    void SetUp() override { CQAppServices::SetCurrent(&m_App); }
    // The services are unset while m_App still exists, so no later test finds a pointer to a
    // destroyed application.
    void TearDown() override { CQAppServices::SetCurrent(nullptr); }

    CQTestApp m_App;
    CQEventManager m_Manager;
    std::vector<std::string> m_Log;
};
}  // namespace

TEST_F(CQEventTest, HandlersRunByDescendingPriorityAndLastAddedFirstAmongEquals)
{
    CQLogHandler first(m_Log, "first5"), high(m_Log, "ten"), second(m_Log, "second5");
    CQLogHandler tockOnly(m_Log, "tock"), other(m_Log, "other");
    m_Manager.AddHandler(&first, &EV_TICK, 5);
    m_Manager.AddHandler(&high, &EV_TICK, 10);
    m_Manager.AddHandler(&second, &EV_TICK, 5);
    m_Manager.AddHandler(&tockOnly, &EV_TOCK, 20);
    m_Manager.AddHandler(&other, &EV_OTHER, 50);

    // The clock stands at 0, so a posted event is due at 0 and Dispatch(0.0f) delivers it at once.
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"ten:1", "second5:1", "first5:1"}));

    // Handlers without a code see the whole category; coded ones their code only.
    m_Log.clear();
    // A code of 0 stands for the whole category. Priority still decides the order between the two
    // kinds of registration, so "tock" with 20 runs before "all" with 0.
    const uint32_t EV_CATEGORY = MakeEventId(0x7001, 0);
    CQLogHandler all(m_Log, "all");
    m_Manager.AddHandler(&all, &EV_CATEGORY, 0);
    m_Manager.Post(&EV_TOCK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"tock:2", "all:2"}));

    m_Log.clear();
    // Moves "first5" from 5 to 20 and so ahead of "ten"; its log name keeps the old number.
    m_Manager.ChangePriority(&first, &EV_TICK, 20);
    EXPECT_TRUE(m_Manager.RemoveHandler(&all, &EV_CATEGORY));
    // The registration is already gone, and removing it again reports false.
    EXPECT_FALSE(m_Manager.RemoveHandler(&all, &EV_CATEGORY));
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"first5:1", "ten:1", "second5:1"}));
}

TEST_F(CQEventTest, ConsumingHandlerStopsTheRestButNotLaterEvents)
{
    CQLogHandler low(m_Log, "low"), eater(m_Log, "eater", false);
    m_Manager.AddHandler(&low, &EV_TICK, 1);
    m_Manager.AddHandler(&eater, &EV_TICK, 2);
    m_Manager.Post(&EV_TICK);
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    // "low" is missing for both events, yet the second event still reaches "eater": consuming ends
    // the delivery of one event, not the dispatch.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"eater:1", "eater:1"}));

    // A target that consumes keeps every registered handler from the event.
    m_Log.clear();
    CQLogHandler target(m_Log, "target", false);
    // The target is asked before the registered handlers. "eater" and "low" are still registered,
    // so their absence from the log shows that the target's false ended the delivery.
    CQEvent* pEvent = new CQEvent(&EV_TICK, 0.0f, 0.0f, &target);
    m_Manager.Queue(pEvent);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"target:1"}));
}

TEST_F(CQEventTest, DueTimesOrderTheQueueAndSameTimesKeepPostingOrder)
{
    m_App.m_fTime = 3.0f;
    CQLogHandler tick(m_Log, "tick"), tock(m_Log, "tock");
    m_Manager.AddHandler(&tick, &EV_TICK, 0);
    m_Manager.AddHandler(&tock, &EV_TOCK, 0);
    // Queued first but due last: the three posted events take the clock's 3.0 as due time and go
    // in front of it.
    m_Manager.Queue(new CQEvent(&EV_TOCK, 5.0f));
    m_Manager.Post(&EV_TICK);
    m_Manager.Post(&EV_TOCK);
    m_Manager.Post(&EV_TICK);
    ASSERT_EQ(m_Manager.GetQueueCount(), 4);
    EXPECT_EQ((*m_Manager.GetQueueBegin())->m_fTime, 3.0f);

    m_Manager.Dispatch(2.5f);
    EXPECT_TRUE(m_Log.empty());
    m_Manager.Dispatch(4.0f);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"tick:1", "tock:2", "tick:1"}));
    EXPECT_EQ(m_Manager.GetQueueCount(), 1);
    // An event whose due time equals the dispatch time counts as due.
    m_Manager.Dispatch(5.0f);
    EXPECT_EQ(m_Log.back(), "tock:2");
    EXPECT_EQ(m_Manager.GetQueueCount(), 0);
}

TEST_F(CQEventTest, ThirtyThirdEventIsAllocatedAndDestroyedAfterDelivery)
{
    CQLogHandler tick(m_Log, "tick");
    m_Manager.AddHandler(&tick, &EV_TICK, 0);
    // The pool holds 32 events, so the 33rd post has to allocate one.
    for (int i = 0; i < 33; ++i)
        m_Manager.Post(&EV_TICK);
    EXPECT_EQ(m_Manager.GetFreePoolCount(), 0);
    auto it = m_Manager.GetQueueBegin();
    // The iterator moves along with the counter and stands on the 33rd event after the loop.
    for (int i = 0; i < 32; ++i, ++it)
        ASSERT_TRUE(m_Manager.IsPooled(*it)) << i;
    EXPECT_FALSE(m_Manager.IsPooled(*it));

    // The sanitizer build reports the allocated event if it is not destroyed.
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(m_Log.size(), 33u);
    // The 32 pooled events are free again; the allocated one is not added to the pool.
    EXPECT_EQ(m_Manager.GetFreePoolCount(), 32);
    EXPECT_EQ(m_Manager.GetQueueCount(), 0);
}

TEST_F(CQEventTest, PeriodicEventKeepsItsGridThroughLateDispatchesUntilRemoved)
{
    struct CQStopper : CQEventHandler
    {
        bool OnEvent(CQEvent* pEvent) override
        {
            // The due time is noted during delivery, which shows that the event moves on to its
            // next time after the handlers have run, not before.
            times.push_back(pEvent->m_fTime);
            if (times.size() == uStopAfter)
                pManager->Remove(pEvent);
            return true;
        }
        std::vector<float> times;
        size_t uStopAfter = 0;
        CQEventManager* pManager = nullptr;
    } stopper;
    stopper.pManager = &m_Manager;
    stopper.uStopAfter = 6;
    m_Manager.AddHandler(&stopper, &EV_TICK, 0);

    // The event lives on the stack, so the manager must not destroy it, and it has to leave the
    // queue before the test returns. The sixth delivery removes it.
    CQEvent event(&EV_TICK, 0.0f, 0.5f);
    m_App.m_fTime = 9.5f;
    // Queueing moves a periodic event to the first multiple of its period after the current time.
    // From 0 in steps of 0.5 with the clock at 9.5 this is 10.0, since 9.5 itself is not later
    // than the clock.
    m_Manager.Queue(&event);
    m_Manager.Dispatch(10.0f);
    m_Manager.Dispatch(10.5f);
    m_Manager.Dispatch(11.0f);
    // Late: the missed due times are caught up and the next stays on the grid.
    m_Manager.Dispatch(12.2f);
    EXPECT_EQ(stopper.times, (std::vector<float>{10.0f, 10.5f, 11.0f, 11.5f, 12.0f}));
    ASSERT_EQ(m_Manager.GetQueueCount(), 1);
    EXPECT_EQ(event.m_fTime, 12.5f);

    // Removed by its own handler while being delivered: it stays out.
    m_Manager.Dispatch(12.5f);
    EXPECT_EQ(m_Manager.GetQueueCount(), 0);
    // A dispatch much later shows that the event wasn't put back into the queue after the handler
    // had removed it.
    m_Manager.Dispatch(20.0f);
    EXPECT_EQ(stopper.times.size(), 6u);
}

TEST_F(CQEventTest, PeriodBelowTheClockResolutionStillAdvances)
{
    CQLogHandler tick(m_Log, "tick");
    m_Manager.AddHandler(&tick, &EV_TICK, 0);
    // At 2^20 s a float steps by 1/8 s: 0.01 s would leave the due time in place.
    const float fStart = 1048576.0f;
    CQEvent event(&EV_TICK, fStart, 0.01f);
    m_Manager.Queue(&event);
    // Where adding the period changes nothing, the next larger float is taken. Without that step
    // the catch-up in Dispatch would never get past the due time. The dispatch below then delivers
    // at +0.125 and +0.25 and leaves +0.375 as the next time.
    EXPECT_EQ(event.m_fTime, fStart + 0.125f);
    m_Manager.Dispatch(fStart + 0.25f);
    EXPECT_EQ(m_Log.size(), 2u);
    EXPECT_EQ(event.m_fTime, fStart + 0.375f);
    // The queue holds the address of a local event, which has to be taken out before the event
    // goes out of scope.
    m_Manager.Remove(&event);
}

TEST_F(CQEventTest, QueueingAnEventTwiceOrFromItsOwnDeliveryNeverReusesAFreedEvent)
{
    CQLogHandler tick(m_Log, "tick");
    m_Manager.AddHandler(&tick, &EV_TICK, 0);
    CQEvent* pEvent = new CQEvent(&EV_TICK, 1.0f);
    m_Manager.Queue(pEvent);
    pEvent->m_fTime = 2.0f;
    // Queueing an event that is already waiting moves it to its new time and doesn't enter it
    // twice. A second entry would point to a destroyed event after the first delivery.
    m_Manager.Queue(pEvent);
    EXPECT_EQ(m_Manager.GetQueueCount(), 1);
    m_Manager.Dispatch(5.0f);
    EXPECT_EQ(m_Log.size(), 1u);

    // A handler queues its one-time event again: it is delivered once more
    // instead of being destroyed while queued.
    struct CQRequeuer : CQEventHandler
    {
        bool OnEvent(CQEvent* pEvent) override
        {
            // Just the first call queues its event again, otherwise the event would never leave
            // the queue.
            if (++iCalls == 1)
            {
                pEvent->m_fTime = 7.0f;
                pManager->Queue(pEvent);
            }
            return true;
        }
        int iCalls = 0;
        CQEventManager* pManager = nullptr;
    } requeuer;
    requeuer.pManager = &m_Manager;
    m_Manager.AddHandler(&requeuer, &EV_OTHER, 0);
    m_Manager.Post(&EV_OTHER);
    // The posted event is due at 0 and is the one queued again for 7.0. This allocated one makes
    // the second call and is destroyed, so the event still waiting after the dispatch must be a
    // pooled one.
    m_Manager.Queue(new CQEvent(&EV_OTHER, 6.0f));
    m_Manager.Dispatch(6.0f);
    EXPECT_EQ(requeuer.iCalls, 2);
    ASSERT_EQ(m_Manager.GetQueueCount(), 1);
    EXPECT_TRUE(m_Manager.IsPooled(*m_Manager.GetQueueBegin()));
    m_Manager.Dispatch(7.0f);
    EXPECT_EQ(requeuer.iCalls, 3);
    EXPECT_EQ(m_Manager.GetQueueCount(), 0);
    // The event that was queued again also returns to the pool, once its last delivery is over.
    EXPECT_EQ(m_Manager.GetFreePoolCount(), 32);
}

TEST_F(CQEventTest, HandlersRemovedDuringTheirOwnDeliveryDoNotBreakTheWalk)
{
    // Removes itself and destroys the sink registered after it.
    struct CQLeaver : CQEventHandler
    {
        bool OnEvent(CQEvent*) override
        {
            ++iCalls;
            // Both changes happen while the manager is walking the handlers: the current entry
            // goes away, and so does the one the walk would visit next. "last" must still be
            // reached.
            pManager->RemoveHandler(this, &EV_TICK);
            delete pVictim;
            pVictim = nullptr;
            return true;
        }
        int iCalls = 0;
        CQEventManager* pManager = nullptr;
        CQEventSink* pVictim = nullptr;
    } leaver;
    CQLogHandler last(m_Log, "last");
    struct CQCountSink : CQEventSink
    {
        using CQEventSink::CQEventSink;
        bool OnEvent(CQEvent*) override
        {
            ADD_FAILURE() << "destroyed sink was called";
            return true;
        }
    };
    leaver.pManager = &m_Manager;
    // A sink takes a reference to its manager and gives it back when destroyed. The manager here
    // is a member of the fixture, so this extra reference keeps the count from reaching 0, at
    // which the manager would delete itself.
    m_Manager.AddRef();
    leaver.pVictim = new CQCountSink(nullptr, &m_Manager);
    m_Manager.AddHandler(&last, &EV_TICK, 0);
    leaver.pVictim->Subscribe(&EV_TICK, 5);
    m_Manager.AddHandler(&leaver, &EV_TICK, 10);

    m_Manager.Post(&EV_TICK);
    // The second event checks that the removals last: "leaver" stays at one call while "last" is
    // called twice.
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(leaver.iCalls, 1);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"last:1", "last:1"}));
    EXPECT_FALSE(m_Manager.RemoveHandler(&leaver, &EV_TICK));
    // What is left is the test's own reference, so the destroyed sink has returned its own.
    EXPECT_EQ(m_Manager.GetRefCount(), 1u);
}

TEST_F(CQEventTest, HandlersAddedDuringADeliveryWaitForTheNextEvent)
{
    // Lowers its own priority below "low" on every call, and adds "late"
    // behind the walk on its first call.
    struct CQSinker : CQEventHandler
    {
        bool OnEvent(CQEvent*) override
        {
            ++iCalls;
            // From 10 to -20 the handler moves to a place the walk has yet to reach. It must not
            // be called a second time for the same event, which the count of 1 checks.
            pManager->ChangePriority(this, &EV_TICK, -20);
            // Adding "late" on each call would register it again, and a handler registered twice
            // runs twice.
            if (iCalls == 1)
                pManager->AddHandler(pLate, &EV_TICK, -100);
            return true;
        }
        int iCalls = 0;
        CQEventManager* pManager = nullptr;
        CQEventHandler* pLate = nullptr;
    } sinker;
    CQLogHandler low(m_Log, "low");
    CQLogHandler late(m_Log, "late");
    sinker.pManager = &m_Manager;
    sinker.pLate = &late;
    m_Manager.AddHandler(&sinker, &EV_TICK, 10);
    m_Manager.AddHandler(&low, &EV_TICK, 0);

    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(sinker.iCalls, 1);
    EXPECT_EQ(m_Log, (std::vector<std::string>{"low:1"}));

    m_Log.clear();
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(sinker.iCalls, 2);
    // The sinker doesn't log, so its second call shows up in iCalls alone. "late" was registered
    // before this event and now receives it.
    EXPECT_EQ(m_Log, (std::vector<std::string>{"low:1", "late:1"}));
}

TEST_F(CQEventTest, DoubleSubscribedSinkRunsTwiceAndLeavesNothingBehind)
{
    struct CQCountSink : CQEventSink
    {
        using CQEventSink::CQEventSink;
        bool OnEvent(CQEvent*) override
        {
            ++*piCalls;
            return true;
        }
        int* piCalls = nullptr;
    };
    int iCalls = 0;
    // Keeps the count above 0 when the sink in the block below gives its reference back.
    m_Manager.AddRef();
    {
        CQCountSink sink(nullptr, &m_Manager);
        sink.piCalls = &iCalls;
        EXPECT_EQ(m_Manager.GetRefCount(), 2u);
        EXPECT_TRUE(sink.Subscribe(&EV_TICK, 3));
        EXPECT_TRUE(sink.Subscribe(&EV_TICK, 3));
        // The same id is kept twice, one entry for each subscription, so that the destructor can
        // undo both.
        EXPECT_EQ(sink.GetKinds().size(), 2u);
        m_Manager.Post(&EV_TICK);
        m_Manager.Dispatch(0.0f);
        EXPECT_EQ(iCalls, 2);
    }
    EXPECT_EQ(m_Manager.GetRefCount(), 1u);
    // The probe proves that the later event is really delivered, so an unchanged iCalls means that
    // neither registration outlived the sink.
    CQLogHandler probe(m_Log, "probe");
    m_Manager.AddHandler(&probe, &EV_TICK, 0);
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_EQ(iCalls, 2);
    EXPECT_EQ(m_Log.size(), 1u);

    // A sink made without a manager has nowhere to register: Subscribe fails and records no kind.
    CQEventSink orphan;
    EXPECT_FALSE(orphan.Subscribe(&EV_TICK, 0));
    EXPECT_TRUE(orphan.GetKinds().empty());
}

TEST_F(CQEventTest, HandlersRunUnderBothLocks)
{
    struct CQLockProbe : CQEventHandler
    {
        bool OnEvent(CQEvent*) override
        {
            // The locks are tried from a second thread because a Windows critical section lets the
            // thread that holds it enter again. The join makes sure both answers are stored before
            // the handler returns.
            std::thread([this] {
                bLockFree = pApp->m_Lock.TryEnter();
                if (bLockFree)
                    pApp->m_Lock.Leave();
                bUILockFree = pApp->m_UILock.TryEnter();
                if (bUILockFree)
                    pApp->m_UILock.Leave();
            }).join();
            return true;
        }
        CQTestApp* pApp = nullptr;
        // Both flags start as true, so the checks below also fail if the handler is never called.
        std::atomic<bool> bLockFree{true}, bUILockFree{true};
    } probe;
    probe.pApp = &m_App;
    m_Manager.AddHandler(&probe, &EV_TICK, 0);
    m_Manager.Post(&EV_TICK);
    m_Manager.Dispatch(0.0f);
    EXPECT_FALSE(probe.bLockFree);
    EXPECT_FALSE(probe.bUILockFree);
    // Both are free again afterwards.
    std::thread([this] {
        EXPECT_TRUE(m_App.m_Lock.TryEnter());
        m_App.m_Lock.Leave();
        EXPECT_TRUE(m_App.m_UILock.TryEnter());
        m_App.m_UILock.Leave();
    }).join();
}

TEST(CQEventFactoryTest, FactoriesMakeEmptyEventsAndManagers)
{
    // The object comes back as the base type, and the cast gives null for any other class, which
    // the assertion below catches.
    CQObject* pObject = CreateObjectByName("CQEvent");
    CQEvent* pEvent = CQEvent::DynamicCast(pObject);
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(pEvent->m_pId, nullptr);
    EXPECT_EQ(pEvent->m_fTime, 0.0f);
    EXPECT_EQ(pEvent->m_pTarget, nullptr);
    EXPECT_EQ(pEvent->m_fPeriod, 0.0f);
    delete pObject;

    // A manager left with queued events destroys the allocated ones.
    CQEventManager* pManager = CQEventManager::DynamicCast(CreateObjectByName("CQEventManager"));
    ASSERT_NE(pManager, nullptr);
    // A new manager starts with no references. This one makes the Release at the end bring the
    // count to 0 and destroy the manager.
    pManager->AddRef();
    // The queued events point to this local id, and it outlives them because the manager is
    // destroyed before the test returns.
    const uint32_t uKind = MakeEventId(0x7003, 1);
    // With 32 events in the pool, 34 posts leave two allocated ones in the queue.
    for (int i = 0; i < 34; ++i)
        pManager->Post(&uKind);
    EXPECT_EQ(pManager->Release(), 0u);
}

#pragma once
// The window base that native windows and widgets share: a property object
// (windows carry named values) with an event member. The member is
// subscribed by the window to event categories; the events it receives go
// to the window's OnInputEvent.
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQVarList.h"

class CQWnd;

class CQWndEventSink : public CQEventSink
{
    QCLASS_DECLARE(CQWndEventSink)

public:
    CQWndEventSink(CQWnd* pOwner = nullptr, CQEventManager* pManager = nullptr);

    // Every event of the category of that id; false when there is no
    // manager or the sink already takes CATEGORY_SLOTS categories.
    bool SubscribeCategory(const uint32_t* pId, int iPriority);
    void UnsubscribeCategory(const uint32_t* pId);
    // The owner's OnInputEvent for input events; true (go on) for others.
    bool OnEvent(CQEvent* pEvent) override;

    enum : int { CATEGORY_SLOTS = 8 };

private:
    // The whole-category ids (code 0) the manager holds pointers to.
    uint32_t m_auCategories[CATEGORY_SLOTS] = {};
};

class CQWnd : public CQVarList
{
    QCLASS_DECLARE(CQWnd)

public:
    struct TRect
    {
        int32_t iLeft = 0;
        int32_t iTop = 0;
        int32_t iRight = 0;
        int32_t iBottom = 0;

        int32_t Width() const { return iRight - iLeft; }
        int32_t Height() const { return iBottom - iTop; }
        bool operator==(const TRect&) const = default;
    };

    // The event member takes the application's event manager.
    CQWnd();
    ~CQWnd() override;

    virtual TRect GetWindowRect() = 0;
    // True lets default processing go on.
    virtual bool OnInputEvent(CQEvent* pEvent);

    CQWndEventSink& GetEvents() { return m_Events; }

protected:
    CQWndEventSink m_Events;
};

/*
 * Routes an interface event to the installed sink, or else to the game map's interface. On the
 * second path Send and SendText set the arguments, post the event and clear the arguments, all
 * under one lock. The sink is only borrowed, so SetCurrent must be given null before it is
 * destroyed.
 */
#include "Src/Game/GameMap/IUIEvents.h"

#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/GameMap/IGameMapUI.h"

namespace
{
IUIEvents* s_pSink = nullptr;
}

IUIEvents* IUIEvents::GetCurrent()
{
    return s_pSink;
}

void IUIEvents::SetCurrent(IUIEvents* pSink)
{
    s_pSink = pSink;
}

void IUIEvents::Send(const char* pszEvent, const TArgs& args)
{
    if (s_pSink) {
        s_pSink->Post(pszEvent, args);
        return;
    }
    IGameMapUI* pUI = IGameMapHost::Get().GetUI();
    if (!pUI)
        return;
    CGameMapUILock lock(*pUI);
    for (const auto& [strName, dValue] : args)
        pUI->SetArgNumber(strName.c_str(), dValue);
    pUI->PostEvent(pszEvent);
    // Clearing comes after the post, so a later event that omits an argument does not see this
    // one's value.
    for (const auto& kArg : args)
        pUI->SetArgNil(kArg.first.c_str());
}

void IUIEvents::SendText(const char* pszEvent, const TTextArgs& texts, const TArgs& args)
{
    if (s_pSink) {
        s_pSink->PostText(pszEvent, texts, args);
        return;
    }
    IGameMapUI* pUI = IGameMapHost::Get().GetUI();
    if (!pUI)
        return;
    CGameMapUILock lock(*pUI);
    for (const auto& [strName, strValue] : texts)
        pUI->SetArgText(strName.c_str(), strValue.c_str());
    for (const auto& [strName, dValue] : args)
        pUI->SetArgNumber(strName.c_str(), dValue);
    pUI->PostEvent(pszEvent);
    for (const auto& kArg : texts)
        pUI->SetArgNil(kArg.first.c_str());
    for (const auto& kArg : args)
        pUI->SetArgNil(kArg.first.c_str());
}

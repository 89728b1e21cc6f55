/*
 * Keeps one current event sink and forwards events to it; without a sink they are dropped.
 */
#include "Src/Game/UIEvents.h"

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
    if (s_pSink)
        s_pSink->Post(pszEvent, args);
}

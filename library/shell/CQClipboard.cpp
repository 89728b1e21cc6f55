/*
 * Passes clipboard calls to the event source current at the time of the call, so nothing is kept
 * here; text crosses that border as UTF-8 and is UTF-16 on the caller's side.
 */
#include "library/shell/CQClipboard.h"

#include <string>

#include "platform/window/OSEventSource.h"

void CQClipboard::SetText(const char16_t* pszText)
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    if (!pSource)
        return;
    CQString strText = CQString::FromWide(pszText ? pszText : u"");
    pSource->SetClipboardText(strText.GetText());
}

CQStringW CQClipboard::GetText()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    std::string text;
    // No source and no text give the same empty result; HasText tells an empty text from none.
    if (!pSource || !pSource->GetClipboardText(text))
        return CQStringW(u"");
    return CQStringW::FromUtf8(text.c_str());
}

bool CQClipboard::HasText()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    return pSource && pSource->HasClipboardText();
}

bool CQClipboard::Clear()
{
    OSEventSource* pSource = OSEventSource::GetCurrent();
    return pSource && pSource->ClearClipboard();
}

QCLASS_REGISTER(CQClipboard, CQObject)

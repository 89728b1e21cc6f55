/*
 * Common ground for event queues: the constructor collects the registered event classes and
 * checksums their numbered names, and a class's 1-based position in that list is the id that
 * CreateEvent and GetClassId translate. RecordEvent writes each event under a running number, both
 * as keys and as hex of its stream bytes, and LoadRecordedEvent reads that section back. Exit,
 * Pause and SendText fill an info structure and pass it through Report to the single callback. The
 * queue operations here are neutral defaults that hold no events, for subclasses to override.
 */
#include "library/net/CQEventQueue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarAccessors.h"

namespace
{
const CQSID& EventQueueKeyTime()
{
    static const CQSID s_sid("time", true);
    return s_sid;
}
const CQSID& EventQueueKeyPlayer()
{
    static const CQSID s_sid("player", true);
    return s_sid;
}

// Writes each named class under the numeric key of its id.
void WriteClassNames(CQVarObject& target, const CQEventQueue::TClassList& list)
{
    CQVarObjectPtr pChild = target.GetChild(CQSID("eventqueue", true), true);
    if (!pChild)
        return;
    // The key is the list position plus one, the same id GetClassId returns. A class without a
    // name is skipped but still uses up its number, so later ids do not shift.
    for (size_t i = 0; i < list.size(); i++)
        if (list[i]->m_pszName && list[i]->m_pszName[0])
            SetVarString(CQString(list[i]->m_pszName), *pChild, CQSID::FromNumber(static_cast<int32_t>(i + 1)));
}
} // namespace

CQEventQueue::CEvent::CEvent() = default;
CQEventQueue::CEvent::~CEvent() = default;

int CQEventQueue::CEvent::GetDataSize()
{
    // An upper bound is enough here: the base fields take 5 bytes, 4 for the time and 1 for the
    // player.
    return 8;
}

bool CQEventQueue::CEvent::Load(CQVarObject& source)
{
    // Both values are read into locals first, so a failed load leaves the event's time and player
    // unchanged.
    TFixp fTime{};
    uint8_t ucPlayer = 0;
    if (!source.GetFixp(EventQueueKeyTime(), fTime) || !GetVarChar(source, ucPlayer, EventQueueKeyPlayer()))
        return false;
    m_fTime = fTime;
    m_ucPlayer = ucPlayer;
    return true;
}

bool CQEventQueue::CEvent::Save(CQVarObject& target)
{
    // In a memory stream the order of these calls is the byte layout, so Load must read the time
    // before the player.
    return target.SetFixp(EventQueueKeyTime(), m_fTime) && SetVarChar(m_ucPlayer, target, EventQueueKeyPlayer());
}

CQEventQueue::CQEventQueue() : m_vecClasses(CollectEventClasses())
{
    m_uClassChecksum = ComputeClassListChecksum(m_vecClasses);
}

CQEventQueue::~CQEventQueue()
{
    if (m_pRecorder)
        m_pRecorder->Release();
    if (IsLogging())
        LogOpen(m_strLogChannel.GetText(), nullptr, 0);
}

CQEventQueue::TClassList CQEventQueue::CollectEventClasses()
{
    TClassList list;
    // Finds the base by its registered name, which must match the string in the registration at
    // the end of the file. Without a match the list stays empty and no class has an id.
    const TClassRecord* pBase = FindClassByName("CQEventQueue::CEvent");
    if (!pBase)
        return list;
    const int iCount = GetClassRecordCount();
    for (int i = 0; i < iCount; i++)
        if (const TClassRecord* pRecord = GetClassRecordAt(i); IsClassDerivedFrom(pRecord, pBase))
            list.push_back(pRecord);
    return list;
}

uint32_t CQEventQueue::ComputeClassListChecksum(const TClassList& list)
{
    // The store answers GetChild with itself, so it needs a reference of ours.
    CQChecksumStore* pStore = new CQChecksumStore;
    if (!pStore)
        return 0;
    pStore->AddRef();
    WriteClassNames(*pStore, list);
    const uint32_t uSum = pStore->GetSum();
    pStore->Release();
    return uSum;
}

void CQEventQueue::WriteChecksumData(CQVarObject& target, CQEventQueue& kQueue, bool bList)
{
    if (bList)
        WriteClassNames(target, kQueue.m_vecClasses);
    else
        target.SetInt(CQSID("eq_checksum", true), static_cast<int>(kQueue.m_uClassChecksum));
}

bool CQEventQueue::CanAdvance()
{
    return !m_bPaused;
}

void CQEventQueue::SetTime(TFixp) {}

bool CQEventQueue::GetEvent(CEvent*& rpEvent)
{
    // Null together with success means that nothing is due, as opposed to a failure.
    rpEvent = nullptr;
    return true;
}

bool CQEventQueue::AddEvent(CEvent* pEvent)
{
    // The base only checks the argument and queues nothing.
    if (!pEvent)
    {
        m_iError = ERROR_BAD_ARGUMENT;
        return false;
    }
    return true;
}

void CQEventQueue::DeleteEvent(CEvent* pEvent)
{
    delete pEvent;
}

bool CQEventQueue::IsLagging(int)
{
    return false;
}

bool CQEventQueue::HasPlayer(int)
{
    return false;
}

void CQEventQueue::SetCheckSum(uint32_t) {}

void CQEventQueue::SetCallback(TCallback pfnCallback, void* pUserData)
{
    m_pfnCallback = pfnCallback;
    m_pUserData = pUserData;
}

int32_t CQEventQueue::GetError()
{
    return m_iError;
}

void CQEventQueue::SetError(int32_t iError)
{
    m_iError = iError;
}

bool CQEventQueue::SetRecorder(CQVarObject* pRecorder)
{
    // The new reference is taken before the old one is released, so setting the same recorder
    // again cannot destroy it in between.
    if (pRecorder)
        pRecorder->AddRef();
    if (m_pRecorder)
        m_pRecorder->Release();
    m_pRecorder = pRecorder;
    return true;
}

void CQEventQueue::SetSessionName(CQString) {}

void CQEventQueue::RecordEvent(CEvent* pEvent)
{
    if (!m_pRecorder || !pEvent)
        return;
    // Sections are numbered from 1. The counter moves on only at the end, so an event whose
    // section cannot be created leaves no gap.
    CQVarObjectPtr pChild = m_pRecorder->GetChild(CQSID::FromNumber(static_cast<int32_t>(m_uRecordCounter)), true);
    if (!pChild)
        return;
    pChild->SetInt(CQSID("class_id", true), static_cast<int>(GetClassId(pEvent)));
    pEvent->Save(*pChild);
    // The decimal text of a fixp does not always read back to the same bits,
    // so the event's stream bytes go along as hex; a replay prefers them.
    const int iSize = pEvent->GetDataSize();
    // Events outside 5 to 16384 bytes are recorded by their keys alone.
    if (iSize >= static_cast<int>(CEvent::BASE_BYTES) && iSize <= static_cast<int>(MAX_RECORDED_BYTES))
    {
        std::vector<uint8_t, CQSTLAllocator<uint8_t>> vecBytes(static_cast<size_t>(iSize));
        CQMemoryStream kOut(vecBytes.data(), static_cast<uint32_t>(iSize));
        if (pEvent->Save(kOut))
        {
            static const char s_acHex[] = "0123456789abcdef";
            // Sized by the bytes really written, plus a terminator: 5 bytes give 10 digits and 11
            // characters.
            std::vector<char, CQSTLAllocator<char>> vecText(2 * kOut.GetPosition() + 1, '\0');
            for (uint32_t i = 0; i < kOut.GetPosition(); i++)
            {
                vecText[2 * i] = s_acHex[vecBytes[i] >> 4];
                vecText[2 * i + 1] = s_acHex[vecBytes[i] & 15];
            }
            SetVarString(CQString(vecText.data()), *pChild, CQSID("bytes", true));
        }
    }
    m_uRecordCounter++;
}

bool CQEventQueue::LoadRecordedEvent(CEvent& kEvent, CQVarObject& source)
{
    CQString strHex;
    // Without the hex text the event is read from its keys, which is how oversized events come
    // back.
    if (!source.GetStr(strHex, CQSID("bytes", true)))
        return kEvent.Load(source);
    const char* pszHex = strHex.GetText();
    const size_t uChars = std::strlen(pszHex);
    // Two digits make a byte, so an odd length is rejected, as is anything above 32768 digits, the
    // most RecordEvent writes.
    if (uChars % 2 != 0 || uChars > 2 * MAX_RECORDED_BYTES)
        return false;
    std::vector<uint8_t, CQSTLAllocator<uint8_t>> vecBytes(uChars / 2);
    for (size_t i = 0; i < uChars; i++)
    {
        const char c = pszHex[i];
        const int iDigit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (iDigit < 0)
            return false;
        // The high digit comes first: for "a7" the byte becomes 10, then 10 * 16 + 7 = 167.
        vecBytes[i / 2] = static_cast<uint8_t>(vecBytes[i / 2] << 4 | iDigit);
    }
    CQMemoryStream kIn(vecBytes.data(), static_cast<uint32_t>(vecBytes.size()));
    return kEvent.Load(kIn);
}

CQEventQueue::CEvent* CQEventQueue::CreateEvent(uint32_t uClassId)
{
    if (uClassId == 0 || uClassId > m_vecClasses.size())
        return nullptr;
    const TClassRecord* pRecord = m_vecClasses[uClassId - 1];
    if (!pRecord->m_pfnFactory)
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    CEvent* pEvent = CEvent::DynamicCast(pObject);
    // An object that is not an event has no other owner at this point, so it is deleted here.
    if (!pEvent)
        delete pObject;
    return pEvent;
}

uint32_t CQEventQueue::GetClassId(const CEvent* pEvent)
{
    if (!pEvent)
        return 0;
    const TClassRecord* pRecord = pEvent->GetClass();
    // Compares the exact class record, so a subclass missing from the list gets 0 and not its
    // parent's id.
    for (size_t i = 0; i < m_vecClasses.size(); i++)
        if (m_vecClasses[i] == pRecord)
            return static_cast<uint32_t>(i + 1);
    return 0;
}

void CQEventQueue::Update() {}

void CQEventQueue::Exit(bool)
{
    // The exit is reported once at most. A call without a callback does not use up that one
    // report.
    if (m_bExitReported || !m_pfnCallback)
        return;
    m_bExitReported = 1;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_EXIT_FINISHED;
    Report(kInfo);
}

void CQEventQueue::Pause(bool bPause, uint8_t ucPlayer, int32_t iParam)
{
    if (!m_pfnCallback)
        return;
    // Set before the report, so a callback that asks IsPaused sees the new state. Without a
    // callback the state does not change at all.
    m_bPaused = bPause ? 1 : 0;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_PAUSE;
    kInfo.m_ucPlayer = ucPlayer;
    kInfo.m_ucFlag = bPause ? 1 : 0;
    kInfo.m_iParam = iParam;
    Report(kInfo);
}

bool CQEventQueue::IsPaused()
{
    return m_bPaused != 0;
}

void CQEventQueue::SendText(uint8_t ucPlayer, const char16_t* pszText, uint8_t ucValue, const float* pfValues2)
{
    if (!m_pfnCallback)
        return;
    TQueueCallbackInfo kInfo;
    kInfo.m_iCode = TQueueCallbackInfo::CODE_TEXT;
    kInfo.m_ucPlayer = ucPlayer;
    kInfo.m_ucFlag = ucValue;
    kInfo.m_pszText = pszText;
    int32_t iChars = 0;
    if (pszText)
        while (pszText[iChars])
            iChars++;
    // Counts 16-bit units, not characters: "abc" gives 6 bytes, and a null text gives 0.
    kInfo.m_iTextBytes = iChars * 2;
    if (pfValues2)
    {
        kInfo.m_afValues[0] = pfValues2[0];
        kInfo.m_afValues[1] = pfValues2[1];
    }
    Report(kInfo);
}

bool CQEventQueue::IsNetworked()
{
    return false;
}

void CQEventQueue::OpenLog(const char* pszChannel, const char* pszFile, uint32_t uFlags)
{
    // Stored first because IsLogging tests this name; a null or empty channel turns logging off.
    m_strLogChannel = CQString(pszChannel ? pszChannel : "");
    if (IsLogging())
        LogOpen(pszChannel, pszFile, uFlags);
}

void CQEventQueue::SetStarted(bool) {}

void CQEventQueue::SetMinOffset(float) {}

void CQEventQueue::Report(TQueueCallbackInfo kInfo)
{
    if (!m_pfnCallback)
        return;
    // The info arrives by value, so the user data goes into a private copy.
    kInfo.m_pUserData = m_pUserData;
    m_pfnCallback(kInfo);
}

void CQEventQueue::Log(const char* pszFormat, ...)
{
    if (!IsLogging())
        return;
    char acLine[512];
    va_list args;
    va_start(args, pszFormat);
    // Longer lines are cut to 511 characters plus the terminator.
    std::vsnprintf(acLine, sizeof(acLine), pszFormat, args);
    va_end(args);
    // The finished line goes through "%s" so that percent signs in it are not read as format
    // directives again.
    LogPrintf(m_strLogChannel.GetText(), "%s", acLine);
}

CQEventQueue::CEvent* CQEventQueue::CopyThroughBytes(CEvent* pEvent)
{
    const TClassRecord* pRecord = pEvent->GetClass();
    const int iSize = pEvent->GetDataSize();
    // The reported size becomes the buffer size, so it must cover at least the base fields and
    // stay within 65536 bytes.
    if (!pRecord->m_pfnFactory || iSize < static_cast<int>(CEvent::BASE_BYTES) || iSize > 65536)
        return nullptr;
    std::vector<uint8_t, CQSTLAllocator<uint8_t>> vecBuffer(static_cast<size_t>(iSize));
    CQMemoryStream kOut(vecBuffer.data(), static_cast<uint32_t>(iSize));
    if (!pEvent->Save(kOut))
        return nullptr;
    CQObject* pObject = pRecord->m_pfnFactory();
    CEvent* pCopy = CEvent::DynamicCast(pObject);
    if (!pCopy)
    {
        delete pObject;
        return nullptr;
    }
    // Reads back only what Save wrote, since the reported size may be larger than that.
    CQMemoryStream kIn(vecBuffer.data(), kOut.GetPosition());
    if (!pCopy->Load(kIn))
    {
        delete pCopy;
        return nullptr;
    }
    return pCopy;
}

QCLASS_REGISTER_ABSTRACT(CQEventQueue, CQObject)
QCLASS_REGISTER_ABSTRACT_NAMED(CQEventQueue::CEvent, CQObject, "CQEventQueue::CEvent")

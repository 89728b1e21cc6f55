// Any input as an event received from the network: the first four bytes are
// the class id (little-endian), the rest the event's body. The event is made
// with CreateEvent and loaded from exactly those bytes; an event that loads
// must save again within its own GetDataSize.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/foundation/CQMemoryStream.h"
#include "library/net/CQSPEventQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static CQSPEventQueue* s_pQueue = new CQSPEventQueue;
    if (uSize < 4)
        return 0;
    const uint32_t uClassId = static_cast<uint32_t>(pData[0]) | static_cast<uint32_t>(pData[1]) << 8 |
                              static_cast<uint32_t>(pData[2]) << 16 | static_cast<uint32_t>(pData[3]) << 24;
    CQEventQueue::CEvent* pEvent = s_pQueue->CreateEvent(uClassId);
    if (!pEvent)
        return 0;
    std::vector<uint8_t> vecBody(pData + 4, pData + uSize);
    CQMemoryStream kIn(vecBody.data(), static_cast<uint32_t>(vecBody.size()));
    if (pEvent->Load(kIn))
    {
        if (kIn.GetPosition() > vecBody.size())
            abort();
        const int iSize = pEvent->GetDataSize();
        std::vector<uint8_t> vecOut(static_cast<size_t>(iSize));
        CQMemoryStream kOut(vecOut.data(), static_cast<uint32_t>(iSize));
        if (!pEvent->Save(kOut))
            abort();
    }
    delete pEvent;
    return 0;
}

// Any input as the text of a demo recording: parsed as an ini, its numbered
// sections loaded by the replay queue, and every event taken as a tick
// would take it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/foundation/CQIni.h"
#include "library/net/CQSPEventQueue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), uSize);
    CQVarObjectPtr pIni(new CQIni);
    static_cast<CQIni*>(pIni.Get())->ParseText(strText.data(), strText.data() + strText.size());
    CQReplayEventQueue kQueue;
    kQueue.LoadEvents(*pIni);
    // The times of a recording may be anything: take every event once.
    kQueue.SetTime(FixpFromBits(0x7F7FFFFFu));
    for (;;)
    {
        CQEventQueue::CEvent* pEvent = nullptr;
        if (!kQueue.GetEvent(pEvent) || !pEvent)
            break;
        kQueue.DeleteEvent(pEvent);
    }
    return 0;
}

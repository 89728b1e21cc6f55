// Reads the input up to its first zero byte as the text of an
// "action_sequence" block, loads it into a fixture actor's runner and steps
// the runner with the bytes after it: each byte advances the time, may turn
// the map's charge mode, presses a key (F4 to F9 among them) through the key
// dispatch, confirms a window by number, runs the queued events and asks
// for the next step, as the script would.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actions/ActionSequence.h"
#include "Src/Game/Actors/Actor.h"
#include "fuzz/InputFiles.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
const char* const kDefinitions = "Unit fzseq {\n hull = 100\n}\n"
                                 "CSequenceAction ActionSequence {\n tags = \"self\"\n}\n";

class CSeqMapHost : public IMapHost
{
};

class CSeqMap : public CMap
{
public:
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
};

class CQuietSink : public CQDataParseSink
{
public:
    void OnDataParseError(const CQString&) override {}
};

int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

struct TSeqWorld
{
    CData* m_pData = nullptr;
    CSeqMap* m_pMap = nullptr;
};

TSeqWorld& World()
{
    static TSeqWorld* s_pWorld = nullptr;
    if (s_pWorld)
        return *s_pWorld;
    OSSetMessageBoxHook(&QuietBox);
    s_pWorld = new TSeqWorld;
    CInputFiles& input = CInputFiles::Mounted();
    input.File("db/etc/misc_objects.dt").assign(kDefinitions, kDefinitions + std::strlen(kDefinitions));
    s_pWorld->m_pData = new CData;
    s_pWorld->m_pData->SetCacheFilesAllowed(false);
    s_pWorld->m_pData->Load();
    static CSeqMapHost s_Host;
    IMapHost::SetCurrent(&s_Host);
    s_pWorld->m_pMap = new CSeqMap;
    s_pWorld->m_pMap->AddRef();
    s_pWorld->m_pMap->AllocTerrainArrays(8, 16, 16);
    s_pWorld->m_pMap->CreateFactions();
    s_Host.SetCurrentMap(s_pWorld->m_pMap);
    return *s_pWorld;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1u << 14)
        return 0;
    TSeqWorld& w = World();
    const uint8_t* pEnd = static_cast<const uint8_t*>(std::memchr(pData, 0, uSize));
    const size_t uText = pEnd ? static_cast<size_t>(pEnd - pData) : uSize;
    // An exact-size copy: a read past the length is a fault the sanitizer sees.
    std::vector<char> text(pData, pData + uText);
    CQVarObjectPtr spDefinition(new CQVarTree);
    CQVarObjectPtr spBlock = spDefinition->GetChild(CQSID("action_sequence", true), true);
    CQVarTree* pBlock = dynamic_cast<CQVarTree*>(spBlock.Get());
    if (!pBlock)
        std::abort();
    CQuietSink sink;
    ParseDataTreeText(*pBlock, text.data(), text.size(), "fuzz.dt", CQSID("%source%", true), &sink);

    w.m_pMap->SetChargeMode(false);
    w.m_pMap->SetLogicTime(TFixp{});
    CMapObject* pMade = CMapObject::Create(CQSID("fzseq", true), Vec3{FixpFromInt(500), FixpFromInt(500), TFixp{}}, 1,
                                           nullptr, "", nullptr, 0);
    Actor* pActor = Actor::DynamicCast(pMade);
    if (!pActor) {
        std::fprintf(stderr, "the fixture actor was not made\n");
        std::abort();
    }
    pActor->AddRef();
    CLocalEventQueue kQueue;
    IEventQueue::SetCurrent(&kQueue);
    {
        CActionSequence& kSequence = *pActor->GetActionSequence();
        kSequence.Load(spDefinition.Get());
        TFixp xNow{};
        const size_t uSteps = pEnd ? uSize - uText - 1 : 0;
        const uint8_t* p = pEnd ? pEnd + 1 : pData + uSize;
        for (size_t i = 0; i < uSteps && i < 512; ++i) {
            const uint8_t b = p[i];
            xNow = xNow + FixpFromInt(b & 7) / FixpFromInt(2);
            w.m_pMap->SetLogicTime(xNow);
            if (b & 0x08)
                w.m_pMap->SetChargeMode(!w.m_pMap->GetChargeMode());
            kSequence.Update(xNow);
            switch ((b >> 4) & 3) {
            case 0: CActionSequence::DispatchKey(w.m_pMap, 337 + (b >> 5) % 6); break;
            case 1: kSequence.OnKey(kSequence.GetKey()); break;
            case 2: kSequence.Confirm(kSequence.GetActivationCount() - (b >> 7)); break;
            default: kSequence.NextAction(xNow); break;
            }
            // A confirmation travels as the event and runs here.
            kQueue.RunDue();
            const int iState = kSequence.GetState();
            if (iState < 0 || iState > 5)
                __builtin_trap();
            if (iState == CActionSequence::STATE_WINDOW &&
                (kSequence.GetKey() < CActionSequence::KEY_FIRST || kSequence.GetKey() > CActionSequence::KEY_LAST))
                __builtin_trap();
        }
    }
    IEventQueue::SetCurrent(nullptr);
    pActor->Done();
    pActor->Release();
    CActionSequence::s_hActive = 0;
    return 0;
}

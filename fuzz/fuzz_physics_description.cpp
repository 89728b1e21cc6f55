// Any bytes through the physics description's XML parser, then through the
// whole reader as a file of the virtual file system (indexing, references,
// environments, pose passes); the description read is dumped, instanced on
// the recording physics backend (with a vehicle when it has one), and
// destroyed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsDescriptionDump.h"
#include "Src/Common/Physics/PhysicsInstance.h"
#include "Src/Common/Physics/PhysicsRuntime.h"
#include "Src/Common/Physics/XmlElement.h"
#include "fuzz/MemoryInput.h"
#include "library/foundation/CQAllocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The parser reads a zero-terminated buffer.
    char* pText = static_cast<char*>(QAlloc(uSize + 1));
    memcpy(pText, pData, uSize);
    pText[uSize] = '\0';
    delete XmlParseText(pText);
    QFree(pText);

    MemoryInputContainer& kInput = InstallMemoryInput();
    kInput.SetInput(pData, uSize);
    static std::string s_strTranscript;
    static const bool s_bScene = [] {
        PhysicsStartup(EPhysicsBackend::Recording, &s_strTranscript);
        PhysicsMapStart(nullptr);
        return HasPhysicsScene();
    }();
    s_strTranscript.clear();
    // Actors outside an instance's pairs and joints stay in the scene until
    // it ends: a fresh scene now and then keeps the run's memory bounded.
    static int s_iRuns = 0;
    if (s_bScene && ++s_iRuns % 64 == 0)
    {
        PhysicsMapEnd();
        PhysicsMapStart(nullptr);
    }
    if (PhysicsDescription* pDescription = LoadPhysicsDescription("mem/in"))
    {
        DumpPhysicsDescription(*pDescription);
        PhysicsDescriptionHolder kHolder;
        kHolder.m_pDescription = pDescription;
        for (int i = 0; i < 2 && s_bScene; i++)
            if (PhysicsInstance* pInstance = CreatePhysicsInstance(nullptr, kHolder, GetPhysicsScene()))
            {
                BuildPhysicsVehicle(*pInstance);
                ReleasePhysicsInstance(*pInstance, GetPhysicsScene());
                ClearPhysicsInstance(*pInstance);
                delete pInstance;
            }
        DestroyPhysicsDescription(pDescription);
    }
    return 0;
}

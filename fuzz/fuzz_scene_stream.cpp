// Feeds the input to the scene stream as a scene file of the test classes and
// the animation, collision and particle libraries' classes.
// A file that loads must save, and its saved form must load again and save
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/collision/NiCollisionData.h"
#include "engine/scene/particle/NiParticle.h"
#include "tests/scene/NiSceneWriter.h"

namespace
{
[[noreturn]] void Fail(const char* pcWhat)
{
    fprintf(stderr, "fuzz_scene_stream: %s\n", pcWhat);
    abort();
}

bool SaveAll(NiSceneStream& kStream, char*& pcBuffer, size_t& uSize)
{
    pcBuffer = nullptr;
    uSize = 0;
    return kStream.SaveToMemory(pcBuffer, uSize);
}

// Link ids may tie the loaded nodes into cycles of references, also nodes
// that no top object reaches; cutting every node's links frees them all.
void CutLinks()
{
    std::vector<NiObjectPtr> kHold(TestNode::ms_pkLive->begin(), TestNode::ms_pkLive->end());
    for (NiObjectPtr& spNode : kHold)
    {
        TestNode* pkNode = static_cast<TestNode*>(spNode.Get());
        pkNode->m_kChildren.clear();
        pkNode->m_spExtra = nullptr;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every class the scene library registers loads, beside the test classes.
    NiMainStartup();
    RegisterTestSceneClasses();
    NiAnimationRegister();
    NiParticleRegister();
    NiCollisionData::Startup();
    TestNode::ms_pkLive = new std::unordered_set<TestNode*>;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    const uint32_t uiLive = LiveObjectCount;
    {
        NiSceneStream kStream;
        if (kStream.LoadFromMemory(pData, uSize))
        {
            char* pcFirst = nullptr;
            size_t uFirst = 0;
            if (!SaveAll(kStream, pcFirst, uFirst))
                Fail("a loaded file does not save");
            NiSceneStream kAgain;
            if (!kAgain.LoadFromMemory(pcFirst, uFirst))
                Fail("a saved file does not load");
            char* pcSecond = nullptr;
            size_t uSecond = 0;
            if (!SaveAll(kAgain, pcSecond, uSecond))
                Fail("a reloaded file does not save");
            if (uFirst != uSecond || memcmp(pcFirst, pcSecond, uFirst) != 0)
                Fail("the second save differs from the first");
            QFreeObject(pcFirst);
            QFreeObject(pcSecond);
        }
        else if (kStream.GetErrorCode() == 0 || kStream.GetTopObjectCount() != 0)
            Fail("a failed load reports no error or keeps top objects");
    }
    CutLinks();
    // A failed load leaves nothing behind, and a good one nothing once its
    // links are cut and the stream is gone.
    if (LiveObjectCount != uiLive)
        Fail("objects left behind");
    return 0;
}

// Any bytes through the physics description's XML parser, then through the
// whole reader as a file of the virtual file system (indexing, references,
// environments, pose passes); the description read is dumped and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/PhysicsDescriptionDump.h"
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
    if (PhysicsDescription* pDescription = LoadPhysicsDescription("mem/in"))
    {
        DumpPhysicsDescription(*pDescription);
        DestroyPhysicsDescription(pDescription);
    }
    return 0;
}

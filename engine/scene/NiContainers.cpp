/*
 * Backs the container templates with engine-allocator storage, text copies, and the hash and
 * comparison for string keys.
 */
#include "engine/scene/NiContainers.h"

#include <cstring>

#include "library/foundation/CQAllocator.h"

void* NiContainerAlloc(size_t uBytes)
{
    return QAllocObject(uBytes ? uBytes : 1);
}

void NiContainerFree(void* p)
{
    if (p)
        QFreeObject(p);
}

char* NiStrDup(const char* pszText)
{
    if (!pszText)
        return nullptr;
    size_t uLength = std::strlen(pszText);
    char* pszCopy = static_cast<char*>(NiContainerAlloc(uLength + 1));
    std::memcpy(pszCopy, pszText, uLength + 1);
    return pszCopy;
}

uint32_t StringMapHash(const char* pszKey)
{
    uint32_t h = 0;
    // The text "ab" gives 97 * 33 + 98 = 3299; a byte of 0xE9 is added as -23.
    for (const char* p = pszKey; *p; p++)
        h = h * 33u + (uint32_t)(int32_t)(signed char)*p;
    return h;
}

bool NiStringKeyTraits::Equal(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Feeds the input as a model description (".dt" text) into a file entry:
// first as the animation model's description (the records), then as the
// model's own (timing and nested attach points), then walks what was read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Src/Common/Data/TModelData.h"
#include "platform/os/OSDebug.h"

namespace
{
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietBox);
    (void)s_pOld;
    // An exact-size copy: a read past the length is a fault the sanitizer sees.
    std::vector<char> text(pData, pData + uSize);
    TModelData entry;
    entry.m_uFlags |= TModelData::FLAG_CACHED;
    entry.m_strFileName = "data/models/fuzz.nif";
    entry.ReadDescriptionText(text.data(), text.size(), true);
    entry.ReadDescriptionText(text.data(), text.size(), false);
    size_t uKeys = 0;
    if (entry.m_pAnimRecords) {
        for (const TAnimRecord* pRecord : *entry.m_pAnimRecords)
            uKeys += pRecord->m_aKeyframes.size() + (pRecord->m_bLoop ? 1 : 0);
    }
    if (entry.m_pAttachPoints) {
        for (const TAttachPoint& point : *entry.m_pAttachPoints)
            uKeys += static_cast<size_t>(point.m_strName.GetLength());
    }
    return uKeys == static_cast<size_t>(-1);
}

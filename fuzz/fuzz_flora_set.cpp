// The input is a flora set file: it is read into a set, whose categories and
// flora names are looked up, cloned, copied and removed; the database then
// holds it beside the default set and makes it current by name.
#include <cstddef>
#include <cstdint>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CFloraSet.h"
#include "fuzz/InputFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    CInputFiles& input = CInputFiles::Mounted();
    input.File("db/terrain/flora/sets/fuzz.ini").assign(pData, pData + uSize);
    {
        CData data;
        data.LoadFloraSets();
        CFloraSet* pSet = new CFloraSet;
        pSet->AddRef();
        pSet->Load("fuzz", "data/db/terrain/flora/sets/fuzz.ini");
        for (TFloraCategory& category : pSet->m_lstCategories)
        {
            for (const CQString& flora : category.m_lstFlora)
                CFloraSet::FindFlora(category, flora.GetText());
        }
        CFloraSet* pClone = pSet->Clone();
        pClone->AddRef();
        pSet->CopyTo(*pClone, true);
        if (!pClone->m_lstCategories.empty())
        {
            const CQString first = pClone->m_lstCategories.front().m_sName;
            pClone->RemoveCategory(&first);
        }
        pClone->FindCategory("Trees", true);
        pClone->Release();
        data.ApplyFloraSet("fuzz");
        data.ApplyFloraSet("");
        pSet->Release();
    }
    return 0;
}

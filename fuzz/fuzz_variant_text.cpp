// Feeds the input as a zero-terminated text to the parse form of every
// registered variant class, then prints the value and parses the printed
// text again; also runs the raw-data and number forms over the result.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQVariant.h"

namespace
{
// The list of classes is built on the first input and reused for the later ones. For each class,
// Exercise creates a value by name, fills it from the text, and passes its printed text, raw data
// and clone on to further objects. No result is compared, so a fault shows only as a crash or a
// sanitizer report.
std::vector<const TClassRecord*> VariantClasses()
{
    std::vector<const TClassRecord*> records;
    for (int i = 0; i < GetClassRecordCount(); ++i)
    {
        const TClassRecord* pRecord = GetClassRecordAt(i);
        // Leaves out classes outside the CQVariant family and records with no factory.
        // CreateVariantByName can still return null, which Exercise checks for itself.
        if (pRecord && pRecord->m_pfnFactory && IsClassDerivedFrom(pRecord, &CQVariant::s_ClassRecord))
            records.push_back(pRecord);
    }
    return records;
}

void Exercise(const TClassRecord* pRecord, const CQString& input)
{
    CQVariant* pVar = CreateVariantByName(pRecord->m_pszName);
    if (!pVar)
        return;
    pVar->Parse(input);
    const CQString printed = pVar->ToValueText();

    CQVariant* pAgain = CreateVariantByName(pRecord->m_pszName);
    if (pAgain)
    {
        pAgain->Parse(printed);
        pAgain->Equals(*pVar);
        pAgain->ToValueText();
        delete pAgain;
    }

    char szDebug[256];
    pVar->ToDebugString(szDebug, sizeof szDebug);
    double ad[4];
    int ai[4];
    // Both arrays hold four elements, so the counts passed here must not go above 4.
    pVar->GetDoubles(4, ad);
    pVar->GetInts(3, ai);
    pVar->GetInt(ai);

    void* pData = nullptr;
    int iSize = 0;
    if (pVar->GetData(&pData, &iSize) && pData)
    {
        CQVariant* pRaw = CreateVariantByName(pRecord->m_pszName);
        if (pRaw)
        {
            pRaw->SetData(pData, iSize);
            delete pRaw;
        }
        // The block from GetData is released here with QFree, after SetData has read it.
        QFree(pData);
    }
    CQVariant* pClone = pVar->Clone();
    delete pClone;
    delete pVar;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    static const std::vector<const TClassRecord*> s_Records = VariantClasses();
    std::vector<char> text(pData, pData + uSize);
    // The fuzzer's buffer has no terminator, hence the copy. A zero byte inside the input ends the
    // text early.
    text.push_back(0);
    const CQString input(text.data());
    for (const TClassRecord* pRecord : s_Records)
        Exercise(pRecord, input);
    return 0;
}

// Reads the input as lines "name = value": each value is scanned as a
// data-tree value into a variant and handed to a movement parameter record
// (shared by a definition, so that a change copies it for the object), read
// back by name, and the records describe themselves.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Src/Common/Data/DataValueScanner.h"
#include "Src/Common/Movement/MovementParams.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // The record's names are interned once; other names are only looked up,
    // so the input never fills the id table.
    static const CQSID s_asidNames[] = {CQSID("movement_type", true), CQSID("speed", true), CQSID("force", true),
                                        CQSID("mass", true), CQSID("sight", true)};
    (void)s_asidNames;
    const std::string strInput(reinterpret_cast<const char*>(pData), uSize);
    CQVarObjectPtr spDefinition(new CQVarTree);
    CQVarObjectPtr spObject(new CQVarTree);
    TMovementParams* pShared = new TMovementParams;
    pShared->AttachTo(spDefinition.Get());
    size_t uStart = 0;
    int iLines = 0;
    while (uStart < strInput.size() && iLines++ < 256) {
        size_t uEnd = strInput.find('\n', uStart);
        if (uEnd == std::string::npos)
            uEnd = strInput.size();
        const std::string strLine = strInput.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        const size_t uEquals = strLine.find('=');
        if (uEquals == std::string::npos || strLine.find('\0') != std::string::npos)
            continue;
        std::string strName = strLine.substr(0, uEquals);
        while (!strName.empty() && strName.back() == ' ')
            strName.pop_back();
        size_t uValue = uEquals + 1;
        while (uValue < strLine.size() && strLine[uValue] == ' ')
            ++uValue;
        std::unique_ptr<CQVariant> spValue(ScanDataValue(strLine.c_str() + uValue));
        if (!spValue || strName.empty())
            continue;
        const CQSID sidName(strName.c_str(), false);
        if (sidName.IsNull())
            continue;
        pShared->SetParam(spObject.Get(), sidName, *spValue);
        str kBack;
        pShared->GetParam(sidName, kBack);
    }
    CQString strText;
    pShared->Describe(strText);
    if (const sptr* pHeld = sptr::DynamicCast(spObject->FindVar(CQSID("movement_params", true))))
        if (TMovementParams* pCopy = TMovementParams::DynamicCast(pHeld->m_pObject))
            pCopy->Describe(strText);
    return 0;
}

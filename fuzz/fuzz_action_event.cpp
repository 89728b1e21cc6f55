// Feeds the input as a binary store to the action event's reader. An event
// that reads must write a form that reads into an event writing the same
// bytes again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Game/Actions/Action.h"
#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// The event's written form as binary store bytes; false when it writes none.
bool WriteForm(CAction::CEvent& kEvent, CQVarList& kForm, CQMemFile& kFile)
{
    CQBinStore store;
    return kEvent.Save(kForm) && store.Write(kForm, kFile);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1u << 16)
        return 0;
    CQMemFile input("fuzz.bst", nullptr, const_cast<uint8_t*>(pData), static_cast<uint32_t>(uSize), false);
    CQBinStore store;
    CQVarTree* pTree = new CQVarTree;
    pTree->AddRef();
    CAction::CEvent* pFirst = new CAction::CEvent;
    if (store.ReadFile(input, *pTree) && pFirst->Load(*pTree)) {
        CQVarList* pForm = new CQVarList;
        pForm->AddRef();
        CQMemFile first("first.bst");
        if (WriteForm(*pFirst, *pForm, first)) {
            CAction::CEvent* pSecond = new CAction::CEvent;
            if (!pSecond->Load(*pForm))
                __builtin_trap();
            CQVarList* pAgain = new CQVarList;
            pAgain->AddRef();
            CQMemFile second("second.bst");
            if (!WriteForm(*pSecond, *pAgain, second) || second.GetSize() != first.GetSize() ||
                std::memcmp(first.GetBuffer(), second.GetBuffer(), first.GetSize()) != 0)
                __builtin_trap();
            pAgain->Release();
            delete pSecond;
        }
        pForm->Release();
    }
    delete pFirst;
    pTree->Release();
    return 0;
}

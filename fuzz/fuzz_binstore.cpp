// Feeds the input as a binary store to the reader. A refused input must leave
// the target empty; an accepted one must write back to a store that reads
// again into the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/foundation/CQBinStore.h"
#include "library/foundation/CQMemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    if (uSize > 1u << 20)
        return 0;
    // Read only: the file never grows, so the input is not written.
    CQMemFile input("fuzz.bst", nullptr, const_cast<uint8_t*>(pData), static_cast<uint32_t>(uSize), false);
    CQBinStore store;
    CQVarTree tree;
    if (!store.ReadFile(input, tree))
    {
        if (tree.GetItemCount() != 0)
            __builtin_trap();
        return 0;
    }
    CQMemFile first("first.bst");
    if (!store.Write(tree, first))
        __builtin_trap();
    CQVarTree again;
    first.Seek(0, QFILE_SEEK_SET);
    if (!store.ReadFile(first, again))
        __builtin_trap();
    CQMemFile second("second.bst");
    if (!store.Write(again, second) || second.GetSize() != first.GetSize() ||
        std::memcmp(first.GetBuffer(), second.GetBuffer(), first.GetSize()) != 0)
        __builtin_trap();
    return 0;
}

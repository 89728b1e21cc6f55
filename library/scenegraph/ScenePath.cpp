/*
 * Turns a textual path into a scene object and back, and walks parent and child links.
 * FindNodeByPath cuts the path at '/' and lets FindSegment resolve each piece from the object
 * found before it, by slot first and by name search otherwise. BuildNodePath writes the slots that
 * this lookup can use, which tells apart siblings of the same name.
 */
#include "library/scenegraph/ScenePath.h"

#include <cstring>
#include <vector>

#include "engine/scene/NiNode.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

namespace
{
// Folds only A to Z, independent of the locale; other bytes must match exactly.
char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The name against the first uLength characters of pcText, without case.
bool NameEqualsNoCase(const char* pcName, const char* pcText, size_t uLength)
{
    if (!pcName)
        return false;
    for (size_t i = 0; i < uLength; i++)
    {
        // The terminator test stops at the end of a shorter name before anything past it is read.
        if (!pcName[i] || FoldAscii(pcName[i]) != FoldAscii(pcText[i]))
            return false;
    }
    // The name must end here as well, so "Body2" does not match the segment "Body".
    return pcName[uLength] == '\0';
}

// A decimal slot, sign allowed; false for anything else (or a slot too
// large for any child array).
bool ParseSlot(const char* pcText, size_t uLength, long long& llSlot)
{
    size_t i = 0;
    const bool bNegative = uLength > 0 && pcText[0] == '-';
    if (bNegative)
        i++;
    if (i == uLength)
        return false;
    llSlot = 0;
    for (; i < uLength; i++)
    {
        if (pcText[i] < '0' || pcText[i] > '9')
            return false;
        llSlot = llSlot * 10 + (pcText[i] - '0');
        // Testing after each digit keeps the next multiplication far from overflowing.
        if (llSlot > 0xFFFFFFFFll)
            return false;
    }
    if (bNegative)
        llSlot = -llSlot;
    return true;
}

NiAVObject* FindSegment(NiAVObject* pkCurrent, const char* pcSegment, size_t uLength, bool bUseIndex)
{
    bool bIndexed = false;
    long long llSlot = -1;
    const char* pcName = pcSegment;
    size_t uName = uLength;
    if (uLength > 0 && pcSegment[0] == '|')
    {
        const void* pvBar = std::memchr(pcSegment + 1, '|', uLength - 1);
        if (pvBar)
        {
            const char* pcBar = static_cast<const char*>(pvBar);
            // For "|2|Body" the slot text is "2" and the name is the remaining four characters.
            // The prefix is cut off even when the slot is unreadable or bUseIndex is off; without
            // a second bar the whole segment is the name.
            bIndexed = ParseSlot(pcSegment + 1, size_t(pcBar - pcSegment - 1), llSlot) && bUseIndex;
            pcName = pcBar + 1;
            uName = uLength - size_t(pcName - pcSegment);
        }
    }
    NiNode* pkNode = DynamicCast<NiNode>(pkCurrent);
    // A written slot of -1 parses but fails this range test, so the name search takes over.
    if (bIndexed && pkNode && llSlot >= 0 && llSlot < (long long)pkNode->GetArrayCount())
    {
        NiAVObject* pkChild = pkNode->GetAt(uint32_t(llSlot));
        // A segment without a name, such as "|0|", accepts whatever child the slot holds.
        if (pkChild && (uName == 0 || NameEqualsNoCase(pkChild->GetName(), pcName, uName)))
            return pkChild;
    }
    // The segment may end at a '/' instead of a terminator, so the name is copied to get one.
    std::vector<char, CQSTLAllocator<char>> kName(pcName, pcName + uName);
    kName.push_back('\0');
    return pkCurrent->GetObjectByName(kName.data());
}
} // namespace

NiAVObject* FindNodeByPath(NiAVObject* pkRoot, const char* pcPath, bool bUseIndex)
{
    if (!pkRoot)
        return nullptr;
    if (!pcPath || !*pcPath)
        return pkRoot;
    NiAVObject* pkCurrent = pkRoot;
    const char* pcSegment = pcPath;
    while (pkCurrent)
    {
        const char* pcEnd = std::strchr(pcSegment, '/');
        const size_t uLength = pcEnd ? size_t(pcEnd - pcSegment) : std::strlen(pcSegment);
        // A segment that is not found makes pkCurrent null, which ends the loop and is the result.
        pkCurrent = FindSegment(pkCurrent, pcSegment, uLength, bUseIndex);
        if (!pcEnd)
            break;
        pcSegment = pcEnd + 1;
    }
    return pkCurrent;
}

int IndexOfChild(const NiNode* pkNode, const NiAVObject* pkChild)
{
    if (!pkNode || !pkChild)
        return -1;
    for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
    {
        if (pkNode->GetAt(i) == pkChild)
            return int(i);
    }
    return -1;
}

void BuildNodePath(const NiAVObject* pkObject, const NiAVObject* pkRoot, CQString& kPath)
{
    kPath = "";
    std::vector<const NiAVObject*, CQSTLAllocator<const NiAVObject*>> kChain;
    // Collected from the object upwards and read backwards below. If pkRoot is not an ancestor,
    // the chain runs to the topmost object, which has no parent and gets "|-1|".
    for (const NiAVObject* pk = pkObject; pk && pk != pkRoot; pk = pk->GetParent())
        kChain.push_back(pk);
    for (size_t i = kChain.size(); i-- > 0;)
    {
        const NiAVObject* pk = kChain[i];
        CQString kSegment;
        kSegment.Format("|%d|", IndexOfChild(pk->GetParent(), pk));
        // The name is appended, not formatted, so a '%' in it stays plain text.
        if (pk->GetName())
            kSegment.Append(pk->GetName());
        if (i + 1 != kChain.size())
            kPath.Append("/");
        kPath.AppendString(kSegment);
    }
}

NiAVObject* FindFirstLeaf(NiAVObject* pkObject)
{
    while (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        NiAVObject* pkChild = nullptr;
        for (uint32_t i = 0; !pkChild && i < pkNode->GetArrayCount(); i++)
            pkChild = pkNode->GetAt(i);
        // There is no backtracking: an empty node met first gives null even when a later sibling
        // has a leaf.
        if (!pkChild)
            return nullptr;
        pkObject = pkChild;
    }
    return pkObject;
}

int GetAncestorDepth(const NiAVObject* pkObject, const NiAVObject* pkAncestor)
{
    if (!pkObject || !pkAncestor)
        return 0;
    // Counting starts at the parent, so an object is not its own ancestor and gives 0.
    int iDepth = 1;
    for (const NiAVObject* pk = pkObject->GetParent(); pk; pk = pk->GetParent(), iDepth++)
    {
        if (pk == pkAncestor)
            return iDepth;
    }
    return 0;
}

void UpdateWorldChain(NiAVObject* pkObject, NiAVObject* pkStopAt)
{
    std::vector<NiAVObject*, CQSTLAllocator<NiAVObject*>> kChain;
    for (NiAVObject* pk = pkObject; pk; pk = pk->GetParent())
    {
        kChain.push_back(pk);
        if (pk == pkStopAt)
            break;
    }
    // Parents go first because an object's world transform builds on its parent's. Siblings along
    // the way are not updated; if pkStopAt is never met, the chain starts at the topmost object.
    for (size_t i = kChain.size(); i-- > 0;)
        kChain[i]->UpdateWorldData();
}

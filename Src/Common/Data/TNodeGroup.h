#pragma once
// A named group of scene nodes of one model's tree ("Decal", the point sets
// of the database), built when first asked for.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"

class NiAVObject;

using TNodeVector = std::vector<NiAVObject*, CQSTLAllocator<NiAVObject*>>;

struct TNodeGroup : CQHeapObject
{
    CQSID m_sidId;
    TNodeVector m_aNodes;   // not counted: the nodes live in the model's tree
};

#pragma once
// What a model description says about one animation: looping, length, root
// movement and named key times. The file entry owns its records; instances
// and their animation data point at them.
#include <vector>

#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

struct TAnimMovement
{
    Point3 m_kStart;
    Point3 m_kVelocity;
    TFixp m_xTime{0};
    TFixp m_xDistance{0};
    TFixp m_xSpeed{0};
};

struct TAnimKeyframe
{
    CQString m_strName;
    TFixp m_xTime{0};
};

struct TAnimRecord : CQHeapObject
{
    CQSID m_sidId;
    TFixp m_xDuration{0};
    bool m_bLoop = false;
    TAnimMovement m_kMovement;   // zero when the description has no "movement"
    std::vector<TAnimKeyframe, CQSTLAllocator<TAnimKeyframe>> m_aKeyframes;
};

using TAnimRecordList = std::vector<TAnimRecord*, CQSTLAllocator<TAnimRecord*>>;

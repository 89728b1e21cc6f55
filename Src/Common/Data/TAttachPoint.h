#pragma once
// A named place on a model where other models or effects are attached, in
// model space. The file entry owns its list; every instance shares it.
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

struct TAttachPoint
{
    CQString m_strName;
    Matrix3 m_kRotation;
    Point3 m_kTranslation;
    TFixp m_xScale = FixpFromBits(0x3f800000u);   // 1
};

using TAttachPointList = std::vector<TAttachPoint, CQSTLAllocator<TAttachPoint>>;

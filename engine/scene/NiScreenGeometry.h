#pragma once
// A triangle shape drawn in screen space from the elements of its
// NiScreenGeometryData.
#include "engine/scene/NiTriShape.h"

class NiScreenGeometryData;

class NiScreenGeometry : public NiTriShape
{
    NI_DECLARE_CLASS()
public:
    NiScreenGeometry();
    explicit NiScreenGeometry(NiScreenGeometryData* pkData);

    NiObject* CreateClone(NiCloneContext& context) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void AppendDebugLines(DebugLineList& lines) const override;
};

using NiScreenGeometryPtr = RefPtr<NiScreenGeometry>;

#pragma once
// CMapGeometryNode: a scene root of the map whose first PW x PH children are
// one node per terrain patch, in patch index order. While the current map has
// a visible-patch list, only those patches' children (and every child past
// the patches) take part in the visibility pass. It has no type record of its
// own: it answers NiNode's.
#include "engine/scene/NiNode.h"

class CMapGeometryNode : public NiNode
{
public:
    CMapGeometryNode() = default;
    ~CMapGeometryNode() override = default;

    void UpdateDownward(float fTime, bool bRunControllers) override;
    void OnVisible(NiCamera* pkCamera) override;
};

// Model preparation: marker nodes, bounds, controllers, materials and
// particle systems of a freshly loaded model.
#include "Src/Common/TModelData.h"

void TModelData::InitModel() {}

void TModelData::InitNode(NiAVObject*, TModelData&, TModelWalkState&) {}

bool TModelData::InitDecals()
{
    return false;
}

/*
 * Provides the plain IModelPreparation, which loads a scene file and leaves geometry and particle
 * systems alone, and the pointer that selects another one.
 */
#include "Src/Common/Data/ModelPreparation.h"

#include "engine/scene/NiSceneStream.h"

namespace
{
IModelPreparation* g_pModelPreparation = nullptr;
}  // namespace

IModelPreparation::~IModelPreparation() = default;

IModelPreparation& IModelPreparation::Get()
{
    static IModelPreparation s_Plain;
    return g_pModelPreparation ? *g_pModelPreparation : s_Plain;
}

// The object is not owned here, so it has to live as long as it is the current one; null brings
// back the plain one.
void IModelPreparation::SetCurrent(IModelPreparation* pPreparation)
{
    g_pModelPreparation = pPreparation;
}

NiSceneStream* IModelPreparation::OpenSceneStream(const char* pszPath)
{
    NiSceneStream* pStream = new NiSceneStream;
    pStream->LoadFile(pszPath);
    return pStream;
}

void IModelPreparation::InitGeometryMaterial(NiGeometry*, TModelData&)
{
}

void IModelPreparation::InitParticleSystem(NiParticleSystem*, TModelData&, TModelWalkState&)
{
}

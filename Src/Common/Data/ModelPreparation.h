#pragma once
// IModelPreparation: the drawing's part of loading and preparing a model:
// the scene stream that shares the program's texture palette, the material
// step of each geometry and the stand-ins of particle systems. Without the
// drawing side a model is read through a plain scene stream and its
// geometry is left as loaded; the model side installs its own
// (Models/ModelPreparationDraw.cpp).
class NiGeometry;
class NiParticleSystem;
class NiSceneStream;
class TModelData;
struct TModelWalkState;

class IModelPreparation
{
public:
    virtual ~IModelPreparation();

    // A stream that has read the scene file (look at its top objects); the
    // caller deletes it.
    virtual NiSceneStream* OpenSceneStream(const char* pszPath);
    // The material step of model preparation for one geometry.
    virtual void InitGeometryMaterial(NiGeometry* pkGeometry, TModelData& entry);
    // The shader choice of a particle system and its stand-in in the tree
    // (the replaced system goes into the walk state).
    virtual void InitParticleSystem(NiParticleSystem* pkSystem, TModelData& entry, TModelWalkState& state);

    static IModelPreparation& Get();
    static void SetCurrent(IModelPreparation* pPreparation);
};

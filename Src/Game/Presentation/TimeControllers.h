#pragma once
// Scene time controllers whose looks are shader animations: each prepares
// named extra data on its target (or the target's geometries) when set on
// it and writes times, positions or colours there on every update, which
// the shaders read by name. Also the lightning beams between the marker
// nodes of a model's "Light" list. Presentation only.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "Src/Common/Data/TNodeGroup.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiMatrix3.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiTimeController.h"

class NiAVObject;
class NiGeometry;
class NiMaterialProperty;
class NiNode;

// The looks' common base: a controller of a scene object (any object for
// the lightning), never saved to a stream.
class CSceneLookController : public NiTimeController
{
    NI_DECLARE_CLASS()
public:
    bool IsSavedToStream() const override { return false; }
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
};

// Places the node's parent's parent's position and local z axis in
// "vCoronaPosition" and "vCoronaDirection" of the target.
class CCorronaController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;
};

// "fTime" of its target runs from 0 to 1 and repeats, "fLightFrequency"
// times a second (once without it).
class CLightningController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;
    bool AcceptsTarget(NiObjectNET* pTarget) const override;
};

// Removes its node once the delay after its start has passed: the removal
// runs after the current update, through the request sink.
class CRemoveNodeController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    using Callback = void (*)(NiAVObject* pkNode);
    // Takes the node (held by the request) and the callback; the default
    // sink hands them to the application's frame tasks.
    using RequestSink = void (*)(NiAVObject* pkNode, Callback pfnCallback);

    CRemoveNodeController() = default;
    CRemoveNodeController(float fDelay, Callback pfnCallback) : m_fDelay(fDelay), m_pfnCallback(pfnCallback) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;

    bool IsDone() const { return m_bDone; }
    // Null restores the default sink.
    static void SetRequestSink(RequestSink pfnSink);
    // The removal itself: the callback, the detach, the parent's bound and
    // the refresh of the world object bound to the parent.
    static void RemoveNode(NiAVObject* pkNode, Callback pfnCallback);

private:
    float m_fDelay = 0.0f;
    bool m_bDone = false;
    Callback m_pfnCallback = nullptr;
};

// Keeps its node's world orientation of the first update under a turning
// parent, with "vShieldOrigin", "vShieldDirection" and "fTime" for the
// shield shader.
class CShieldNodeController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;

private:
    Matrix3 m_kStored;
    bool m_bStored = false;
};

// The construction preview: "_Units_Construct" on every geometry, the
// material colours and "cBuildColor" by the colour mode, pulsing with time.
class CProjectController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    enum : int32_t { MODE_FREE = 0, MODE_BLOCKED = 1, MODE_UNITS = 2, MODE_VALID = 3 };

    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;

    void SetColorMode(int32_t iMode) { m_iColorMode = iMode; }
    int32_t GetColorMode() const { return m_iColorMode; }
    void SetProgressFlag(bool bProgress) { m_bProgress = bProgress; }
    const std::vector<NiGeometry*>& GetGeometries() const { return m_vecGeometries; }
    const std::vector<NiMaterialProperty*>& GetMaterials() const { return m_vecMaterials; }

private:
    std::vector<NiGeometry*> m_vecGeometries;         // of the target's tree
    std::vector<NiMaterialProperty*> m_vecMaterials;  // of those geometries
    int32_t m_iColorMode = 0;
    bool m_bProgress = false;
};

// A building under construction: "_Units_Project" on every geometry, with
// "fProgress", "fCaustWeight" and the target's bounds ("vLowest",
// "vHighest", computed at the first update) for the shader.
class CBuildingController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;

    void SetProgress(float fProgress);
    void SetCaustWeight(float fWeight);
    const std::vector<NiGeometry*>& GetGeometries() const { return m_vecGeometries; }

private:
    std::vector<NiGeometry*> m_vecGeometries;
    float m_fProgress = 0.0f;
    float m_fCaustWeight = 1.0f;
    Point3 m_kMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Point3 m_kMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// A safe-area dome: red, with the target's bounds in "vLowest" and
// "vHighest" of every geometry.
class CSafeAreaController : public CSceneLookController
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void Update(float fTime) override;
    void SetTarget(NiObjectNET* pTarget) override;

    // The bounds are computed again at the next update.
    void ResetBounds();

private:
    std::vector<NiGeometry*> m_vecGeometries;
    // Held: a geometry taken out of the dome's tree lives on until the
    // controller leaves it.
    std::vector<RefPtr<NiGeometry>> m_vecHeldGeometries;
    Point3 m_kMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Point3 m_kMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

class NiTexture;

// The construction texture of the world object bound to the node: its
// "constr_texture" when it has one, else the node's first base map with
// "_bld" before the extension, remembered as "constr_texture" once it
// loads. Null when nothing loads.
NiTexture* SetupBuildingTextures(NiAVObject* pkNode);
// Loads a texture by path, null when the file is not there; the default
// reads the game's files. Null restores the default.
using TBuildingTextureLoader = NiTexture* (*)(const char* pszPath);
void SetBuildingTextureLoader(TBuildingTextureLoader pfnLoader);

// The lightning beams of a model: the "Light" list's "LightMaterial" node
// (hidden) gives the material and width, the other ends pair by equal
// names, and beam k joins a pair under the root as "Ltn<k>". False without
// a material node or without ends; the width is kept when the material
// says nothing.
bool BuildLightningBeams(NiNode* pkRoot, const TNodeVector& vecLight, float& rfWidth);
// Every child of the root whose name begins with "Ltn" leaves it.
void RemoveLightningBeams(NiNode* pkRoot);

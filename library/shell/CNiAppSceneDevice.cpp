// The scene's device objects across a device reset: effect shaders leave
// every geometry of the scene before the renderer purges its objects, with
// their name and implementation kept on the geometry, and come back after.
#include "library/shell/CNiApp.h"

#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/renderer/NiD3DXEffectShader.h"
#include "engine/renderer/NiDX9Renderer.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiGeometryData.h"
#include "engine/scene/NiIntegerExtraData.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiStringExtraData.h"
#include "engine/scene/NiTriBasedGeom.h"
#include "engine/scene/NiTriBasedGeomData.h"
#include "engine/scene/particle/NiMeshPSysData.h"
#include "engine/scene/particle/NiMeshParticleSystem.h"
#include "engine/scene/particle/NiPSysMeshUpdateModifier.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"

namespace
{
// Extra-data keys that ReleaseSceneDeviceObjects writes and RestoreSceneDeviceObjects reads and
// removes.
const char* const SHADER_NAME = "_shader_name";
const char* const SHADER_IMPL = "_shader_impl";
// Optional vertex and triangle counts on a geometry; the code here only reads them, to size the
// device data it rebuilds.
const char* const SAVED_VERTEX_COUNT = "rs_vc";
const char* const SAVED_TRIANGLE_COUNT = "rs_tc";
// Two halves of the geometry data's dirty flags: release clears the top 4 bits, restore may set
// the low 12.
constexpr uint16_t FLAGS_HIGH_BITS = 0xF000;
constexpr uint16_t FLAGS_LOW_BITS = 0x0FFF;

// Walks the class records from the shader's own type up to its bases, so types derived from the
// effect shader match too. Null or another kind gives null.
NiD3DXEffectShader* AsEffectShader(NiShader* pkShader)
{
    for (const NiTypeRecord* pkRecord = pkShader ? pkShader->GetClassRecord() : nullptr; pkRecord;
         pkRecord = pkRecord->m_pBaseRecord)
    {
        if (pkRecord == &NiD3DXEffectShader::ms_Type)
            return static_cast<NiD3DXEffectShader*>(pkShader);
    }
    return nullptr;
}

// Calls visit for the geometry below an object, depth first. Null objects are accepted, so empty
// child slots and absent meshes need no check by the caller.
template <class Visit>
void VisitGeometry(NiAVObject* pkObject, const Visit& visit)
{
    if (!pkObject)
        return;
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); ++i)
            VisitGeometry(pkNode->GetAt(i), visit);
        return;
    }
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkObject);
    if (!pkGeometry)
        return;
    // An instanced system draws its instance mesh in its own place.
    if (CNiInstancingParticleSystem* pkInstanced = DynamicCast<CNiInstancingParticleSystem>(pkGeometry))
    {
        VisitGeometry(pkInstanced->GetBatchNode(), visit);
        return;
    }
    visit(pkGeometry);
    // The system has been visited as a geometry itself; the meshes it draws hang on its modifiers
    // and its data, not among a node's children, and are reached from there.
    if (NiMeshParticleSystem* pkMeshes = DynamicCast<NiMeshParticleSystem>(pkGeometry))
    {
        for (auto* pNode = pkMeshes->GetModifiers().GetHeadNode(); pNode; pNode = pNode->m_pNext)
        {
            auto* pkUpdate = DynamicCast<NiPSysMeshUpdateModifier>(pNode->m_pElement);
            for (uint32_t j = 0; pkUpdate && j < pkUpdate->GetMeshCount(); ++j)
                VisitGeometry(pkUpdate->GetMeshAt(j), visit);
        }
        if (NiMeshPSysData* pkData = DynamicCast<NiMeshPSysData>(pkMeshes->GetPSysData()))
            VisitGeometry(pkData->GetContainerNode(), visit);
    }
}
} // namespace

// Detaches effect shaders and leaves on each geometry what RestoreSceneDeviceObjects needs to find
// them again. Geometry with other shaders, or none, is left as it is.
void CNiApp::ReleaseSceneDeviceObjects()
{
    NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
    VisitGeometry(m_spSceneRoot, [pkRegistry](NiGeometry* pkGeometry) {
        NiD3DXEffectShader* pkShader = AsEffectShader(pkGeometry->GetShader());
        if (!pkShader)
            return;
        // Entries from an earlier pass go first, so that one name and one implementation remain
        // under these keys.
        pkGeometry->RemoveExtraData(CQSID(SHADER_NAME));
        pkGeometry->RemoveExtraData(CQSID(SHADER_IMPL));
        NiStringExtraData* pkName = new NiStringExtraData(pkShader->GetName());
        pkName->SetName(CQSID(SHADER_NAME));
        pkGeometry->AddExtraData(pkName);
        pkGeometry->AddExtraData(new NiIntegerExtraData(CQSID(SHADER_IMPL), int32_t(pkShader->GetImplementation())));
        // Clears only the top 4 bits: 0x3005 becomes 0x0005.
        if (NiGeometryData* pkData = pkGeometry->GetModelData())
            pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() & ~FLAGS_HIGH_BITS));
        // The name and implementation were read above, while the shader was still attached.
        // Without a registry the geometry just drops its pointer.
        if (pkRegistry)
            pkRegistry->ReleaseGeometryShader(pkGeometry);
        else
            pkGeometry->SetShader(nullptr);
    });
}

// Undoes ReleaseSceneDeviceObjects, to be called once the shaders can be looked up again. Only
// geometry that carries both saved entries is touched.
void CNiApp::RestoreSceneDeviceObjects()
{
    NiD3DShaderRegistry* pkRegistry = NiD3DShaderRegistry::GetD3DRegistry();
    NiDX9Renderer* pkRenderer = m_spRenderer;
    VisitGeometry(m_spSceneRoot, [pkRegistry, pkRenderer](NiGeometry* pkGeometry) {
        auto* pkName = ::DynamicCast<NiStringExtraData>(pkGeometry->GetExtraData(CQSID(SHADER_NAME)));
        auto* pkImpl = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(CQSID(SHADER_IMPL)));
        if (!pkName || !pkImpl)
            return;
        // Both values are taken out before the entries that hold them are removed. With the
        // entries gone, a geometry reached a second time in the same walk is skipped.
        const CQString strName = pkName->GetValue() ? pkName->GetValue() : "";
        const int32_t iImpl = pkImpl->GetValue();
        pkGeometry->RemoveExtraData(CQSID(SHADER_NAME));
        pkGeometry->RemoveExtraData(CQSID(SHADER_IMPL));
        // An implementation of -1 is looked up as 0. If no shader is found the geometry stays
        // without one, but its device data is still dealt with below.
        NiD3DShaderInterface* pkShader =
            pkRegistry ? pkRegistry->RetrieveShader(strName.GetText(), uint32_t(iImpl == -1 ? 0 : iImpl), false)
                       : nullptr;
        if (pkShader)
            pkRegistry->SetupGeometryWithShader(pkGeometry, pkShader);

        NiGeometryData* pkData = pkGeometry->GetModelData();
        auto* pkVertices = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(CQSID(SAVED_VERTEX_COUNT)));
        if (!pkData || !pkRenderer)
            return;
        // Without saved counts all low 12 bits are marked dirty, so 0x3005 becomes 0x3FFF, and the
        // renderer's data is dropped.
        if (!pkVertices)
        {
            pkData->SetDirtyFlags(uint16_t(pkData->GetDirtyFlags() | FLAGS_LOW_BITS));
            pkGeometry->ReleaseRendererData(pkRenderer);
            return;
        }
        // Device data built for the saved counts, then the counts as they were.
        pkGeometry->ReleaseRendererData(pkRenderer);
        // The counts are changed only around the precache. With 120 vertices active and 400 saved,
        // the device data is built for 400 and the geometry then goes back to 120.
        const uint16_t usVertices = pkData->GetActiveVertexCount();
        pkData->SetActiveVertexCount(uint16_t(pkVertices->GetValue()));
        // Triangle counts apply only if both the geometry and its data are triangle based;
        // otherwise only the vertex count is swapped.
        NiTriBasedGeomData* pkTriangles = ::DynamicCast<NiTriBasedGeom>(pkGeometry)
                                              ? ::DynamicCast<NiTriBasedGeomData>(pkData)
                                              : nullptr;
        auto* pkSavedTriangles = ::DynamicCast<NiIntegerExtraData>(pkGeometry->GetExtraData(CQSID(SAVED_TRIANGLE_COUNT)));
        const uint16_t usTriangles = pkTriangles ? pkTriangles->GetActiveTriangleCount() : 0;
        if (pkTriangles && pkSavedTriangles)
            pkTriangles->SetActiveTriangleCount(uint16_t(pkSavedTriangles->GetValue()));
        pkRenderer->PrecacheGeometry(pkGeometry);
        // Put back straight after the precache, since the active count is what the geometry had in
        // use before.
        pkData->SetActiveVertexCount(usVertices);
        if (pkTriangles && pkSavedTriangles)
            pkTriangles->SetActiveTriangleCount(usTriangles);
    });
}

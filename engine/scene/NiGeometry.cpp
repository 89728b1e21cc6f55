/*
 * Takes a drawable leaf through loading, updating, drawing, cloning and saving. The update passes
 * leave a world bound, a property set and an effect set on the object; OnVisible then stores the
 * camera's planes and either hands the object to the sorter or renders it at once. The geometry
 * data is shared with clones, so a change made to it here shows in all its holders. Loading needs
 * its passes in order: LoadFromStream reads link IDs, LinkFromStream turns them into objects, and
 * PostLinkFromStream checks the skin and asks the registry for the real shader.
 */
#include "engine/scene/NiGeometry.h"

#include "engine/scene/NiAccumulator.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiCollisionObject.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiSkinInstance.h"
#include "engine/scene/NiSkinPartition.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/NiTransformRoutines.h"

namespace
{
constexpr uint32_t VERSION_SHADER = NiStreamVersion(5, 0, 0, 21);
constexpr uint32_t VERSION_FILE_WORD = NiStreamVersion(10, 3, 0, 1);

constexpr uint32_t RENDERER_SKINS_PARTITIONS = 0x200;

// Controllers that change vertex data make the data of their target mutable.
void MarkGeometryDataMutable(NiObjectNET* pkTarget)
{
    // The target may be no geometry at all, or geometry without data yet; both are left alone.
    NiGeometry* pkGeometry = DynamicCast<NiGeometry>(pkTarget);
    if (pkGeometry && pkGeometry->GetModelData())
        pkGeometry->GetModelData()->SetConsistency(NiGeometryData::CONSISTENCY_MUTABLE);
}

// The hook is installed as a side effect of initialising this constant; the comma operator then
// yields true as its value.
const bool s_bMarkInstalled = (NiTimeController::ms_pfnMarkGeometryDataMutable = MarkGeometryDataMutable, true);

// Positions by rotate and translate, normals by the inverse transpose of the
// rotation; neither renormalised, then the bound over the same count.
void TransformData(NiGeometryData& kData, const Matrix3& kRotate, const Point3& kTranslate)
{
    const uint16_t usCount = kData.GetActiveVertexCount();
    if (Point3* pkVertex = kData.GetVertices())
    {
        Transform kTransform;
        kTransform.m_Rotate = kRotate;
        kTransform.m_Translate = kTranslate;
        kTransform.m_fScale = 1.0f;
        g_pfnTransformPoints(usCount, pkVertex, pkVertex, kTransform);
    }
    if (Point3* pkNormal = kData.GetNormals())
    {
        // For a pure rotation the inverse transpose is the rotation itself; the two differ once
        // the matrix scales or shears. Example: a stretch by 2 along x becomes 0.5 along x for the
        // normals, which keeps them perpendicular to the stretched surface.
        Matrix3 kInverse;
        kRotate.Inverse(kInverse);
        g_pfnTransformNormals(usCount, pkNormal, pkNormal, kInverse.Transpose());
    }
    // Without vertices the former bound describes nothing, so a default one replaces it.
    if (kData.GetVertices() && usCount)
    {
        SphereBound kBound;
        kBound.ComputeFromPoints(usCount, kData.GetVertices());
        kData.SetBound(kBound);
    }
    else
        kData.SetBound(SphereBound());
}
} // namespace

NiGeometry::NiGeometry(NiGeometryData* pkData) : m_spGeometryData(pkData)
{
}

NiGeometry::~NiGeometry()
{
    // The registry is called before the references below are dropped, so it still meets the object
    // with its shader in place.
    if (NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry())
        pkRegistry->ReleaseGeometryShader(this);
    m_spGeometryData = nullptr;
    m_spShaderRef = nullptr;
    m_spSkin = nullptr;
    m_spEffectSet = nullptr;
    m_spPropertySet = nullptr;
}

// ---------------------------------------------------------------------------
void NiGeometry::Render(NiRenderer* pkRenderer)
{
    for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
        p->PrepareForRender();
    pkRenderer->SetActivePlanes(m_uiActivePlanes);
}

void NiGeometry::SetModelData(NiGeometryData* pkData)
{
    if (!pkData)
        return;
    if (m_spCollisionObject)
    {
        m_spCollisionObject->ModelDataChanged();
        m_spCollisionObject->UpdateWorldData();
    }
    if (pkData != m_spGeometryData)
        m_spGeometryData = pkData;
}

void NiGeometry::CalculateNormals()
{
    if (m_spGeometryData)
        m_spGeometryData->CalculateNormals();
}

void NiGeometry::SetShader(NiShader* pkShader)
{
    m_spShaderRef = pkShader;
}

Point2* NiGeometry::GetTextureSet(uint16_t usSet) const
{
    // Null for missing data, and also when the data has no coordinates or fewer sets than asked
    // for. The pointer leads into the shared array and is not a copy.
    return m_spGeometryData ? m_spGeometryData->GetTextureSet(usSet) : nullptr;
}

void NiGeometry::SetSkinInstance(NiSkinInstance* pkSkin)
{
    m_spSkin = pkSkin;
}

void NiGeometry::SetDataConsistency(bool bHardwareSkinning)
{
    if (!m_spGeometryData)
        return;
    // Static until a reason to the contrary turns up. One controller that affects the geometry
    // data is enough, so the search stops at the first.
    uint16_t usConsistency = NiGeometryData::CONSISTENCY_STATIC;
    for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
    {
        if (p->AffectsGeometryData())
        {
            usConsistency = NiGeometryData::CONSISTENCY_MUTABLE;
            break;
        }
    }
    if (m_spSkin)
    {
        // Skinned in software, the vertices change every frame.
        const bool bPartition = m_spSkin->GetSkinPartition() != nullptr;
        // No renderer counts as one that does not skin partitions.
        const NiRenderer* pkRenderer = NiRenderer::GetRenderer();
        const bool bRendererSkins = pkRenderer && (pkRenderer->GetFlags() & RENDERER_SKINS_PARTITIONS);
        // With hardware skinning a partition is enough to stay static; without it the renderer's
        // flag is needed as well. Example: with a partition but the flag clear, the data stay
        // static when bHardwareSkinning is true and become mutable when it is false.
        if (bHardwareSkinning ? !bPartition : !(bPartition && bRendererSkins))
            usConsistency = NiGeometryData::CONSISTENCY_MUTABLE;
    }
    // The mark goes on the data and not on this object, so it holds for other geometries that
    // share them.
    m_spGeometryData->SetConsistency(usConsistency);
}

// ---------------------------------------------------------------------------
void NiGeometry::PropagateTransform(const Matrix3& kRotate, const Point3& kTranslate, bool bInParentSpace)
{
    if (!m_spGeometryData)
        return;
    // In model space the transform applies to the vertices as given, and the local transform plays
    // no part.
    if (!bInParentSpace)
    {
        TransformData(*m_spGeometryData, kRotate, kTranslate);
        return;
    }
    // The parent-space transform in model space: A = L^T R L and
    // b = L^T (R T + t - T) / s.
    const Matrix3& kL = m_kLocal.m_Rotate;
    const Point3& kT = m_kLocal.m_Translate;
    // A vertex v lies at s L v + T in the parent. Setting R (s L v + T) + t equal to s L v' + T
    // and solving for v' gives A v + b, where the scale cancels in A. The transpose stands in for
    // the inverse of L, so L must be a pure rotation.
    const Matrix3 kA = Matrix3::TransposeTimes(kL, kRotate * kL);
    // The local scale must not be 0, since it divides the offset. Example: with both rotations
    // identity, T = 0, s = 2 and t = (4, 0, 0), the offset is (2, 0, 0), which the local scale
    // brings back to 4 in the parent.
    const Point3 kB = kL.TransposeTransformVector(kRotate * kT + kTranslate - kT) * (1.0f / m_kLocal.m_fScale);
    TransformData(*m_spGeometryData, kA, kB);
}

void NiGeometry::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    // Controllers run first, since they may change the local transform that the world step below
    // starts from.
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    if (GetSelectiveUpdateTransforms())
    {
        // The world transform must be current before the bound is carried through it. Unlike
        // UpdateWorldBound, this pass takes the model bound as it stands and does not ask the skin
        // for a new one.
        UpdateWorldData();
        if (m_spGeometryData)
            m_spGeometryData->GetBound().Transform(m_kWorld, m_kWorldBound);
    }
}

void NiGeometry::UpdateWorldBound()
{
    if (!m_spGeometryData)
        return;
    // The skin gets the data first, so that the bound read below is the one it leaves there.
    if (m_spSkin)
        m_spSkin->RecomputeModelBound(m_spGeometryData);
    m_spGeometryData->GetBound().Transform(m_kWorld, m_kWorldBound);
}

void NiGeometry::UpdatePropertiesDownward(NiPropertySet* pkSet)
{
    // A counted pointer holds the result, so a newly made set lives until it is stored, and is let
    // go if it is not needed.
    NiPropertySetPtr spSet = NiPropertySet::PushProperties(pkSet, m_kProperties, true);
    if (spSet != m_spPropertySet)
        m_spPropertySet = spSet;
}

void NiGeometry::UpdateEffectsDownward(NiEffectSet* pkSet)
{
    if (pkSet != m_spEffectSet)
        m_spEffectSet = pkSet;
}

void NiGeometry::UpdateLightsOnlyEffects(NiEffectSet* pkSet)
{
    // A null set or one with lights only can be shared as it is. The call names NiGeometry
    // explicitly: a subclass whose UpdateEffectsDownward calls this method would otherwise end up
    // calling itself without end.
    if (!pkSet || pkSet->HasOnlyLights())
    {
        NiGeometry::UpdateEffectsDownward(pkSet);
        return;
    }
    // The incoming set may serve other geometry too, so it is not stripped in place; its lights go
    // into a new set.
    NiEffectSetPtr spLights = new NiEffectSet;
    for (auto* pNode = pkSet->GetLights().GetHeadNode(); pNode; pNode = pNode->m_pNext)
        spLights->AddEffect(pNode->m_pElement);
    m_spEffectSet = spLights;
}

void NiGeometry::OnVisible(NiCamera* pkCamera)
{
    // Kept on the object because a sorter may draw it later, and Render takes the planes from here
    // and not from the camera.
    m_uiActivePlanes = pkCamera->GetActivePlanes();
    NiRenderer* pkRenderer = pkCamera->GetRenderer();
    if (!pkRenderer)
        return;
    NiAccumulator* pkSorter = pkRenderer->GetSorter();
    // A sorter that accepts the object takes over its drawing; going on would draw it twice.
    if (pkSorter && pkSorter->RegisterObject(this))
        return;
    Render(pkRenderer);
}

void NiGeometry::ReleaseRendererData(NiRenderer* pkRenderer)
{
    // A null renderer is still passed on to the base class, but the calls below need a real one.
    NiAVObject::ReleaseRendererData(pkRenderer);
    if (!pkRenderer)
        return;
    if (NiProperty* pkMaterial = GetPropertyByType(NiProperty::MATERIAL))
        pkRenderer->ReleaseMaterial(static_cast<NiMaterialProperty*>(pkMaterial));
    if (m_spGeometryData)
        pkRenderer->ReleaseGeometryData(m_spGeometryData);
    if (m_spSkin)
    {
        pkRenderer->ReleaseSkinInstanceData(m_spSkin);
        if (NiSkinPartition* pkPartition = m_spSkin->GetSkinPartition())
            pkRenderer->ReleaseSkinPartitionData(pkPartition);
    }
}

// ---------------------------------------------------------------------------
void NiGeometry::CopyMembers(NiGeometry* pkDest, NiCloneContext& context)
{
    pkDest->m_uiFileWord = m_uiFileWord;
    pkDest->m_iRenderClass = m_iRenderClass;
    // Goes through the virtual SetModelData, so an override in a subclass sees the data too. Null
    // data leave the destination as it was made.
    pkDest->SetModelData(m_spGeometryData);
    NiAVObject::CopyMembers(pkDest, context);
}

void NiGeometry::ProcessClone(NiCloneContext& context)
{
    NiAVObject::ProcessClone(context);
    NiObject* pkCloneObject = context.GetClone(this);
    // If the map has no clone of this object, the object stands in for its own clone: its skin
    // reference is redirected when the skin was cloned, and no new skin or shader is made.
    NiGeometry* pkClone = pkCloneObject ? static_cast<NiGeometry*>(pkCloneObject) : this;
    if (m_spSkin)
    {
        // The skin may have been cloned already by another route; that clone is reused, so there
        // are not two.
        if (NiObject* pkSkinClone = context.GetClone(m_spSkin))
            pkClone->m_spSkin = static_cast<NiSkinInstance*>(pkSkinClone);
        else if (pkClone != this)
        {
            pkClone->m_spSkin = static_cast<NiSkinInstance*>(m_spSkin->CreateClone(context));
            m_spSkin->ProcessClone(context);
        }
    }
    if (m_spShaderRef && pkClone != this)
    {
        // A plain NiShader is just a name and a number, so the clone gets a copy of its own. A
        // shader of a derived class is asked for again by name through the registry; with no
        // registry the clone goes without.
        if (m_spShaderRef->GetClassRecord() == &NiShader::ms_Type)
        {
            NiShader* pkShader = new NiShader;
            pkShader->SetName(m_spShaderRef->GetName());
            pkShader->SetImplementation(m_spShaderRef->GetImplementation());
            pkClone->m_spShaderRef = pkShader;
        }
        else if (NiShaderRegistry::GetRegistry())
            NiShaderRegistry::RetrieveShader(pkClone, m_spShaderRef->GetName(), m_spShaderRef->GetImplementation());
    }
}

bool NiGeometry::IsEqual(const NiObject* pOther) const
{
    if (!NiAVObject::IsEqual(pOther))
        return false;
    const NiGeometry* pkOther = static_cast<const NiGeometry*>(pOther);
    // The negations turn the pointers into truth values: a skin on one side only is a difference,
    // and past that test both sides have one or neither has.
    if (!m_spSkin != !pkOther->m_spSkin || (m_spSkin && !m_spSkin->IsEqual(pkOther->m_spSkin)))
        return false;
    if (!m_spGeometryData != !pkOther->m_spGeometryData)
        return false;
    // The shader, the file word and the render class are not compared here.
    return !m_spGeometryData || m_spGeometryData->IsEqual(pkOther->m_spGeometryData);
}

void NiGeometry::AppendDebugLines(DebugLineList& lines) const
{
    NiAVObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiGeometry"));
}

// ---------------------------------------------------------------------------
void NiGeometry::LoadFromStream(NiSceneStream& stream)
{
    NiAVObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    // The two IDs stand for the geometry data and then the skin, the order in which LinkFromStream
    // takes the objects back.
    stream.ReadLinkID();
    stream.ReadLinkID();
    if (uiVersion >= VERSION_SHADER)
    {
        uint8_t ucHasShader = 0;
        stream.ReadU8(ucHasShader);
        if (ucHasShader)
        {
            char* pcName = nullptr;
            stream.ReadString(pcName);
            // The file's implementation number is not kept: the registry
            // chooses one when it attaches the real shader.
            uint32_t uiImplementation = 0;
            stream.ReadU32(uiImplementation);
            m_spShaderRef = new NiShader;
            m_spShaderRef->SetName(pcName);
            // ReadString hands over the buffer, so it is freed here once the shader has been given
            // its name.
            NiContainerFree(pcName);
        }
    }
    if (uiVersion >= VERSION_FILE_WORD)
        stream.ReadU32(m_uiFileWord);
}

void NiGeometry::LinkFromStream(NiSceneStream& stream)
{
    NiAVObject::LinkFromStream(stream);
    // Both objects are taken before either is checked, after the base class has taken its own
    // links; another order would pair objects with the wrong members.
    NiObject* pkData = stream.GetNextLinkedObject();
    NiObject* pkSkin = stream.GetNextLinkedObject();
    if (pkData)
    {
        NiGeometryData* pkGeometryData = DynamicCast<NiGeometryData>(pkData);
        // An ID that leads to an object of another class fails the load, and the early return
        // leaves the skin unlinked as well.
        if (!pkGeometryData)
        {
            stream.GetReader().Fail();
            return;
        }
        m_spGeometryData = pkGeometryData;
    }
    if (pkSkin && !DynamicCast<NiSkinInstance>(pkSkin))
    {
        stream.GetReader().Fail();
        return;
    }
    // A null skin passes the test above and simply clears the member.
    m_spSkin = static_cast<NiSkinInstance*>(pkSkin);
}

void NiGeometry::RequireDataClass(NiSceneStream& stream, const NiTypeRecord* pkRecord)
{
    // Missing data are accepted here; data of the wrong class are not.
    if (m_spGeometryData && !IsKindOf(m_spGeometryData, pkRecord))
        stream.GetReader().Fail();
}

void NiGeometry::PostLinkFromStream(NiSceneStream& stream)
{
    NiAVObject::PostLinkFromStream(stream);
    // The skin's weights and partitions index this geometry's vertices.
    if (m_spSkin && m_spGeometryData && !m_spSkin->FitsGeometry(m_spGeometryData->GetVertexCount()))
    {
        stream.GetReader().Fail();
        return;
    }
    // Without a registry the plain reference by name stays, and can still be saved.
    if (m_spShaderRef && NiShaderRegistry::GetRegistry())
    {
        // The registry replaces the reference; the plain one lives until the
        // call is over, since the name passed is its text.
        NiShaderPtr spHeld = m_spShaderRef;
        NiShaderRegistry::RetrieveShader(this, spHeld->GetName(), spHeld->GetImplementation());
    }
}

bool NiGeometry::RegisterForSave(NiSceneStream& stream)
{
    if (!NiAVObject::RegisterForSave(stream))
        return false;
    if (m_spGeometryData)
        m_spGeometryData->RegisterForSave(stream);
    if (m_spSkin)
        m_spSkin->RegisterForSave(stream);
    return true;
}

void NiGeometry::SaveToStream(NiSceneStream& stream)
{
    NiAVObject::SaveToStream(stream);
    // Data first, then skin, to match the two ReadLinkID calls of the loader.
    stream.SaveLinkID(m_spGeometryData);
    stream.SaveLinkID(m_spSkin);
    // A shader without a name could not be looked up again after loading, so it is saved as no
    // shader.
    const bool bShader = m_spShaderRef && m_spShaderRef->GetName();
    stream.WriteU8(bShader ? 1 : 0);
    if (bShader)
    {
        stream.WriteString(m_spShaderRef->GetName());
        // The loader reads this number and drops it, but the layout needs it in its place.
        stream.WriteU32(m_spShaderRef->GetImplementation());
    }
    stream.WriteU32(m_uiFileWord);
}

NI_IMPLEMENT_CLASS(NiGeometry, NiAVObject)

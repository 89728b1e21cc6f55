/*
 * Keeps a scene object's transforms, properties, controllers and collision object consistent
 * through updates, cloning, comparison and scene files. An update runs downward first, controllers
 * before world transform before bound, and then lets the parent refresh itself upward. Loading
 * takes two passes: LoadFromStream reads values and link IDs, and LinkFromStream later takes the
 * linked objects in that same order. Files of older versions have their flag bits moved step by
 * step and their inline collision fields turned into a collision object.
 */
#include "engine/scene/NiAVObject.h"

#include <cstring>

#include "engine/scene/NiCollisionObject.h"
#include "engine/scene/NiEffectSet.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiPropertySet.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQString.h"

namespace
{
// Each value is the first file version with the newer behaviour; files below it take the older
// path.
constexpr uint32_t VERSION_BOUND_BYTE = NiStreamVersion(4, 1, 0, 0);
constexpr uint32_t VERSION_PROPERTIES_AT_HEAD = NiStreamVersion(4, 1, 0, 8);
constexpr uint32_t VERSION_FLAGS_SHIFT = NiStreamVersion(4, 1, 0, 11);
constexpr uint32_t VERSION_FLAGS_SELECTIVE = NiStreamVersion(4, 1, 0, 12);
constexpr uint32_t VERSION_FLAGS_HIGH_BYTE = NiStreamVersion(5, 0, 0, 1);
constexpr uint32_t VERSION_COLLISION_OBJECT = NiStreamVersion(5, 0, 0, 19);
constexpr uint32_t VERSION_OWN_FLAGS = NiStreamVersion(10, 0, 1, 2);
constexpr uint32_t VERSION_FINISH_LINKING = NiStreamVersion(10, 0, 1, 6);
// An old object with this collision mode, no volume and no velocity needs no
// collision object.
constexpr uint16_t OLD_COLLISION_MODE_DEFAULT = 2;

void DefaultProcessVisible(NiCamera* pkCamera, NiAVObject* pkObject)
{
    if (!pkObject->GetAppCulled())
        pkObject->OnVisible(pkCamera);
}
} // namespace

// ProcessVisible calls through this pointer without a null test, so it must hold a function. The
// app-culled test is part of the default function, so a replacement has to make its own.
void (*NiAVObject::ms_pfnProcessVisible)(NiCamera*, NiAVObject*) = DefaultProcessVisible;

NiAVObject::NiAVObject()
{
    m_kLocal.MakeIdentity();
    m_kWorld.MakeIdentity();
}

NiAVObject::~NiAVObject()
{
    // A collision object that outlives its owner (another holder) must not
    // keep pointing at it.
    if (m_spCollisionObject && m_spCollisionObject->GetSceneObject() == this)
        m_spCollisionObject->SetSceneObject(nullptr);
    // The back pointer is cleared before this, since dropping the reference may destroy the
    // collision object.
    m_spCollisionObject = nullptr;
    m_kProperties.RemoveAll();
}

// ---------------------------------------------------------------------------
void NiAVObject::UpdateControllers(float fTime)
{
    RunControllers(fTime, true);
}

void NiAVObject::CaptureModelBound() {}

void NiAVObject::PropagateTransform(const Matrix3&, const Point3&, bool) {}

// The match is exact and case-sensitive. An unnamed object matches nothing, not even a null name.
NiAVObject* NiAVObject::GetObjectByName(const char* pcName)
{
    if (!pcName || !GetName())
        return nullptr;
    return std::strcmp(pcName, GetName()) == 0 ? this : nullptr;
}

bool NiAVObject::HasTransformController() const
{
    for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
    {
        if (p->AffectsTransform())
            return true;
    }
    return false;
}

// Elements are used without a null test, so the list must not contain null; AttachProperty and
// LinkFromStream both keep null out.
bool NiAVObject::HasPropertyControllers() const
{
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_pElement->GetControllers())
            return true;
    }
    return false;
}

// Both reference parameters are results and are not read. An object with only a property
// controller, for example, is marked for selective update but not for transform updates, so its
// controllers run while its world transform is left alone.
void NiAVObject::SetSelectiveUpdateFlags(bool& bSelectiveUpdate, bool bTransformsFromParent, bool& bRigid)
{
    const bool bTransformController = HasTransformController();
    bRigid = !bTransformController;
    // The world transform is built on the parent's, so movement above this object also moves it,
    // even if it has no transform controller.
    const bool bTransforms = bTransformsFromParent || bTransformController;
    const bool bPropertyControllers = HasPropertyControllers();
    if (bPropertyControllers || bTransforms || GetControllers())
    {
        bSelectiveUpdate = true;
        SetSelectiveUpdate(true);
        SetSelectiveUpdateTransforms(bTransforms);
    }
    else
    {
        bSelectiveUpdate = false;
        SetSelectiveUpdate(false);
        SetSelectiveUpdateTransforms(false);
    }
    SetSelectiveUpdatePropertyControllers(bPropertyControllers);
    // Set whatever bRigid says. It makes UpdateSelectedChild choose UpdateRigidDownward, which in
    // this class does the same work as the selected update.
    SetSelectiveUpdateRigid(true);
}

void NiAVObject::UpdateDownward(float fTime, bool bRunControllers)
{
    // Controllers go first because they may change the local transform, from which the world
    // transform is then built.
    if (bRunControllers)
        RunControllers(fTime, true);
    UpdateWorldData();
    UpdateWorldBound();
}

void NiAVObject::UpdateSelectedDownward(float fTime, bool bRunControllers)
{
    // The object's own controllers run in either case; the flag only decides whether the property
    // list is walked as well.
    if (bRunControllers)
        RunControllers(fTime, GetSelectiveUpdatePropertyControllers());
    // With no moving part here or above, the world transform from the last update still holds and
    // is kept.
    if (GetSelectiveUpdateTransforms())
    {
        UpdateWorldData();
        UpdateWorldBound();
    }
}

void NiAVObject::UpdateRigidDownward(float fTime, bool bRunControllers)
{
    // The qualified name calls this class's version even if a subclass has its own
    // UpdateSelectedDownward.
    NiAVObject::UpdateSelectedDownward(fTime, bRunControllers);
}

void NiAVObject::UpdatePropertiesDownward(NiPropertySet*) {}

void NiAVObject::UpdateEffectsDownward(NiEffectSet*) {}

void NiAVObject::UpdateWorldData()
{
    // The parent's world transform must already be current, which is why updates work from the top
    // down. Without a parent, local and world are the same.
    if (m_pkParent)
        m_kWorld = Transform::Compose(m_pkParent->m_kWorld, m_kLocal);
    else
        m_kWorld = m_kLocal;
    // Comes after the new world transform is stored, so that the collision object does not work
    // from the old one.
    if (m_spCollisionObject)
        m_spCollisionObject->UpdateWorldData();
}

void NiAVObject::UpdateWorldBound() {}

void NiAVObject::OnVisible(NiCamera*) {}

void NiAVObject::ReleaseRendererData(NiRenderer*) {}

// ---------------------------------------------------------------------------
void NiAVObject::Update(float fTime, bool bRunControllers)
{
    // The parent is refreshed last, when this object's new state is complete.
    UpdateDownward(fTime, bRunControllers);
    if (m_pkParent)
        m_pkParent->UpdateUpward();
}

void NiAVObject::UpdateSelected(float fTime, bool bRunControllers)
{
    // The parent is refreshed even if this object is not marked for selective update and was
    // skipped.
    UpdateSelectedChild(fTime, bRunControllers);
    if (m_pkParent)
        m_pkParent->UpdateUpward();
}

void NiAVObject::UpdateSelectedChild(float fTime, bool bRunControllers)
{
    // An unmarked object is skipped altogether: neither its controllers nor its transforms are
    // touched.
    if (!GetSelectiveUpdate())
        return;
    if (GetSelectiveUpdateRigid())
        UpdateRigidDownward(fTime, bRunControllers);
    else
        UpdateSelectedDownward(fTime, bRunControllers);
}

void NiAVObject::UpdateProperties()
{
    // Starts from the state gathered by the parent, or from an empty set at the root.
    NiPropertySetPtr spSet = m_pkParent ? m_pkParent->GetPropertySet() : NiPropertySetPtr(new NiPropertySet);
    UpdatePropertiesDownward(spSet);
}

void NiAVObject::UpdateEffects()
{
    // Unlike the property set, this is null at the root, so UpdateEffectsDownward has to accept
    // null.
    NiEffectSetPtr spSet = m_pkParent ? m_pkParent->GetEffectSet() : nullptr;
    UpdateEffectsDownward(spSet);
}

void NiAVObject::RunControllers(float fTime, bool bPropertyControllers)
{
    // Properties are updated before the object's own controllers, and those without a controller
    // are skipped.
    if (bPropertyControllers)
    {
        for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        {
            if (pNode->m_pElement->GetControllers())
                pNode->m_pElement->Update(fTime);
        }
    }
    for (NiTimeController* p = GetControllers(); p; p = p->GetNext())
        p->Update(fTime);
}

void NiAVObject::ProcessVisible(NiCamera* pkCamera, NiAVObject* pkObject)
{
    if (pkObject)
        ms_pfnProcessVisible(pkCamera, pkObject);
}

// ---------------------------------------------------------------------------
void NiAVObject::AttachProperty(NiProperty* pkProperty)
{
    // Goes in at the head without looking for another property of the same type, so
    // GetPropertyByType finds the one attached last.
    if (pkProperty)
        m_kProperties.AddHead(pkProperty);
}

NiProperty* NiAVObject::GetPropertyByType(int32_t iType) const
{
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_pElement->GetPropertyType() == iType)
            return pNode->m_pElement;
    }
    return nullptr;
}

// Takes out only the first match; a second property of that type stays. The result is a counted
// pointer, so the caller can keep the property after the list has let go of it.
NiPropertyPtr NiAVObject::RemovePropertyByType(int32_t iType)
{
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        if (pNode->m_pElement->GetPropertyType() == iType)
            return m_kProperties.RemoveNode(pNode);
    }
    return nullptr;
}

void NiAVObject::DetachAllProperties()
{
    m_kProperties.RemoveAll();
}

// UpdateSelectedChild stops at an unmarked object, so every ancestor is marked too; otherwise a
// selective update from the top could end before reaching this one.
void NiAVObject::SetSelectiveUpdateUpward()
{
    for (NiAVObject* pkObject = this; pkObject; pkObject = pkObject->GetParent())
        pkObject->SetSelectiveUpdate(true);
}

void NiAVObject::SetCollisionObject(NiCollisionObject* pkObject)
{
    if (m_spCollisionObject == pkObject)
        return;
    // A replaced object that someone else still holds must not keep
    // pointing here.
    if (m_spCollisionObject && m_spCollisionObject->GetSceneObject() == this)
        m_spCollisionObject->SetSceneObject(nullptr);
    // Stored before the back pointer is set. If SetSceneObject should call back here, the equality
    // test at the top ends the exchange.
    m_spCollisionObject = pkObject;
    if (pkObject && pkObject->GetSceneObject() != this)
        pkObject->SetSceneObject(this);
}

// ---------------------------------------------------------------------------
void NiAVObject::CopyMembers(NiAVObject* pkDest, NiCloneContext& context)
{
    NiObjectNET::CopyMembers(pkDest, context);
    // Only flags and the local transform are copied. World transform and parent are not, so the
    // copy needs an update once it is placed in a scene.
    pkDest->m_usFlags = m_usFlags;
    pkDest->m_kLocal = m_kLocal;
    // Head insertion: the copy's list holds them in reverse order.
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        // A clone the context already knows is used before a new one is made, so that a property
        // shared by several objects can stay shared among their copies.
        NiObject* pkCopy = context.GetClone(pNode->m_pElement);
        if (!pkCopy)
            pkCopy = pNode->m_pElement->CreateClone(context);
        pkDest->m_kProperties.AddHead(static_cast<NiProperty*>(pkCopy));
    }
    // Goes through SetCollisionObject so that the cloned collision object points to the copy and
    // not to this object.
    if (m_spCollisionObject)
        pkDest->SetCollisionObject(static_cast<NiCollisionObject*>(m_spCollisionObject->CreateClone(context)));
}

void NiAVObject::ProcessClone(NiCloneContext& context)
{
    NiObjectNET::ProcessClone(context);
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
    {
        // A property can be reached through several objects; the test keeps it from being
        // processed again.
        if (!context.IsProcessed(pNode->m_pElement))
            pNode->m_pElement->ProcessClone(context);
    }
    if (m_spCollisionObject)
        m_spCollisionObject->ProcessClone(context);
}

// Compares the app-culled flag, local transform, properties and collision object. World values and
// the other flags are ignored. Properties are compared pairwise, so the same two in a different
// order count as unequal.
bool NiAVObject::IsEqual(const NiObject* pOther) const
{
    if (!NiObjectNET::IsEqual(pOther))
        return false;
    const NiAVObject* pkOther = static_cast<const NiAVObject*>(pOther);
    if (GetAppCulled() != pkOther->GetAppCulled() || m_kLocal.Differs(pkOther->m_kLocal))
        return false;
    if (m_kProperties.GetSize() != pkOther->m_kProperties.GetSize())
        return false;
    auto* pA = m_kProperties.GetHeadNode();
    auto* pB = pkOther->m_kProperties.GetHeadNode();
    for (; pA && pB; pA = pA->m_pNext, pB = pB->m_pNext)
    {
        if ((pA->m_pElement == nullptr) != (pB->m_pElement == nullptr))
            return false;
        if (pA->m_pElement && !pA->m_pElement->IsEqual(pB->m_pElement))
            return false;
    }
    const NiCollisionObject* pkA = m_spCollisionObject;
    const NiCollisionObject* pkB = pkOther->m_spCollisionObject;
    // Past this test both pointers are null or both are set, so checking one of them is enough
    // below.
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    return !pkA || pkA->IsEqual(pkB);
}

void NiAVObject::AppendDebugLines(DebugLineList& lines) const
{
    NiObjectNET::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiAVObject"));
    lines.Add(DebugTextBool("m_bAppCulled", GetAppCulled()));
    CQString kText;
    m_kLocal.m_Translate.DebugText("m_localTranslate", kText);
    // The text buffer is reused for the next value, so the list is given a duplicate.
    lines.Add(NiStrDup(kText.GetText()));
    kText = "";
    m_kLocal.m_Rotate.DebugText("m_localRotate", kText);
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextFloat("m_fLocalScale", m_kLocal.m_fScale));
    kText = "";
    m_kWorld.m_Translate.DebugText("m_worldTranslate", kText);
    lines.Add(NiStrDup(kText.GetText()));
    kText = "";
    m_kWorld.m_Rotate.DebugText("m_worldRotate", kText);
    lines.Add(NiStrDup(kText.GetText()));
    lines.Add(DebugTextFloat("m_worldScale", m_kWorld.m_fScale));
    lines.Add(m_kWorldBound.DebugText("m_kWorldBound"));
    lines.Add(DebugTextBool("SelUpdate", GetSelectiveUpdate()));
    lines.Add(DebugTextBool("SelUpdateTransforms", GetSelectiveUpdateTransforms()));
    lines.Add(DebugTextBool("SelUpdateRigid", GetSelectiveUpdateRigid()));
    lines.Add(DebugTextBool("SelUpdatePropControllers", GetSelectiveUpdatePropertyControllers()));
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        lines.Add(DebugTextPointer(pNode->m_pElement->GetClassName(), pNode->m_pElement));
    if (m_spCollisionObject)
        lines.Add(DebugTextPointer("m_spCollisionObject", m_spCollisionObject));
}

// ---------------------------------------------------------------------------
namespace
{
// The flag layouts of old files moved to the present one (steps before the
// collision split, which needs the fields after the flags).
uint16_t RewriteOldFlags(uint16_t usFlags, uint32_t uiVersion)
{
    // The steps run in this order because each expects the bit layout left by the one before. This
    // one moves bit 3 and above up by one and leaves bit 3 clear: 0x000D becomes 0x0015.
    if (uiVersion < VERSION_FLAGS_SHIFT)
        usFlags = (uint16_t)(((usFlags & 0xFFF8) << 1) | (usFlags & 7));
    // Moves bit 4 and above up by four and fills the gap with bits 4-6 set and bit 7 clear: 0x0015
    // becomes 0x0175.
    if (uiVersion < VERSION_FLAGS_SELECTIVE)
        usFlags = (uint16_t)((((usFlags & 0xFFF7) | 7) << 4) | (usFlags & 0xF));
    // Moves the high byte up by one and leaves bit 8 clear: 0x0175 becomes 0x0275. A bit pushed
    // past bit 15 is lost.
    if (uiVersion < VERSION_FLAGS_HIGH_BYTE)
        usFlags = (uint16_t)(((usFlags & 0xFF00) << 1) | (usFlags & 0xFF));
    return usFlags;
}
} // namespace

// Reads must follow the file's field order exactly, including fields that only older versions
// have. The flags pass through several layouts on the way and are stored in the object only near
// the end.
void NiAVObject::LoadFromStream(NiSceneStream& stream)
{
    NiObjectNET::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    uint16_t usFlags = 0;
    stream.ReadU16(usFlags);
    float afTranslate[3];
    stream.ReadFloats(afTranslate, 3);
    m_kLocal.m_Translate = Point3(afTranslate[0], afTranslate[1], afTranslate[2]);
    m_kLocal.m_Rotate.LoadFromStream(stream);
    stream.ReadFloat(m_kLocal.m_fScale);
    usFlags = RewriteOldFlags(usFlags, uiVersion);

    bool bMoving = false;
    if (uiVersion < VERSION_COLLISION_OBJECT)
    {
        float afVelocity[3];
        stream.ReadFloats(afVelocity, 3);
        // The velocity itself is not kept; it only matters whether the object had one.
        bMoving = afVelocity[0] != 0.0f || afVelocity[1] != 0.0f || afVelocity[2] != 0.0f;
    }
    // The property links sit between the old velocity and the old volume marker, which is why the
    // version test is made twice.
    stream.ReadLinkIDList();
    if (uiVersion < VERSION_COLLISION_OBJECT)
    {
        bool bHasVolume = false;
        // The volume marker takes four bytes in the oldest files and one byte after that.
        if (uiVersion < VERSION_BOUND_BYTE)
        {
            uint32_t uiHas = 0;
            stream.ReadU32(uiHas);
            bHasVolume = uiHas != 0;
        }
        else
        {
            uint8_t ucHas = 0;
            stream.ReadU8(ucHas);
            bHasVolume = ucHas != 0;
        }
        // Bits 1-3 hold the old collision mode. Taking them out moves bit 4 and above down by
        // three while bit 0 stays: 0x0275 gives mode 2 and flags 0x004F. The mode must be read
        // before the flags are overwritten.
        const uint16_t usMode = (uint16_t)((usFlags >> 1) & 7);
        usFlags = (uint16_t)(((usFlags >> 3) & ~1) | (usFlags & 1));
        // The stream now stands right after the volume marker and is handed on with the record.
        ConvertOldCollision(stream, usMode, bHasVolume, bMoving);
    }
    else
        stream.ReadLinkID();

    if (uiVersion < VERSION_OWN_FLAGS)
    {
        // The full value is saved in the stream first, because only the low six bits stay in the
        // object: 0x004F becomes 0x000F.
        stream.m_usSavedAVFlags = usFlags;
        usFlags &= 0x3F;
    }
    m_usFlags = usFlags;
    // In a newly created object only the conversion above can have set a collision object by now;
    // those stored as links are finished in LinkFromStream.
    if (uiVersion < VERSION_FINISH_LINKING && m_spCollisionObject)
        m_spCollisionObject->FinishLinking(uiVersion, 0);
}

void NiAVObject::ConvertOldCollision(NiSceneStream& stream, uint16_t usMode, bool bHasVolume, bool bMoving)
{
    if (!bHasVolume && !bMoving && usMode == OLD_COLLISION_MODE_DEFAULT)
        return;
    NiCreateFunction pfnCreate = nullptr;
    // The class is looked up by its registered name. If it is not registered, the object loads
    // without a collision object.
    if (!NiFindLoader("NiCollisionData", pfnCreate))
        return;
    // This pointer owns the new object until SetCollisionObject takes its own reference, so an
    // object of the wrong type is released on return.
    NiObjectPtr spCreated = pfnCreate();
    NiCollisionObject* pkCollision = DynamicCast<NiCollisionObject>(spCreated.Get());
    if (!pkCollision)
        return;
    SetCollisionObject(pkCollision);
    pkCollision->ConvertOldCollisionData(NiOldCollisionRecord{this, usMode, bHasVolume, &stream});
}

// Links must be taken in the order LoadFromStream read their IDs: the property list first, then
// the collision object.
void NiAVObject::LinkFromStream(NiSceneStream& stream)
{
    NiObjectNET::LinkFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    const uint32_t uiCount = stream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiProperty* pkProperty = DynamicCast<NiProperty>(stream.GetNextLinkedObject());
        // A missing object or one of another type is left out, but its place in the link order has
        // been used up.
        if (!pkProperty)
            continue;
        // Newer files list properties last to first: A, B is stored as B, A, and inserting each at
        // the head gives A, B again. Older lists are kept in file order.
        if (uiVersion >= VERSION_PROPERTIES_AT_HEAD)
            m_kProperties.AddHead(pkProperty);
        else
            m_kProperties.AddTail(pkProperty);
    }
    // Has to match the version test in LoadFromStream, since older files have no collision link to
    // take.
    if (uiVersion >= VERSION_COLLISION_OBJECT)
    {
        if (NiCollisionObject* pkCollision = DynamicCast<NiCollisionObject>(stream.GetNextLinkedObject()))
        {
            SetCollisionObject(pkCollision);
            pkCollision->FinishLinking(uiVersion, 0);
        }
    }
}

bool NiAVObject::RegisterForSave(NiSceneStream& stream)
{
    // If the base declines, the properties and the collision object are not visited either.
    if (!NiObjectNET::RegisterForSave(stream))
        return false;
    for (auto* pNode = m_kProperties.GetHeadNode(); pNode; pNode = pNode->m_pNext)
        pNode->m_pElement->RegisterForSave(stream);
    if (m_spCollisionObject)
        m_spCollisionObject->RegisterForSave(stream);
    return true;
}

// Writes the newest form only, in the order LoadFromStream reads it: no velocity or volume marker,
// and the flags as they stand in the object.
void NiAVObject::SaveToStream(NiSceneStream& stream)
{
    NiObjectNET::SaveToStream(stream);
    stream.WriteU16(m_usFlags);
    const float afTranslate[3] = {m_kLocal.m_Translate.x, m_kLocal.m_Translate.y, m_kLocal.m_Translate.z};
    stream.WriteFloats(afTranslate, 3);
    m_kLocal.m_Rotate.SaveToStream(stream);
    stream.WriteFloat(m_kLocal.m_fScale);
    // Last to first, so that reading with head insertion restores the order.
    stream.WriteU32(m_kProperties.GetSize());
    for (auto* pNode = m_kProperties.GetTailNode(); pNode; pNode = pNode->m_pPrev)
        stream.SaveLinkID(pNode->m_pElement);
    // Written even without a collision object, because loading reads one link here regardless.
    stream.SaveLinkID(m_spCollisionObject);
}

NI_IMPLEMENT_CLASS(NiAVObject, NiObjectNET)

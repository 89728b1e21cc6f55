/*
 * Holds the texture maps of a surface in a slot array, plus an optional array of shader maps, and
 * owns the maps in both. Loading runs in two passes: LoadFromStream creates the maps and pushes
 * counts telling which slots are filled, then LinkFromStream takes those counts in the same order
 * and attaches the textures. Any change to the counts on one side must be made on the other.
 * Saving registers the textures first and writes the newest layout, while loading branches on the
 * file version. Cloning copies maps and transforms but shares the textures.
 */
#include "engine/scene/NiTexturingProperty.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTextureTransform.h"

namespace
{
constexpr uint32_t INITIAL_SLOTS = 7;
// Each constant is the first version with the newer layout, so a file of exactly that version is
// read the new way.
constexpr uint32_t VERSION_BUMP_SLOT = NiStreamVersion(3, 3, 0, 13);
constexpr uint32_t VERSION_BYTE_FLAGS = NiStreamVersion(4, 1, 0, 0);
constexpr uint32_t VERSION_NO_SKIPPED_WORD = NiStreamVersion(4, 1, 0, 16);
constexpr uint32_t VERSION_SHADER_MAPS = NiStreamVersion(5, 0, 0, 17);
constexpr uint32_t VERSION_NO_SHARED_FLAGS = NiStreamVersion(10, 0, 1, 2);
constexpr uint32_t VERSION_TRANSFORMS = NiStreamVersion(10, 0, 1, 10);

// Ordered by stored value; AppendMapLines passes the length 6 for this table and the next, so it
// must change with them.
const char* const s_apcClampNames[] = {"CLAMP_S_CLAMP_T", "CLAMP_S_WRAP_T", "WRAP_S_CLAMP_T",
                                       "WRAP_S_WRAP_T", "MIRROR_S_MIRROR_T", "MIRRORONCE_S_MIRRORONCE_T"};
const char* const s_apcFilterNames[] = {"FILTER_NEAREST",         "FILTER_BILERP",          "FILTER_TRILERP",
                                        "FILTER_NEAREST_MIPNEAREST", "FILTER_NEAREST_MIPLERP",
                                        "FILTER_BILERP_MIPNEAREST"};
// Indexed by slot number up to BUMP_INDEX; higher slots share entry 0.
const char* const s_apcSlotTitles[] = {"MultiTexture Decal Map",  "MultiTexture Dark Map", "MultiTexture Detail Map",
                                       "MultiTexture Gloss Map",  "MultiTexture Glow Map", "MultiTexture Bump Map"};

// Present flags are a byte in newer files, a u32 before.
bool ReadPresent(NiSceneStream& kStream)
{
    if (kStream.GetFileVersion() >= VERSION_BYTE_FLAGS)
    {
        // Starts at 0 so that a read that stores nothing counts as absent.
        uint8_t ucPresent = 0;
        kStream.ReadU8(ucPresent);
        return ucPresent != 0;
    }
    uint32_t uiPresent = 0;
    kStream.ReadU32(uiPresent);
    return uiPresent != 0;
}

// The linked texture of a present entry; objects of other classes count as none.
NiTexture* NextLinkedTexture(NiSceneStream& kStream)
{
    // The link is taken from the stream even when the cast gives null, which keeps the following
    // links in step.
    return DynamicCast<NiTexture>(kStream.GetNextLinkedObject());
}
} // namespace

// ---------------------------------------------------------------------------
NiTexturingProperty::Map::Map(NiTexture* pkTexture, uint32_t uiTexCoord, uint32_t eClamp, uint32_t eFilter)
    : m_spTexture(pkTexture), m_eClamp(eClamp), m_eFilter(eFilter), m_uiTexCoord(uiTexCoord)
{
}

NiTexturingProperty::Map::~Map()
{
    // The map owns its transform, which is why CopyTo must not share the pointer.
    delete m_pkTransform;
}

// Takes ownership of the transform; null removes the present one. The equality test keeps a
// repeated call from deleting the object that is to stay.
void NiTexturingProperty::Map::SetTextureTransform(TextureTransform* pkTransform)
{
    if (pkTransform == m_pkTransform)
        return;
    delete m_pkTransform;
    m_pkTransform = pkTransform;
}

// Reads the fields in file order. The texture is not available yet: its link ID is noted here, and
// the property's LinkFromStream sets m_spTexture later.
void NiTexturingProperty::Map::LoadFromStream(NiSceneStream& kStream)
{
    const uint32_t uiVersion = kStream.GetFileVersion();
    kStream.ReadLinkID();
    kStream.ReadU32(m_eClamp);
    kStream.ReadU32(m_eFilter);
    kStream.ReadU32(m_uiTexCoord);
    uint16_t usValue = 0;
    kStream.ReadU16(usValue);
    // The stream holds an unsigned word; the cast brings back negative values, so 65461 becomes
    // -75.
    m_sL = (int16_t)usValue;
    // Cleared so that a read that stores nothing cannot pass the previous word on to m_sK.
    usValue = 0;
    kStream.ReadU16(usValue);
    m_sK = (int16_t)usValue;
    // The word is dropped, but it must be consumed or the fields after it would be read from the
    // wrong position.
    if (uiVersion < VERSION_NO_SKIPPED_WORD)
        kStream.ReadU16(usValue);
    if (uiVersion >= VERSION_TRANSFORMS)
    {
        uint8_t ucHasTransform = 0;
        kStream.ReadU8(ucHasTransform);
        if (ucHasTransform == 1)
        {
            TextureTransform* pkTransform = new TextureTransform;
            pkTransform->LoadFromStream(kStream);
            SetTextureTransform(pkTransform);
        }
    }
}

// Has no version branches: the dropped word is left out and the transform flag is written every
// time, as LoadFromStream expects from VERSION_TRANSFORMS on.
void NiTexturingProperty::Map::SaveToStream(NiSceneStream& kStream) const
{
    kStream.SaveLinkID(m_spTexture);
    kStream.WriteU32(m_eClamp);
    kStream.WriteU32(m_eFilter);
    kStream.WriteU32(m_uiTexCoord);
    kStream.WriteU16((uint16_t)m_sL);
    kStream.WriteU16((uint16_t)m_sK);
    kStream.WriteU8(m_pkTransform ? 1 : 0);
    if (m_pkTransform)
        m_pkTransform->SaveToStream(kStream);
}

// Textures are compared through their own IsEqual, so two separate objects can match. The null
// tests come first because one side may have no texture or no transform.
bool NiTexturingProperty::Map::IsEqual(const Map& kOther) const
{
    const NiTexture* pkA = m_spTexture;
    const NiTexture* pkB = kOther.m_spTexture;
    if ((pkA == nullptr) != (pkB == nullptr) || (pkA && !pkA->IsEqual(pkB)))
        return false;
    if (m_eClamp != kOther.m_eClamp || m_eFilter != kOther.m_eFilter || m_uiTexCoord != kOther.m_uiTexCoord ||
        m_sL != kOther.m_sL || m_sK != kOther.m_sK)
        return false;
    if ((m_pkTransform == nullptr) != (kOther.m_pkTransform == nullptr))
        return false;
    return !m_pkTransform || m_pkTransform->IsEqual(*kOther.m_pkTransform);
}

// Shares the texture but gives the destination its own transform, replacing the one it had. Init
// also computes the matrix, so the copied transform starts unmarked.
void NiTexturingProperty::Map::CopyTo(Map& kDest) const
{
    kDest.m_spTexture = m_spTexture;
    kDest.m_eClamp = m_eClamp;
    kDest.m_eFilter = m_eFilter;
    kDest.m_uiTexCoord = m_uiTexCoord;
    kDest.m_sL = m_sL;
    kDest.m_sK = m_sK;
    TextureTransform* pkTransform = nullptr;
    if (m_pkTransform)
    {
        pkTransform = new TextureTransform;
        pkTransform->Init(m_pkTransform->GetTranslate(), m_pkTransform->GetRotate(), m_pkTransform->GetScale(),
                          m_pkTransform->GetCenter(), m_pkTransform->GetMethod());
    }
    kDest.SetTextureTransform(pkTransform);
}

// The common map fields come first in the file and the bump values follow; SaveToStream must keep
// the same order.
void NiTexturingProperty::BumpMap::LoadFromStream(NiSceneStream& kStream)
{
    Map::LoadFromStream(kStream);
    kStream.ReadFloat(m_fLumaScale);
    kStream.ReadFloat(m_fLumaOffset);
    kStream.ReadFloat(m_fBumpMat00);
    kStream.ReadFloat(m_fBumpMat01);
    kStream.ReadFloat(m_fBumpMat10);
    kStream.ReadFloat(m_fBumpMat11);
}

void NiTexturingProperty::BumpMap::SaveToStream(NiSceneStream& kStream) const
{
    Map::SaveToStream(kStream);
    kStream.WriteFloat(m_fLumaScale);
    kStream.WriteFloat(m_fLumaOffset);
    kStream.WriteFloat(m_fBumpMat00);
    kStream.WriteFloat(m_fBumpMat01);
    kStream.WriteFloat(m_fBumpMat10);
    kStream.WriteFloat(m_fBumpMat11);
}

// Covers just the fields that BumpMap adds; the property's IsEqual calls it after Map::IsEqual has
// compared the rest.
bool NiTexturingProperty::BumpMap::BumpValuesEqual(const BumpMap& kOther) const
{
    return m_fLumaScale == kOther.m_fLumaScale && m_fLumaOffset == kOther.m_fLumaOffset &&
           m_fBumpMat00 == kOther.m_fBumpMat00 && m_fBumpMat01 == kOther.m_fBumpMat01 &&
           m_fBumpMat10 == kOther.m_fBumpMat10 && m_fBumpMat11 == kOther.m_fBumpMat11;
}

void NiTexturingProperty::ShaderMap::LoadFromStream(NiSceneStream& kStream)
{
    Map::LoadFromStream(kStream);
    // The ID follows the whole common part, including an optional transform.
    kStream.ReadU32(m_uiID);
}

void NiTexturingProperty::ShaderMap::SaveToStream(NiSceneStream& kStream) const
{
    Map::SaveToStream(kStream);
    kStream.WriteU32(m_uiID);
}

// ---------------------------------------------------------------------------
NiTexturingProperty::NiTexturingProperty() : m_kMaps(INITIAL_SLOTS, 1)
{
}

// Delegates first so that the slot array exists before the base map is put in. The property then
// owns that map.
NiTexturingProperty::NiTexturingProperty(NiTexture* pkTexture) : NiTexturingProperty()
{
    m_kMaps.SetAt(BASE_INDEX, new Map(pkTexture, 0));
}

// Empty slots need no test, since deleting null does nothing. The shader map array is itself on
// the heap and goes after its entries.
NiTexturingProperty::~NiTexturingProperty()
{
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
        delete m_kMaps.GetAt(i);
    if (m_pkShaderMaps)
    {
        for (uint32_t i = 0; i < m_pkShaderMaps->GetSize(); i++)
            delete m_pkShaderMaps->GetAt(i);
        delete m_pkShaderMaps;
    }
}

// Takes ownership of the map and deletes the previous one; null empties the slot. Passing the
// current map again must change nothing, or it would be deleted while still in use.
void NiTexturingProperty::SetBaseMap(Map* pkMap)
{
    Map* pkOld = m_kMaps.GetAt(BASE_INDEX);
    if (pkOld == pkMap)
        return;
    m_kMaps.SetAt(BASE_INDEX, pkMap);
    delete pkOld;
}

void NiTexturingProperty::SetBumpMap(BumpMap* pkMap)
{
    Map* pkOld = m_kMaps.GetAt(BUMP_INDEX);
    if (pkOld == pkMap)
        return;
    m_kMaps.SetAt(BUMP_INDEX, pkMap);
    delete pkOld;
}

// Null means either no base map or a base map without a texture.
NiTexture* NiTexturingProperty::GetBaseTexture() const
{
    Map* pkBase = m_kMaps.GetAt(BASE_INDEX);
    return pkBase ? pkBase->GetTexture() : nullptr;
}

// Lets the base setters work in any order: a clamp or filter mode set before there is a texture is
// kept in a map with a null texture.
NiTexturingProperty::Map* NiTexturingProperty::GetOrCreateBaseMap()
{
    Map* pkBase = m_kMaps.GetAt(BASE_INDEX);
    if (!pkBase)
    {
        pkBase = new Map(nullptr, 0);
        m_kMaps.SetAt(BASE_INDEX, pkBase);
    }
    return pkBase;
}

void NiTexturingProperty::SetBaseTexture(NiTexture* pkTexture)
{
    SetMapTexture(pkTexture, *GetOrCreateBaseMap());
}

void NiTexturingProperty::SetBaseClampMode(uint32_t eClamp)
{
    GetOrCreateBaseMap()->m_eClamp = eClamp;
}

void NiTexturingProperty::SetBaseFilterMode(uint32_t eFilter)
{
    GetOrCreateBaseMap()->m_eFilter = eFilter;
}

void NiTexturingProperty::SetMapTexture(NiTexture* pkTexture, Map& kMap)
{
    if (kMap.m_spTexture != pkTexture)
        kMap.m_spTexture = pkTexture;
}

// Allocates the array on first use, so properties without shader maps carry just a null pointer.
// Use GetShaderMap or GetShaderMapCount for reading, as they do not allocate.
PtrArray<NiTexturingProperty::ShaderMap>& NiTexturingProperty::ShaderMaps()
{
    if (!m_pkShaderMaps)
        m_pkShaderMaps = new PtrArray<ShaderMap>(0, 1);
    return *m_pkShaderMaps;
}

void NiTexturingProperty::SetShaderMap(uint32_t uiIndex, ShaderMap* pkMap)
{
    PtrArray<ShaderMap>& kMaps = ShaderMaps();
    // Inside the array the old map is replaced and deleted, and null clears the entry. Past the
    // end there is nothing to delete: null is ignored, and a real map relies on SetAt to extend
    // the array.
    if (uiIndex < kMaps.GetSize())
    {
        ShaderMap* pkOld = kMaps.GetAt(uiIndex);
        if (pkOld == pkMap)
            return;
        kMaps.SetAt(uiIndex, pkMap);
        delete pkOld;
    }
    else if (pkMap)
        kMaps.SetAt(uiIndex, pkMap);
}

NiTexturingProperty::ShaderMap* NiTexturingProperty::GetShaderMap(uint32_t uiIndex) const
{
    if (!m_pkShaderMaps || uiIndex >= m_pkShaderMaps->GetSize())
        return nullptr;
    return m_pkShaderMaps->GetAt(uiIndex);
}

uint32_t NiTexturingProperty::GetShaderMapCount() const
{
    return m_pkShaderMaps ? m_pkShaderMaps->GetSize() : 0;
}

// ---------------------------------------------------------------------------
NiObject* NiTexturingProperty::CreateClone(NiCloneContext& kContext)
{
    // The clone gets its own maps at the same indices, because both properties delete theirs. The
    // decal count and multi-texture flag are copied rather than worked out again.
    NiTexturingProperty* pkClone = new NiTexturingProperty;
    CopyMembers(pkClone, kContext);
    pkClone->m_uiApplyMode = m_uiApplyMode;
    pkClone->m_uiDecalCount = m_uiDecalCount;
    pkClone->m_bMultiTexture = m_bMultiTexture;
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
    {
        const Map* pkMap = m_kMaps.GetAt(i);
        if (!pkMap)
            continue;
        Map* pkCopy;
        // The clone's bump slot gets a BumpMap even if the source holds a plain Map there; the
        // bump values then stay at their defaults.
        if (i == BUMP_INDEX)
        {
            BumpMap* pkBump = new BumpMap;
            if (const BumpMap* pkSource = dynamic_cast<const BumpMap*>(pkMap))
            {
                pkBump->m_fLumaScale = pkSource->m_fLumaScale;
                pkBump->m_fLumaOffset = pkSource->m_fLumaOffset;
                pkBump->m_fBumpMat00 = pkSource->m_fBumpMat00;
                pkBump->m_fBumpMat01 = pkSource->m_fBumpMat01;
                pkBump->m_fBumpMat10 = pkSource->m_fBumpMat10;
                pkBump->m_fBumpMat11 = pkSource->m_fBumpMat11;
            }
            pkCopy = pkBump;
        }
        else
            pkCopy = new Map;
        pkMap->CopyTo(*pkCopy);
        pkClone->m_kMaps.SetAt(i, pkCopy);
    }
    if (m_pkShaderMaps)
    {
        PtrArray<ShaderMap>& kCopies = pkClone->ShaderMaps();
        for (uint32_t i = 0; i < m_pkShaderMaps->GetSize(); i++)
        {
            const ShaderMap* pkMap = m_pkShaderMaps->GetAt(i);
            if (!pkMap)
                continue;
            ShaderMap* pkCopy = new ShaderMap;
            pkMap->CopyTo(*pkCopy);
            // CopyTo handles the common map fields only, so the ID is copied separately.
            pkCopy->m_uiID = pkMap->m_uiID;
            kCopies.SetAt(i, pkCopy);
        }
    }
    return pkClone;
}

// Reads in file order: base class, the flags word of older files, apply mode, maps, then shader
// maps where the version has them.
void NiTexturingProperty::LoadFromStream(NiSceneStream& kStream)
{
    NiProperty::LoadFromStream(kStream);
    if (kStream.GetFileVersion() < VERSION_NO_SHARED_FLAGS)
        LoadOldFlagsWord(kStream);
    kStream.ReadU32(m_uiApplyMode);
    LoadMaps(kStream);
    if (kStream.GetFileVersion() >= VERSION_SHADER_MAPS)
        LoadShaderMaps(kStream);
    // Worked out from the slots instead of being read: a map in any slot from 1 up sets it, while
    // slot 0 alone does not.
    m_bMultiTexture = false;
    for (uint32_t i = 1; i < m_kMaps.GetSize(); i++)
    {
        if (m_kMaps.GetAt(i))
            m_bMultiTexture = true;
    }
}

// Fills the slots and pushes one count for each, preceded by their number. Files before
// VERSION_BUMP_SLOT have no position for the bump map, so later positions move up by one: with
// BUMP_INDEX + 1 stored positions there are BUMP_INDEX + 2 slots, and the last stored map lands
// just after the bump slot.
void NiTexturingProperty::LoadMaps(NiSceneStream& kStream)
{
    const uint32_t uiVersion = kStream.GetFileVersion();
    const bool bOldSlots = uiVersion < VERSION_BUMP_SLOT;
    uint32_t uiPositions = 0;
    // Every position takes at least its present flag.
    if (!kStream.ReadCount(uiPositions, uiVersion >= VERSION_BYTE_FLAGS ? 1 : 4))
        return;
    uint32_t uiSlots = uiPositions;
    // With BUMP_INDEX positions or fewer the stored maps all lie before the gap, and no extra slot
    // is needed.
    if (bOldSlots && uiPositions > BUMP_INDEX)
        uiSlots = uiPositions + 1;
    // Grows the array when needed but does not shrink it, so a short file leaves the remaining
    // initial slots in place.
    if (uiSlots > m_kMaps.GetAllocatedSize())
        m_kMaps.SetSize(uiSlots);
    // One count for the slots up to the last one used, then a 1 or 0 each.
    kStream.PushLinkCount(uiSlots);
    for (uint32_t uiSlot = 0; uiSlot < uiSlots; uiSlot++)
    {
        if (bOldSlots && uiSlot == BUMP_INDEX)
        {
            // The file has nothing for this slot, not even a flag, so nothing is read. The 0 is
            // still pushed because LinkFromStream takes a count for it.
            kStream.PushLinkCount(0);
            continue;
        }
        if (!ReadPresent(kStream))
        {
            kStream.PushLinkCount(0);
            continue;
        }
        Map* pkMap = (!bOldSlots && uiSlot == BUMP_INDEX) ? new BumpMap : new Map;
        pkMap->LoadFromStream(kStream);
        // SetAt returns the pointer it replaces, so a map already in the slot is freed.
        delete m_kMaps.SetAt(uiSlot, pkMap);
        kStream.PushLinkCount(1);
        // Tested after the map is stored, so the property owns even a partly read map; stopping
        // here avoids creating maps for the rest of a broken stream.
        if (kStream.GetReader().HasFailed())
            return;
    }
}

// Pushes counts in the same pattern as LoadMaps. The flag is read directly as a byte, since files
// that have shader maps are newer than VERSION_BYTE_FLAGS.
void NiTexturingProperty::LoadShaderMaps(NiSceneStream& kStream)
{
    uint32_t uiCount = 0;
    if (!kStream.ReadCount(uiCount, 1))
        return;
    // Pushed before the zero test, because LinkFromStream asks for this count even when the list
    // is empty.
    kStream.PushLinkCount(uiCount);
    // Returning here keeps the array unallocated, which IsEqual treats as different from an
    // allocated empty one.
    if (uiCount == 0)
        return;
    PtrArray<ShaderMap>& kMaps = ShaderMaps();
    kMaps.SetSize(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint8_t ucPresent = 0;
        kStream.ReadU8(ucPresent);
        kStream.PushLinkCount(ucPresent ? 1 : 0);
        if (!ucPresent)
            continue;
        ShaderMap* pkMap = new ShaderMap;
        pkMap->LoadFromStream(kStream);
        delete kMaps.SetAt(i, pkMap);
        if (kStream.GetReader().HasFailed())
            return;
    }
}

// Takes the counts in the order the load pushed them. Three slots with maps in 0 and 2 give the
// counts 3, 1, 0, 1, and two linked objects are fetched.
void NiTexturingProperty::LinkFromStream(NiSceneStream& kStream)
{
    NiProperty::LinkFromStream(kStream);
    const uint32_t uiSlots = kStream.GetNextLinkCount();
    // Restarted from zero because the count is not stored in the file; it is the number of filled
    // slots after the bump slot.
    m_uiDecalCount = 0;
    for (uint32_t uiSlot = 0; uiSlot < uiSlots && !kStream.GetReader().HasFailed(); uiSlot++)
    {
        if (kStream.GetNextLinkCount() == 0)
            continue;
        // Fetched before the slot is looked up, so the link is used up even if no map is there.
        NiTexture* pkTexture = NextLinkedTexture(kStream);
        if (Map* pkMap = m_kMaps.GetAt(uiSlot))
            SetMapTexture(pkTexture, *pkMap);
        if (uiSlot > BUMP_INDEX)
            m_uiDecalCount++;
    }
    // For these files LoadShaderMaps did not run and pushed no count, so asking for one would take
    // a count that belongs to something else.
    if (kStream.GetFileVersion() < VERSION_SHADER_MAPS)
        return;
    const uint32_t uiShaderMaps = kStream.GetNextLinkCount();
    for (uint32_t i = 0; i < uiShaderMaps && !kStream.GetReader().HasFailed(); i++)
    {
        if (kStream.GetNextLinkCount() == 0)
            continue;
        NiTexture* pkTexture = NextLinkedTexture(kStream);
        if (ShaderMap* pkMap = GetShaderMap(i))
            SetMapTexture(pkTexture, *pkMap);
    }
}

bool NiTexturingProperty::RegisterForSave(NiSceneStream& kStream)
{
    // If the base class declines, the textures are not visited from here.
    if (!NiProperty::RegisterForSave(kStream))
        return false;
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
    {
        const Map* pkMap = m_kMaps.GetAt(i);
        // Registers the textures whose links Map::SaveToStream will write; empty slots and maps
        // without a texture are passed over.
        if (pkMap && pkMap->m_spTexture)
            pkMap->m_spTexture->RegisterForSave(kStream);
    }
    for (uint32_t i = 0; i < GetShaderMapCount(); i++)
    {
        const ShaderMap* pkMap = GetShaderMap(i);
        if (pkMap && pkMap->m_spTexture)
            pkMap->m_spTexture->RegisterForSave(kStream);
    }
    return true;
}

void NiTexturingProperty::SaveToStream(NiSceneStream& kStream)
{
    NiProperty::SaveToStream(kStream);
    kStream.WriteU32(m_uiApplyMode);
    // The full array size is written, empty slots included, so that a map's position in the file
    // gives its slot on loading.
    kStream.WriteU32(m_kMaps.GetSize());
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
    {
        const Map* pkMap = m_kMaps.GetAt(i);
        kStream.WriteU8(pkMap ? 1 : 0);
        if (pkMap)
            pkMap->SaveToStream(kStream);
    }
    const uint32_t uiShaderMaps = GetShaderMapCount();
    // Written even when it is 0, since the loader expects a count in files of this layout.
    kStream.WriteU32(uiShaderMaps);
    for (uint32_t i = 0; i < uiShaderMaps; i++)
    {
        const ShaderMap* pkMap = GetShaderMap(i);
        kStream.WriteU8(pkMap ? 1 : 0);
        if (pkMap)
            pkMap->SaveToStream(kStream);
    }
}

bool NiTexturingProperty::IsEqual(const NiObject* pkOther) const
{
    if (!NiProperty::IsEqual(pkOther))
        return false;
    // The cast relies on the base comparison having turned away null and objects of another class.
    const NiTexturingProperty* pkProperty = static_cast<const NiTexturingProperty*>(pkOther);
    if (m_uiApplyMode != pkProperty->m_uiApplyMode || m_kMaps.GetSize() != pkProperty->m_kMaps.GetSize())
        return false;
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
    {
        const Map* pkA = m_kMaps.GetAt(i);
        const Map* pkB = pkProperty->m_kMaps.GetAt(i);
        if ((pkA == nullptr) != (pkB == nullptr))
            return false;
        // The test above ensures that both are null or neither is, so checking one side is enough.
        if (!pkA)
            continue;
        if (!pkA->IsEqual(*pkB))
            return false;
        // Map::IsEqual does not look at the bump values. The casts allow for a plain Map in this
        // slot; a plain Map and a BumpMap count as different.
        if (i == BUMP_INDEX)
        {
            const BumpMap* pkBumpA = dynamic_cast<const BumpMap*>(pkA);
            const BumpMap* pkBumpB = dynamic_cast<const BumpMap*>(pkB);
            if ((pkBumpA == nullptr) != (pkBumpB == nullptr) || (pkBumpA && !pkBumpA->BumpValuesEqual(*pkBumpB)))
                return false;
        }
    }
    if ((m_pkShaderMaps == nullptr) != (pkProperty->m_pkShaderMaps == nullptr))
        return false;
    if (!m_pkShaderMaps)
        return true;
    if (m_pkShaderMaps->GetSize() != pkProperty->m_pkShaderMaps->GetSize())
        return false;
    for (uint32_t i = 0; i < m_pkShaderMaps->GetSize(); i++)
    {
        const ShaderMap* pkA = m_pkShaderMaps->GetAt(i);
        const ShaderMap* pkB = pkProperty->m_pkShaderMaps->GetAt(i);
        if ((pkA == nullptr) != (pkB == nullptr))
            return false;
        // Map::IsEqual leaves out the ID, so it is compared here.
        if (pkA && (!pkA->IsEqual(*pkB) || pkA->m_uiID != pkB->m_uiID))
            return false;
    }
    return true;
}

void NiTexturingProperty::AppendMapLines(DebugLineList& kLines, const Map& kMap)
{
    kLines.Add(DebugTextPointer("m_spTexture ", (const NiTexture*)kMap.m_spTexture));
    kLines.Add(DebugTextNamed("m_eClamp ", kMap.m_eClamp, s_apcClampNames, 6));
    kLines.Add(DebugTextNamed("m_eFilter ", kMap.m_eFilter, s_apcFilterNames, 6));
    kLines.Add(DebugTextUnsigned("m_uiTexCoord ", kMap.m_uiTexCoord));
    kLines.Add(DebugTextFormat("%s = %hd", "m_sL", kMap.m_sL));
    kLines.Add(DebugTextFormat("%s = %hd", "m_sK", kMap.m_sK));
}

void NiTexturingProperty::AppendDebugLines(DebugLineList& kLines) const
{
    AppendPropertyHeader(kLines, false);
    for (uint32_t i = 0; i < m_kMaps.GetSize(); i++)
    {
        const Map* pkMap = m_kMaps.GetAt(i);
        if (!pkMap)
            continue;
        kLines.Add(DebugTextUnsigned(s_apcSlotTitles[i <= BUMP_INDEX ? i : 0], i));
        // The cast is tried for the bump slot alone; elsewhere the pointer is null and the block
        // is skipped.
        if (const BumpMap* pkBump = i == BUMP_INDEX ? dynamic_cast<const BumpMap*>(pkMap) : nullptr)
        {
            kLines.Add(DebugTextFloat("m_fLumaScale", pkBump->m_fLumaScale));
            kLines.Add(DebugTextFloat("m_fLumaOffset", pkBump->m_fLumaOffset));
            kLines.Add(DebugTextFloat("m_fBumpMat00", pkBump->m_fBumpMat00));
            kLines.Add(DebugTextFloat("m_fBumpMat01", pkBump->m_fBumpMat01));
            kLines.Add(DebugTextFloat("m_fBumpMat10", pkBump->m_fBumpMat10));
            kLines.Add(DebugTextFloat("m_fBumpMat11", pkBump->m_fBumpMat11));
        }
        AppendMapLines(kLines, *pkMap);
    }
    // The count is 0 without an array, so no separate null test is needed.
    for (uint32_t i = 0; i < GetShaderMapCount(); i++)
    {
        const ShaderMap* pkMap = GetShaderMap(i);
        if (!pkMap)
            continue;
        kLines.Add(DebugTextUnsigned("Shader Map", i));
        kLines.Add(DebugTextUnsigned("m_uiID", pkMap->m_uiID));
        AppendMapLines(kLines, *pkMap);
    }
}

NI_IMPLEMENT_CLASS(NiTexturingProperty, NiProperty)
NI_REGISTER_LOADER("NiTexturingProperty", NiTexturingProperty)
NI_REGISTER_DEFAULT_PROPERTY(NiTexturingProperty)

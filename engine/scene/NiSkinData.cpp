/*
 * Reads, writes and compares the bind pose of a skin, and owns its bone records with their weight
 * arrays. Loading takes transforms, bounds and weights from the stream first; LinkFromStream then
 * resolves the partition link that some file versions keep here, and a skin instance takes that
 * partition over. The version tests of both steps must agree, since one reads the link ID that the
 * other resolves. Saving writes no partition link. A null weight array means that a bone has no
 * weights to read, whatever its count says.
 */
#include "engine/scene/NiSkinData.h"

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSkinPartition.h"

namespace
{
constexpr uint32_t VERSION_PARTITION_FIRST = NiStreamVersion(4, 0, 0, 1);
constexpr uint32_t VERSION_PARTITION_LAST = NiStreamVersion(10, 1, 0, 100);
constexpr uint32_t VERSION_WEIGHTS_FLAG = NiStreamVersion(4, 1, 0, 13);
constexpr uint32_t VERSION_TRAILING_BYTE = NiStreamVersion(4, 1, 0, 9);

// Transform, bound (4 floats) and the weight count: the least a bone record
// takes in a file.
constexpr uint32_t BONE_RECORD_MIN_BYTES = 13 * 4 + 4 * 4 + 2;
// A u16 index and a float without padding, 6 bytes in the file; sizeof(WeightEntry) can be larger
// and must not be used for this check.
constexpr uint32_t WEIGHT_ENTRY_BYTES = 2 + 4;

void LoadBound(NiSceneStream& stream, SphereBound& kBound)
{
    float af[4] = {};
    stream.ReadFloats(af, 4);
    kBound = SphereBound(Point3(af[0], af[1], af[2]), af[3]);
}

void SaveBound(NiSceneStream& stream, const SphereBound& kBound)
{
    const float af[4] = {kBound.m_kCenter.x, kBound.m_kCenter.y, kBound.m_kCenter.z, kBound.m_fRadius};
    stream.WriteFloats(af, 4);
}
} // namespace

void LoadTransform(NiSceneStream& stream, Transform& kTransform)
{
    kTransform.m_Rotate.LoadFromStream(stream);
    stream.ReadFloats(&kTransform.m_Translate.x, 3);
    stream.ReadFloat(kTransform.m_fScale);
}

void SaveTransform(NiSceneStream& stream, const Transform& kTransform)
{
    float afRotate[9];
    // Entries are fetched by row and column, so the file order does not depend on how the matrix
    // is stored: entry (1, 2) goes to index 5.
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            afRotate[3 * r + c] = kTransform.m_Rotate.GetEntry(r, c);
    }
    stream.WriteFloats(afRotate, 9);
    stream.WriteFloats(&kTransform.m_Translate.x, 3);
    stream.WriteFloat(kTransform.m_fScale);
}

// ---------------------------------------------------------------------------
NiSkinData::NiSkinData(uint32_t uiBones, BoneRecord* pkBones, const Transform& kSkinTransform)
    : m_kSkinTransform(kSkinTransform), m_uiBoneCount(uiBones), m_pkBoneRecords(pkBones)
{
}

NiSkinData::~NiSkinData()
{
    FreeBones();
    m_spLoadedPartition = nullptr;
}

NiSkinData::BoneRecord* NiSkinData::AllocateBones(uint32_t uiBones)
{
    // Zero bones still get room for one record, so the request is never for zero bytes.
    BoneRecord* pkBones = static_cast<BoneRecord*>(NiContainerAlloc(sizeof(BoneRecord) * (size_t)(uiBones ? uiBones : 1)));
    for (uint32_t i = 0; i < uiBones; i++)
        new (&pkBones[i]) BoneRecord();
    return pkBones;
}

void NiSkinData::FreeBones()
{
    // The weight arrays go first, because the records hold the pointers to them.
    for (uint32_t i = 0; m_pkBoneRecords && i < m_uiBoneCount; i++)
        NiContainerFree(m_pkBoneRecords[i].m_pkVertexWeights);
    NiContainerFree(m_pkBoneRecords);
    m_pkBoneRecords = nullptr;
    m_uiBoneCount = 0;
}

NiObject* NiSkinData::CreateClone(NiCloneContext& context)
{
    // Entered as its own clone, so whoever looks the data up in the map gets the shared object.
    context.m_CloneMap.SetAt(this, this);
    return this;
}

// Walks all weights on each call. Indices 0, 7 and 3 give 8; index 65535 gives 65536, which is why
// the result is wider than the index.
uint32_t NiSkinData::GetWeightVertexBound() const
{
    uint32_t uiBound = 0;
    for (uint32_t b = 0; b < m_uiBoneCount; b++)
    {
        const BoneRecord& kBone = m_pkBoneRecords[b];
        for (uint32_t i = 0; kBone.m_pkVertexWeights && i < kBone.m_usWeightCount; i++)
        {
            if (kBone.m_pkVertexWeights[i].m_usVertex >= uiBound)
                uiBound = kBone.m_pkVertexWeights[i].m_usVertex + 1u;
        }
    }
    return uiBound;
}

NiSkinPartition* NiSkinData::GetLoadedPartition() const
{
    return m_spLoadedPartition;
}

RefPtr<NiSkinPartition> NiSkinData::TakeLoadedPartition()
{
    // The local reference keeps the partition alive while the member is cleared. A second call
    // returns null.
    RefPtr<NiSkinPartition> spPartition = m_spLoadedPartition;
    m_spLoadedPartition = nullptr;
    return spPartition;
}

// ---------------------------------------------------------------------------
void NiSkinData::LoadFromStream(NiSceneStream& stream)
{
    NiObject::LoadFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    LoadTransform(stream, m_kSkinTransform);
    uint32_t uiBones = 0;
    stream.ReadU32(uiBones);
    if (uiVersion >= VERSION_PARTITION_FIRST && uiVersion <= VERSION_PARTITION_LAST)
        stream.ReadLinkID();
    bool bWeights = true;
    if (uiVersion >= VERSION_WEIGHTS_FLAG)
    {
        uint8_t ucWeights = 0;
        stream.ReadU8(ucWeights);
        bWeights = ucWeights != 0;
    }
    // Tested before allocating, so a count that the remaining bytes cannot hold reserves no
    // memory. At 70 bytes a record, 100 bones need at least 7,000 bytes.
    if (!stream.GetReader().CanRead(uiBones, BONE_RECORD_MIN_BYTES))
        return;
    m_pkBoneRecords = AllocateBones(uiBones);
    // Set before the records are read: after an early return FreeBones still visits each record,
    // and those not reached have null weight arrays.
    m_uiBoneCount = uiBones;
    for (uint32_t b = 0; b < uiBones; b++)
    {
        BoneRecord& kBone = m_pkBoneRecords[b];
        LoadTransform(stream, kBone.m_kBoneTransform);
        LoadBound(stream, kBone.m_kBoneBound);
        stream.ReadU16(kBone.m_usWeightCount);
        // The count is kept although no entries follow it, so loops over weights must test the
        // array pointer as well.
        if (!bWeights)
            continue;
        if (!stream.GetReader().CanRead(kBone.m_usWeightCount, WEIGHT_ENTRY_BYTES))
        {
            kBone.m_usWeightCount = 0;
            return;
        }
        // The spare entry gives a bone with zero weights an array too. SaveToStream takes its
        // weights flag from the first bone's pointer, so an empty first bone does not switch off
        // the weights of the others.
        kBone.m_pkVertexWeights =
            static_cast<WeightEntry*>(NiContainerAlloc(sizeof(WeightEntry) * (size_t)(kBone.m_usWeightCount + 1u)));
        for (uint32_t i = 0; i < kBone.m_usWeightCount; i++)
        {
            stream.ReadU16(kBone.m_pkVertexWeights[i].m_usVertex);
            stream.ReadFloat(kBone.m_pkVertexWeights[i].m_fWeight);
        }
    }
    // This one version has a byte after the last bone; it is consumed to leave the stream at the
    // next object's data.
    if (uiVersion == VERSION_TRAILING_BYTE)
    {
        uint8_t ucIgnored = 0;
        stream.ReadU8(ucIgnored);
    }
}

void NiSkinData::LinkFromStream(NiSceneStream& stream)
{
    NiObject::LinkFromStream(stream);
    const uint32_t uiVersion = stream.GetFileVersion();
    if (uiVersion >= VERSION_PARTITION_FIRST && uiVersion <= VERSION_PARTITION_LAST)
    {
        NiObject* pkPartition = stream.GetNextLinkedObject();
        if (pkPartition && !DynamicCast<NiSkinPartition>(pkPartition))
        {
            stream.GetReader().Fail();
            return;
        }
        m_spLoadedPartition = static_cast<NiSkinPartition*>(pkPartition);
    }
}

// The partition is not registered, because SaveToStream writes no link to it. A skin instance
// registers the one it has taken over.
bool NiSkinData::RegisterForSave(NiSceneStream& stream)
{
    return NiObject::RegisterForSave(stream);
}

void NiSkinData::SaveToStream(NiSceneStream& stream)
{
    NiObject::SaveToStream(stream);
    SaveTransform(stream, m_kSkinTransform);
    stream.WriteU32(m_uiBoneCount);
    const bool bWeights = m_uiBoneCount && m_pkBoneRecords[0].m_pkVertexWeights;
    stream.WriteU8(bWeights ? 1 : 0);
    for (uint32_t b = 0; b < m_uiBoneCount; b++)
    {
        const BoneRecord& kBone = m_pkBoneRecords[b];
        SaveTransform(stream, kBone.m_kBoneTransform);
        SaveBound(stream, kBone.m_kBoneBound);
        // The flag is the first bone's: the others write their weights, or
        // zeros, the way a reader of that flag takes them.
        const uint16_t usCount = bWeights && kBone.m_pkVertexWeights ? kBone.m_usWeightCount : 0;
        // Without the flag the count is written alone, and LoadFromStream reads it back without
        // expecting entries.
        stream.WriteU16(bWeights ? usCount : kBone.m_usWeightCount);
        for (uint32_t i = 0; bWeights && i < usCount; i++)
        {
            stream.WriteU16(kBone.m_pkVertexWeights[i].m_usVertex);
            stream.WriteFloat(kBone.m_pkVertexWeights[i].m_fWeight);
        }
    }
}

bool NiSkinData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiSkinData* pkOther = static_cast<const NiSkinData*>(pOther);
    if (m_kSkinTransform.Differs(pkOther->m_kSkinTransform) || m_uiBoneCount != pkOther->m_uiBoneCount)
        return false;
    for (uint32_t b = 0; b < m_uiBoneCount; b++)
    {
        const BoneRecord& kA = m_pkBoneRecords[b];
        const BoneRecord& kB = pkOther->m_pkBoneRecords[b];
        if (kA.m_kBoneTransform.Differs(kB.m_kBoneTransform) || kA.m_kBoneBound != kB.m_kBoneBound ||
            kA.m_usWeightCount != kB.m_usWeightCount || !kA.m_pkVertexWeights != !kB.m_pkVertexWeights)
            return false;
        // Compared in order and exactly: the same weights in another order count as different, and
        // so does a NaN weight.
        for (uint32_t i = 0; kA.m_pkVertexWeights && i < kA.m_usWeightCount; i++)
        {
            if (kA.m_pkVertexWeights[i].m_usVertex != kB.m_pkVertexWeights[i].m_usVertex ||
                !(kA.m_pkVertexWeights[i].m_fWeight == kB.m_pkVertexWeights[i].m_fWeight))
                return false;
        }
    }
    return true;
}

NI_IMPLEMENT_CLASS(NiSkinData, NiObject)
NI_REGISTER_LOADER("NiSkinData", NiSkinData)

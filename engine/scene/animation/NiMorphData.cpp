/*
 * Builds, loads, saves and compares a set of morph targets held in one block from the engine
 * allocator, with a separate vertex array for each target. SetTargets lays the block out and
 * FreeTargets takes it down; loading checks the counts, calls SetTargets and lets LoadTarget fill
 * one target after another until a read fails. The stream version picks between two layouts: named
 * targets with a weight, or older ones whose weight keys become a float interpolator. Saving
 * writes the named layout.
 */
#include "engine/scene/animation/NiMorphData.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "engine/scene/animation/NiFloatInterpolator.h"

NI_IMPLEMENT_CLASS(NiMorphData, NiObject)

namespace
{
// Files from here on name their targets and store their weights.
constexpr uint32_t NAMED_TARGETS = NiStreamVersion(10, 1, 0, 104);

bool NamesEqual(const char* pcA, const char* pcB)
{
    // Two missing names match, but a missing name does not match a present one, not even an empty
    // one.
    if (!pcA || !pcB)
        return !pcA && !pcB;
    return strcasecmp(pcA, pcB) == 0;
}
} // namespace

// ---------------------------------------------------------------------------
NiMorphData::MorphTarget::~MorphTarget()
{
    NiContainerFree(m_pkVertices);
    NiContainerFree(m_pcName);
}

void NiMorphData::MorphTarget::SetName(const char* pcName)
{
    // The old name goes before the new one is copied, so pcName must not point into the target's
    // own name.
    NiContainerFree(m_pcName);
    m_pcName = NiStrDup(pcName);
}

void NiMorphData::MorphTarget::ReplaceVertices(Point3* pkVertices)
{
    // The array passes to the target, whose destructor releases it with NiContainerFree. Saving
    // and comparing read m_uiNumVertsPerTarget points from it, so a shorter array would be read
    // past its end.
    NiContainerFree(m_pkVertices);
    m_pkVertices = pkVertices;
}

// ---------------------------------------------------------------------------
NiMorphData::~NiMorphData()
{
    FreeTargets();
}

void NiMorphData::FreeTargets()
{
    // The targets were built with placement new in raw memory, so their destructors have to be
    // called by hand before the block is freed. Clearing the pointer and the count afterwards lets
    // SetTargets and the destructor call this on an object that holds nothing.
    for (uint32_t i = 0; i < m_uiNumTargets; i++)
        m_pkTargets[i].~MorphTarget();
    NiContainerFree(m_pkTargets);
    m_pkTargets = nullptr;
    m_uiNumTargets = 0;
}

void NiMorphData::SetTargets(uint32_t uiTargets, uint32_t uiVerts)
{
    FreeTargets();
    // Recorded even when there are no targets, in which case the block pointer stays null.
    m_uiNumVertsPerTarget = uiVerts;
    if (uiTargets == 0)
        return;
    m_pkTargets = static_cast<MorphTarget*>(NiContainerAlloc(sizeof(MorphTarget) * (size_t)uiTargets));
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        MorphTarget* pkTarget = new (&m_pkTargets[i]) MorphTarget;
        if (uiVerts)
        {
            pkTarget->m_pkVertices = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * (size_t)uiVerts));
            memset(static_cast<void*>(pkTarget->m_pkVertices), 0, sizeof(Point3) * (size_t)uiVerts);
        }
    }
    // Set last, so that the count never covers a target that has not been constructed yet.
    m_uiNumTargets = uiTargets;
}

void NiMorphData::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    uint32_t uiTargets = 0;
    uint32_t uiVerts = 0;
    uint8_t ucRelative = 0;
    kStream.ReadU32(uiTargets);
    kStream.ReadU32(uiVerts);
    kStream.ReadU8(ucRelative);
    // Only the value 1 sets the flag; any other byte reads as false.
    m_bRelativeTargets = ucRelative == 1;
    // Every target holds its vertices and at least two u32 fields (name
    // length and weight, or key count and kind), so the counts are checked
    // against the bytes left before anything is allocated for them.
    if (!kStream.GetReader().CanRead(uiTargets, 8) ||
        !kStream.GetReader().CanRead((uint64_t)uiTargets * uiVerts, 12))
        return;
    SetTargets(uiTargets, uiVerts);
    for (uint32_t i = 0; i < uiTargets; i++)
    {
        // A failed target ends the load. Those after it stay as SetTargets left them: unnamed,
        // weight 0 and vertices zeroed.
        if (!LoadTarget(kStream, i))
            return;
    }
}

bool NiMorphData::LoadTarget(NiSceneStream& kStream, uint32_t uiIndex)
{
    MorphTarget& kTarget = m_pkTargets[uiIndex];
    if (kStream.GetFileVersion() >= NAMED_TARGETS)
    {
        char* pcName = nullptr;
        kStream.ReadString(pcName);
        NiContainerFree(kTarget.m_pcName);
        kTarget.m_pcName = pcName;
        kStream.ReadFloat(kTarget.m_fWeight);
    }
    else
    {
        uint32_t uiKeys = 0;
        uint32_t uiKind = 0;
        kStream.ReadU32(uiKeys);
        kStream.ReadU32(uiKind);
        if (uiKeys)
        {
            AnimKey* pkKeys = LoadKeyArray(kStream, KEYCONTENT_FLOAT, uiKind, uiKeys);
            if (!pkKeys)
                return false;
            // Content and kind together give the table entry, which holds the fill function and
            // the key size; a kind without a function is skipped. This has to happen before the
            // keys go to the interpolator, which may then collapse them.
            const uint32_t uiEntry = KeyTypeTable::Index(KEYCONTENT_FLOAT, uiKind);
            if (FillDerivedFunction pfnFill = g_kKeyTypeTable.m_apfnFillDerived[uiEntry])
                pfnFill(pkKeys, uiKeys, g_kKeyTypeTable.m_aucKeySize[uiEntry]);
            NiFloatInterpolator* pkInterp = new NiFloatInterpolator;
            kTarget.m_spInterp = pkInterp;
            NiFloatInterpolator::SetKeys(pkInterp, uiKeys, pkKeys, uiKind);
            pkInterp->CollapseConstantKeys();
        }
        char acName[16];
        // The older layout has no name field, so the index supplies one: target 3 becomes "MT 3".
        // A ten-digit index needs 14 bytes with the terminator, which fits.
        snprintf(acName, sizeof(acName), "MT %u", uiIndex);
        kTarget.SetName(acName);
    }
    // Both layouts end with the vertices. They are read straight into the array made by
    // SetTargets, which relies on Point3 being three packed floats, the 12 bytes counted in
    // LoadFromStream.
    if (m_uiNumVertsPerTarget)
        kStream.ReadBytes(kTarget.m_pkVertices, sizeof(Point3) * (size_t)m_uiNumVertsPerTarget);
    return !kStream.GetReader().HasFailed();
}

void NiMorphData::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    kStream.WriteU32(m_uiNumTargets);
    kStream.WriteU32(m_uiNumVertsPerTarget);
    kStream.WriteU8(m_bRelativeTargets ? 1 : 0);
    for (uint32_t i = 0; i < m_uiNumTargets; i++)
    {
        // The order must match the named branch of LoadTarget: name, weight, vertices. The layout
        // has no field for m_spInterp.
        const MorphTarget& kTarget = m_pkTargets[i];
        kStream.WriteString(kTarget.m_pcName);
        kStream.WriteFloat(kTarget.m_fWeight);
        for (uint32_t v = 0; v < m_uiNumVertsPerTarget; v++)
            WriteAnimPoint3(kStream, kTarget.m_pkVertices[v]);
    }
}

bool NiMorphData::IsEqual(const NiObject* pOther) const
{
    if (!NiObject::IsEqual(pOther))
        return false;
    const NiMorphData& kOther = *static_cast<const NiMorphData*>(pOther);
    if (m_uiNumTargets != kOther.m_uiNumTargets || m_uiNumVertsPerTarget != kOther.m_uiNumVertsPerTarget ||
        m_bRelativeTargets != kOther.m_bRelativeTargets)
        return false;
    // The counts checked above keep the indices valid in both sets. Weights and interpolators take
    // no part, so sets that differ only there compare equal.
    for (uint32_t i = 0; i < m_uiNumTargets; i++)
    {
        const MorphTarget& kA = m_pkTargets[i];
        const MorphTarget& kB = kOther.m_pkTargets[i];
        for (uint32_t v = 0; v < m_uiNumVertsPerTarget; v++)
        {
            if (kA.m_pkVertices[v] != kB.m_pkVertices[v])
                return false;
        }
        if (!NamesEqual(kA.m_pcName, kB.m_pcName))
            return false;
    }
    return true;
}

void NiMorphData::AppendDebugLines(DebugLineList& lines) const
{
    NiObject::AppendDebugLines(lines);
    lines.Add(DebugTextClassHeader("NiMorphData"));
    lines.Add(DebugTextUnsigned("m_uiNumTargets", m_uiNumTargets));
    lines.Add(DebugTextUnsigned("m_uiNumVertsPerTarget", m_uiNumVertsPerTarget));
    lines.Add(DebugTextClassHeader("MorphTargets"));
    for (uint32_t i = 0; i < m_uiNumTargets; i++)
        lines.Add(DebugTextString("m_pcName", m_pkTargets[i].m_pcName));
}

NI_REGISTER_ANIMATION_LOADER("NiMorphData", NiMorphData)

// The map's detail lists and its decal list.
#include <algorithm>
#include <climits>
#include <string>

#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/Terrain/CDecal.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/World/MapObject.h"
#include "engine/scene/NiGeometry.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTexturingProperty.h"
#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
// The next numeric key of each definition child written by one call.
struct TDetailWriter
{
    // Fetched by the first Write, so a call that has no entry to write adds no list child to the
    // target.
    CQVarObjectPtr m_spList;
    // One counter per definition, searched linearly. Sharing it between all writes of a call keeps
    // later entries from reusing the keys of earlier ones.
    std::vector<std::pair<CQSID, int32_t>, CQSTLAllocator<std::pair<CQSID, int32_t>>> m_vecNext;

    void Write(CQVarObject& kTarget, CQSID sidListKey, CQSID sidDefinition, const TDetailEntry& kEntry)
    {
        if (!m_spList)
            m_spList = kTarget.GetChild(sidListKey, true);
        if (!m_spList)
            return;
        CQVarObjectPtr spDefinition = m_spList->GetChild(sidDefinition, true);
        if (!spDefinition)
            return;
        auto it = std::find_if(m_vecNext.begin(), m_vecNext.end(),
                               [&](const std::pair<CQSID, int32_t>& k) { return k.first == sidDefinition; });
        if (it == m_vecNext.end())
        {
            m_vecNext.emplace_back(sidDefinition, 0);
            it = m_vecNext.end() - 1;
        }
        // Keys start at 0 within each definition: two entries of one definition and one of another
        // get 0, 1 and 0.
        spDefinition->SetVar(CQSID::FromNumber(it->second++), str(FormatDetailText(kEntry)));
    }
};
} // namespace

TDetailSet* BaseMap::FindDetailSet(CQSID sidListKey)
{
    for (TDetailSet& kSet : m_vecDetailSets)
    {
        if (kSet.m_sidListKey == sidListKey)
            return &kSet;
    }
    return nullptr;
}

// Adding a set can move the vector's storage, so the returned reference holds only until the next
// set is added. A new set takes its size from the patch counts, which must therefore be known
// before the first call.
TDetailSet& BaseMap::ObtainDetailSet(CQSID sidListKey)
{
    if (TDetailSet* pSet = FindDetailSet(sidListKey))
        return *pSet;
    m_vecDetailSets.push_back(TDetailSet());
    TDetailSet& kSet = m_vecDetailSets.back();
    kSet.m_sidListKey = sidListKey;
    kSet.Resize(m_iPatchesX, m_iPatchesY);
    return kSet;
}

// Adds the entries of one list child to the set of the same key and returns false only if that
// child is missing. Entries already in the set stay, so loading the same key twice appends. Each
// entry is filed by the patch world size current at the time of the call.
bool BaseMap::LoadObjects(CQVarObject& kSource, const char* pszListKey, const char* /*pszKind*/)
{
    const CQSID sidListKey(pszListKey, true);
    CQVarObjectPtr spList = kSource.GetChild(sidListKey, false);
    if (!spList)
        return false;
    TDetailSet* pSet = &ObtainDetailSet(sidListKey);
    CQVarIterator* pDefinitions = nullptr;
    spList->CreateIterator(pDefinitions);
    while (pDefinitions)
    {
        const CQSID sidDefinition = pDefinitions->GetName();
        CQVarObjectPtr spDefinition = spList->GetChild(sidDefinition, false);
        if (spDefinition)
        {
            CQVarIterator* pEntries = nullptr;
            spDefinition->CreateIterator(pEntries);
            while (pEntries)
            {
                str kText;
                // A child that yields no text is passed over without ending the load.
                if (pEntries->GetVar(kText))
                    pSet->Add(sidDefinition, ParseDetailText(kText.m_Text.GetText()), m_fPatchWorldSize);
                CQVarIterator::NextVisible(pEntries);
            }
        }
        CQVarIterator::NextVisible(pDefinitions);
    }
    return true;
}

// Hands out a reference to one function pointer shared by all maps, so that a caller can install
// the step by assignment. It is null until then, which SnapDetailsInRect checks at every entry.
BaseMap::TDetailSnapStep& BaseMap::DetailSnapStep()
{
    static TDetailSnapStep s_pfnStep = nullptr;
    return s_pfnStep;
}

// Runs the installed step on each entry inside the rectangle, edges included; a null list key
// selects every set. Buckets narrow the search first, then each entry is tested by position. The
// first step that fails ends the call with false, and changes made by earlier steps stay.
bool BaseMap::SnapDetailsInRect(TFixp x0, TFixp y0, TFixp x1, TFixp y1, CQSID sidListKey, void* pUser)
{
    // Avoids a division by zero while the patch size is not set.
    const float fSize = m_fPatchWorldSize > 0.0f ? m_fPatchWorldSize : 1.0f;
    // The upper bucket is always taken: an entry exactly on x1 or y1 lies
    // in the bucket that starts there.
    const int i0 = FloatToIntTrunc(FloatOfFixp(x0) / fSize);
    const int j0 = FloatToIntTrunc(FloatOfFixp(y0) / fSize);
    // Saturated: a rectangle out to the largest float must not wrap.
    auto UpperBucket = [fSize](TFixp x) {
        // The result is an exclusive end: with a patch size of 32, an x1 of 64 gives 2 and so an
        // end of 3, and bucket 2 is still visited.
        const int i = FloatToIntTrunc(FloatOfFixp(x) / fSize);
        return i == INT_MAX ? i : i + 1;
    };
    const int i1 = UpperBucket(x1);
    const int j1 = UpperBucket(y1);
    for (TDetailSet& kSet : m_vecDetailSets)
    {
        if (!sidListKey.IsNull() && kSet.m_sidListKey != sidListKey)
            continue;
        if (kSet.m_vecBuckets.empty())
            continue;
        // Limited first to the map's active patch range, then to the set's own grid, so that
        // Bucket is never asked for an index outside it. A rectangle wholly outside leaves iFrom
        // at or above iTo and the loop does not run.
        const int iFrom = std::clamp(std::max(i0, m_iPatchX0), 0, kSet.m_iColumns);
        const int iTo = std::clamp(std::min(i1, m_iPatchX1), 0, kSet.m_iColumns);
        const int jFrom = std::clamp(std::max(j0, m_iPatchY0), 0, kSet.m_iRows);
        const int jTo = std::clamp(std::min(j1, m_iPatchY1), 0, kSet.m_iRows);
        for (int i = iFrom; i < iTo; i++)
        {
            for (int j = jFrom; j < jTo; j++)
            {
                for (TDetailGroup& kGroup : kSet.Bucket(i, j))
                {
                    size_t k = 0;
                    while (k < kGroup.m_vecEntries.size())
                    {
                        const TDetailEntry& kEntry = kGroup.m_vecEntries[k];
                        // The bucket range came from floats and is only a coarse filter; this
                        // fixed-point test decides.
                        if (!(x0 <= kEntry.m_xX && kEntry.m_xX <= x1 && y0 <= kEntry.m_xY && kEntry.m_xY <= y1))
                        {
                            k++;
                            continue;
                        }
                        // Taken before the step, which may erase the entry; kEntry must not be
                        // used after that call either.
                        const size_t uBefore = kGroup.m_vecEntries.size();
                        TDetailSnapStep pfnStep = DetailSnapStep();
                        // With no step installed, the first entry found in the rectangle makes the
                        // result false, while a rectangle without entries still gives true.
                        if (!pfnStep || !pfnStep(*this, kGroup.m_sidDefinition, kGroup, k, pUser))
                            return false;
                        // A removed entry's place holds the next one.
                        if (kGroup.m_vecEntries.size() >= uBefore)
                            k++;
                    }
                }
            }
        }
    }
    return true;
}

// Writes the details out into kTarget under the list key. Entries still held in the detail set go
// first, then the objects standing on the patches that carry the kind's variable. Both pass
// through one writer, so the numbering of a definition runs on from the first source into the
// second.
bool BaseMap::ImportObjects(CQVarObject& kTarget, const char* pszListKey, const char* pszKind)
{
    const CQSID sidListKey(pszListKey, true);
    const CQSID sidKind(pszKind, true);
    TDetailWriter kWriter;
    // A map whose details are not yet map objects keeps the entries it read.
    if (const TDetailSet* pSet = m_bDetailObjectsCreated ? nullptr : FindDetailSet(sidListKey))
    {
        for (const TDetailSet::TBucket& kBucket : pSet->m_vecBuckets)
            for (const TDetailGroup& kGroup : kBucket)
                for (const TDetailEntry& kEntry : kGroup.m_vecEntries)
                    kWriter.Write(kTarget, sidListKey, kGroup.m_sidDefinition, kEntry);
    }
    std::vector<CMapObject*, CQSTLAllocator<CMapObject*>> vecCollected;
    for (CTerrainPatch* pPatch : m_vecPatches)
    {
        if (!pPatch)
            continue;
        for (CMapObject* pObject : pPatch->GetObjects())
        {
            int iValue = 0;
            // The value itself is not looked at; having the variable is what selects the object.
            if (pObject->GetInt(sidKind, iValue))
                vecCollected.push_back(pObject);
        }
    }
    // Groups the objects by definition while keeping their order. For objects of definitions A, B,
    // A the first pass writes both A objects and clears their slots, and the second writes B; the
    // third slot is then empty and skipped.
    for (size_t i = 0; i < vecCollected.size(); i++)
    {
        CMapObject* pFirst = vecCollected[i];
        if (!pFirst)
            continue;
        CQVarObject* pDefinition = pFirst->GetDefinitionVars();
        CQSID sidDefinition;
        // An object whose definition has no id cannot be given a key and is not written.
        if (!pDefinition || !pDefinition->GetSID(CQSID("id", true), sidDefinition, false))
            continue;
        for (size_t k = i; k < vecCollected.size(); k++)
        {
            CMapObject* pObject = vecCollected[k];
            // Definitions are compared by address, so objects share a group only if they share the
            // same definition object.
            if (!pObject || pObject->GetDefinitionVars() != pDefinition)
                continue;
            TDetailEntry kEntry;
            kEntry.m_xX = pObject->GetPosition().x;
            kEntry.m_xY = pObject->GetPosition().y;
            kEntry.m_xZ = pObject->GetPosition().z;
            pObject->GetFixp(CQSID("roll", true), kEntry.m_xRoll);
            pObject->GetFixp(CQSID("pitch", true), kEntry.m_xPitch);
            pObject->GetFixp(CQSID("yaw", true), kEntry.m_xYaw);
            // Set before the read because one, not zero, is the scale that leaves an object's size
            // unchanged.
            kEntry.m_xScale = g_fixpOne;
            pObject->GetFixp(CQSID("scale", true), kEntry.m_xScale);
            pObject->GetFixp(CQSID("zoffset", true), kEntry.m_xZOffset);
            kWriter.Write(kTarget, sidListKey, sidDefinition, kEntry);
            // Marks the object as written, so that the outer loop does not start its group again.
            vecCollected[k] = nullptr;
        }
    }
    return true;
}

// The list holds a reference of its own for each slot. The order number comes from a counter that
// RemoveDecal does not lower, so a removal never causes a number to be given out twice.
void BaseMap::RegisterDecal(CDecal* pDecal)
{
    if (!pDecal)
        return;
    pDecal->m_iOrder = m_iDecalCount++;
    pDecal->AddRef();
    m_vecDecals.push_back(pDecal);
}

void BaseMap::RemoveDecal(CDecal* pDecal)
{
    if (!pDecal)
        return;
    const auto itEnd = std::remove(m_vecDecals.begin(), m_vecDecals.end(), pDecal);
    const size_t nHeld = static_cast<size_t>(m_vecDecals.end() - itEnd);
    m_vecDecals.erase(itEnd, m_vecDecals.end());
    // One release for each slot removed, matching the AddRef of RegisterDecal; a decal that was
    // not in the list is not released. This follows the erase because the last release may destroy
    // the decal while the list would still point to it.
    for (size_t i = 0; i < nHeld; i++)
        pDecal->Release();
}

// Walks back from the end of the list and stops at the first decal below the top layer, so it
// reaches only the unbroken run of top layer decals at the end.
void BaseMap::ShowTopLayerDecals(bool bShow)
{
    for (auto it = m_vecDecals.rbegin(); it != m_vecDecals.rend(); ++it)
    {
        CDecal* pDecal = *it;
        if (!pDecal || pDecal->m_iLayer < TOP_DECAL_LAYER)
            break;
        pDecal->SetVisible(bShow);
    }
}

// The shader of the name from the registry, else a shader reference by
// name that the registry resolves later.
void SetDecalGeometryShader(NiGeometry& kGeometry, const char* pszName)
{
    // Read before the shader is replaced, so that the new one keeps the implementation number of
    // the old; without a shader it is 0.
    const uint32_t uImplementation = kGeometry.GetShader() ? kGeometry.GetShader()->GetImplementation() : 0;
    if (NiShaderRegistry* pkRegistry = NiShaderRegistry::GetRegistry())
    {
        if (pkRegistry->RetrieveGeometryShader(&kGeometry, pszName, uImplementation))
            return;
    }
    NiShader* pkShader = new NiShader;
    pkShader->SetName(pszName);
    pkShader->SetImplementation(uImplementation);
    kGeometry.SetShader(pkShader);
}

// Chooses each decal's shader again from its definition and the present shadow setting, so it has
// to run after that setting changes. Decals without geometry or without a shader name in their
// definition are left alone.
void BaseMap::RefreshDecalShaders()
{
    IMapHost* pHost = IMapHost::GetCurrent();
    const bool bShadows = pHost && pHost->AreShadowsOn();
    for (CDecal* pDecal : m_vecDecals)
    {
        NiGeometry* pGeometry = pDecal ? pDecal->GetGeometry() : nullptr;
        if (!pGeometry || pDecal->m_strDefinitionShader.IsEmpty())
            continue;
        // Starting from the definition's name rather than the current shader's keeps suffixes from
        // piling up over repeated calls. A name "Ground" with shadows and tint becomes
        // "Ground_Shadow_Tint", in that order.
        std::string strName = pDecal->m_strDefinitionShader.GetText();
        auto* pTexturing =
            static_cast<NiTexturingProperty*>(pGeometry->GetPropertyByType(NiProperty::TEXTURING));
        if (bShadows)
        {
            strName += "_Shadow";
            if (!pTexturing)
            {
                pTexturing = new NiTexturingProperty;
                pGeometry->AttachProperty(pTexturing);
            }
            // Map 1 carries the shadow depth texture; the branch for shadows off clears the same
            // slot.
            pTexturing->SetShaderMap(1, new NiTexturingProperty::ShaderMap(
                                            GetModelServices().GetShadowDepthTexture(), 1,
                                            NiTexturingProperty::WRAP_S_WRAP_T, NiTexturingProperty::FILTER_BILERP, 0));
        }
        else if (pTexturing && pTexturing->GetShaderMapCount() > 1)
            pTexturing->SetShaderMap(1, nullptr);
        // Only the presence of the extra data counts here, not its value.
        if (pGeometry->GetExtraData(CQSID("cWaterTint", true)))
            strName += "_Tint";
        SetDecalGeometryShader(*pGeometry, strName.c_str());
    }
}

// The returned pointers carry no added reference, so they are good only as long as something else,
// such as the map's list, holds the decals.
BaseMap::TDecalVector BaseMap::CollectSaveableDecals() const
{
    TDecalVector vecOut;
    for (CDecal* pDecal : m_vecDecals)
    {
        if (pDecal && pDecal->m_bSaveable)
            vecOut.push_back(pDecal);
    }
    return vecOut;
}

namespace
{
// A variable that is absent reads as zero, which PlaceComposite relies on to recognise an entry
// without a half length.
TFixp CompositeFixp(CQVarObject& kEntry, const char* pszName)
{
    TFixp x = g_fixpZero;
    kEntry.GetFixp(CQSID(pszName, true), x);
    return x;
}

// Every child of the named child of the ini, in iteration order.
template <class F>
void ForEachCompositeEntry(CQVarObject& kIni, const char* pszList, F fnEntry)
{
    CQVarObjectPtr spList = kIni.GetChild(CQSID(pszList, true), false);
    if (!spList)
        return;
    CQVarIterator* pChain = nullptr;
    spList->CreateIterator(pChain);
    while (pChain)
    {
        if (CQVarObjectPtr spEntry = spList->GetChild(pChain->GetName(), false))
            fnEntry(*spEntry);
        CQVarIterator::NextVisible(pChain);
    }
}
} // namespace

// Appends to rkComposite without clearing it, so the caller should pass an empty one. A missing
// "objects" or "decals" list just adds nothing, and the result is true either way.
bool BaseMap::ReadComposite(CQVarObject& kIni, TComposite& rkComposite)
{
    ForEachCompositeEntry(kIni, "objects", [&](CQVarObject& kEntry) {
        TCompositeObject kObject;
        kEntry.GetSID(CQSID("ID", true), kObject.m_sidId, true);
        kEntry.GetFixed3(CQSID("offset", true), kObject.m_axOffset);
        kObject.m_xZOffset = CompositeFixp(kEntry, "zoffset");
        kObject.m_xScale = CompositeFixp(kEntry, "scale");
        kObject.m_xRoll = CompositeFixp(kEntry, "roll");
        kObject.m_xPitch = CompositeFixp(kEntry, "pitch");
        kObject.m_xYaw = CompositeFixp(kEntry, "yaw");
        kObject.m_xHalfLength = CompositeFixp(kEntry, "half_length");
        rkComposite.m_vecObjects.push_back(kObject);
    });
    ForEachCompositeEntry(kIni, "decals", [&](CQVarObject& kEntry) {
        TCompositeDecal kDecal;
        kEntry.GetSID(CQSID("ID", true), kDecal.m_sidId, true);
        kEntry.GetStr(kDecal.m_strClass, CQSID("class", true));
        kEntry.GetFloat3(CQSID("offset", true), kDecal.m_afOffset);
        kDecal.m_xScale = CompositeFixp(kEntry, "scale");
        kDecal.m_xRotation = CompositeFixp(kEntry, "rotation");
        kEntry.GetInt(CQSID("layer", true), kDecal.m_iLayer);
        kEntry.GetInt(CQSID("order", true), kDecal.m_iOrder);
        rkComposite.m_vecDecals.push_back(kDecal);
    });
    return true;
}

bool BaseMap::LoadComposite(const char* pszName, TComposite& rkComposite)
{
    // The name reaches a path: only a file title may.
    if (!IsCompositeNameSafe(pszName) || !g_Files)
        return false;
    CQString strPath;
    strPath.Format("data/db/Composite/%s.ini", pszName);
    // Opened only to learn whether the file exists; the probe is deleted before the ini reader
    // takes the same path.
    CQFile* pProbe = g_Files->Open(strPath.GetText(), QFILE_READ, QFILE_SHARE_READ);
    if (!pProbe)
        return false;
    delete pProbe;
    CQVarObjectPtr spIni(CQIni::CreateFromFile(strPath.GetText(), false));
    return spIni && ReadComposite(*spIni, rkComposite);
}

// Creates the composite's objects around x and y, adding each offset as it stands, without
// rotation. The result is true even if the composite could not be loaded, so it does not tell
// whether anything was placed.
bool BaseMap::PlaceComposite(const char* pszName, uint8_t ucFaction, TFixp x, TFixp y, TFixp /*z*/)
{
    TComposite kComposite;
    if (!LoadComposite(pszName, kComposite))
        return true;
    for (const TCompositeObject& kEntry : kComposite.m_vecObjects)
    {
        // The offset's z is not used: the object stands on the ground.
        const TFixp xX = x + kEntry.m_axOffset[0];
        // Height is sampled at the object's own spot, not at the composite's centre: with x 100
        // and an offset of 3 the ground is read at 103, so objects on a slope each stand at their
        // own height.
        const TFixp xY = y + kEntry.m_axOffset[1];
        const Vec3 kPos{xX, xY, GetGroundHeightExact(xX, xY)};
        CMapObject* pObject = CreateMapObject(kEntry.m_sidId, kPos, ucFaction);
        // An object that could not be created is skipped and the remaining entries are still
        // placed.
        if (!pObject)
            continue;
        pObject->SetFixp(CQSID("scale", true), kEntry.m_xScale);
        pObject->SetFixp(CQSID("zoffset", true), kEntry.m_xZOffset);
        pObject->SetFixp(CQSID("roll", true), kEntry.m_xRoll);
        pObject->SetFixp(CQSID("pitch", true), kEntry.m_xPitch);
        pObject->SetFixp(CQSID("yaw", true), kEntry.m_xYaw);
        // Zero means the entry gave no half length, and the object then keeps the one it was
        // created with.
        if (kEntry.m_xHalfLength != g_fixpZero)
            pObject->SetFixp(CQSID("half_length", true), kEntry.m_xHalfLength);
    }
    // Decal entries need the database's decal definitions; a decal entry
    // without a class is never placed.
    return true;
}

/*
 * Holds a table of palette entries together with the renderer's data for it, and keeps the living
 * palettes in one global list. Constructors and loading fill the table first and then tell the
 * current renderer, if there is one. The list is shared by all palettes, and its changes here are
 * made under one lock. A palette owns both its entries and its renderer data and frees them on
 * destruction.
 */
#include "engine/scene/NiPalette.h"

#include <cstring>

#include "engine/scene/NiObjectList.h"
#include "engine/scene/NiRenderer.h"
#include "engine/scene/NiRendererData.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSystem.h"

NiPalette* NiPalette::ms_pkHead = nullptr;

CritSection& NiPalette::GetListLock()
{
    // Allocated on first use and left allocated, so a palette destroyed while the program shuts
    // down still finds a valid lock.
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
}

NiPalette::NiPalette()
{
    AddToList();
}

NiPalette::NiPalette(uint32_t uiEntries, bool bHasAlpha, const Entry* pkEntries) : m_bHasAlpha(bHasAlpha)
{
    SetEntryCount(uiEntries);
    if (pkEntries && uiEntries)
        std::memcpy(m_pkEntries, pkEntries, sizeof(Entry) * (size_t)uiEntries);
    // The renderer is told only after the entries are in place, since it receives the palette
    // itself and not the table.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->UpdatePaletteData(this);
    AddToList();
}

// Goes through the constructor above, so the copy gets its own table and its own place in the
// list; the renderer data and revision of the source are not taken over.
NiPalette::NiPalette(const NiPalette& kOther) : NiPalette(kOther.m_uiEntries, kOther.m_bHasAlpha, kOther.m_pkEntries)
{
}

NiPalette::~NiPalette()
{
    // Unlinked first, so that code walking the list under the lock does not meet a palette whose
    // entries are already freed.
    RemoveFromList();
    NiContainerFree(m_pkEntries);
    delete m_pkRendererData;
}

NiObject* NiPalette::CreateForStream()
{
    return new NiPalette;
}

void NiPalette::SetEntryCount(uint32_t uiEntries)
{
    // An unchanged count keeps the present entries. Any other change discards them: going from 256
    // to 16 leaves 16 zeroed entries, not the first 16 old ones.
    if (uiEntries == m_uiEntries && (m_pkEntries || !uiEntries))
        return;
    NiContainerFree(m_pkEntries);
    m_pkEntries = nullptr;
    m_uiEntries = uiEntries;
    if (uiEntries)
    {
        m_pkEntries = static_cast<Entry*>(NiContainerAlloc(sizeof(Entry) * (size_t)uiEntries));
        std::memset(m_pkEntries, 0, sizeof(Entry) * (size_t)uiEntries);
    }
}

void NiPalette::Assign(const NiPalette& kOther)
{
    if (&kOther == this)
        return;
    // Renderer data built from the old entries are deleted before the new ones are copied in.
    SetRendererData(nullptr);
    m_bHasAlpha = kOther.m_bHasAlpha;
    m_uiRevision = 1;
    SetEntryCount(kOther.m_uiEntries);
    if (m_uiEntries)
        std::memcpy(m_pkEntries, kOther.m_pkEntries, sizeof(Entry) * (size_t)m_uiEntries);
}

void NiPalette::SetRendererData(NiRendererData* pkData)
{
    // Setting the same pointer again must do nothing, because the delete below would destroy the
    // data about to be stored. The palette owns what it is given.
    if (pkData == m_pkRendererData)
        return;
    delete m_pkRendererData;
    m_pkRendererData = pkData;
}

void NiPalette::AddToList()
{
    CritSectionLock kLock(GetListLock());
    NiListAddHead(ms_pkHead, this, &NiPalette::m_pkPrev, &NiPalette::m_pkNext);
}

void NiPalette::RemoveFromList()
{
    CritSectionLock kLock(GetListLock());
    NiListRemove(ms_pkHead, this, &NiPalette::m_pkPrev, &NiPalette::m_pkNext);
}

NiObject* NiPalette::CreateClone(NiCloneContext& kContext)
{
    NiPalette* pkCopy = new NiPalette(*this);
    kContext.m_CloneMap.SetAt(this, pkCopy);
    return pkCopy;
}

void NiPalette::LoadFromStream(NiSceneStream& kStream)
{
    NiObject::LoadFromStream(kStream);
    uint8_t ucAlpha = 0;
    kStream.ReadU8(ucAlpha);
    m_bHasAlpha = ucAlpha != 0;
    uint32_t uiEntries = 0;
    // A count that cannot be read is treated as 0, which leaves an empty palette and skips the
    // entry data.
    if (!kStream.ReadCount(uiEntries, sizeof(Entry)))
        uiEntries = 0;
    SetEntryCount(uiEntries);
    if (uiEntries)
        kStream.ReadBytes(m_pkEntries, sizeof(Entry) * (size_t)uiEntries);
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
        pkRenderer->UpdatePaletteData(this);
}

bool NiPalette::RegisterForSave(NiSceneStream& kStream)
{
    return NiObject::RegisterForSave(kStream);
}

void NiPalette::SaveToStream(NiSceneStream& kStream)
{
    NiObject::SaveToStream(kStream);
    kStream.WriteU8(m_bHasAlpha ? 1 : 0);
    kStream.WriteU32(m_uiEntries);
    if (m_uiEntries)
        kStream.WriteBytes(m_pkEntries, sizeof(Entry) * (size_t)m_uiEntries);
}

bool NiPalette::IsEqual(const NiObject* pkOther) const
{
    if (!NiObject::IsEqual(pkOther))
        return false;
    const NiPalette* pkPalette = static_cast<const NiPalette*>(pkOther);
    // Revision and renderer data are left out of the comparison. Two empty palettes match without
    // memcmp, as their tables are null.
    return m_bHasAlpha == pkPalette->m_bHasAlpha && m_uiEntries == pkPalette->m_uiEntries &&
           (!m_uiEntries || std::memcmp(m_pkEntries, pkPalette->m_pkEntries, sizeof(Entry) * (size_t)m_uiEntries) == 0);
}

void NiPalette::AppendDebugLines(DebugLineList& kLines) const
{
    NiObject::AppendDebugLines(kLines);
    kLines.Add(DebugTextClassHeader("NiPalette"));
}

NI_IMPLEMENT_CLASS(NiPalette, NiObject)
NI_REGISTER_LOADER_FN("NiPalette", NiPalette::CreateForStream)

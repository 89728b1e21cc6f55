/*
 * Holds an effect's parameters, techniques and passes as trees of nodes and serves lookups, reads
 * and writes on them. Numeric values share one byte buffer, while textures and strings sit in two
 * slot lists of equal length; each laid-out node knows its byte offset and first slot.
 * AddParameter and AddTechnique first measure a tree against the limits, then lay it out and
 * register its node addresses, which are the handles. A handle is looked up in those sorted sets
 * before it is dereferenced. Setters refuse annotations and, after writing, raise the revision of
 * the top-level parameter concerned.
 */
#include "platform/effect/GpuEffectModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "platform/gpu/GpuResource.h"

namespace
{
// Relies on the texture types being consecutive, 5 to 9; samplers start at 10 and are not
// included.
bool IsTextureType(uint32_t uiType)
{
    return uiType >= GpuEffectType::TEXTURE && uiType <= GpuEffectType::TEXTURECUBE;
}

// Arrays of matrices pass too, so callers that need a single matrix test uiElements themselves.
bool IsMatrix(const GpuEffectParam& k)
{
    return k.uiClass == GpuEffectClass::MATRIX_ROWS || k.uiClass == GpuEffectClass::MATRIX_COLUMNS;
}

// A single value of one row (scalar or vector), not an array.
bool IsRowValue(const GpuEffectParam& k)
{
    return k.IsNumeric() && k.uiElements == 0 &&
           (k.uiClass == GpuEffectClass::SCALAR || k.uiClass == GpuEffectClass::VECTOR);
}

// Goes by the component count rather than the class, so a vector or matrix of one component counts
// as a scalar as well.
bool IsScalarValue(const GpuEffectParam& k)
{
    return k.IsNumeric() && k.uiElements == 0 && k.Components() == 1 && k.uiClass != GpuEffectClass::STRUCT;
}

// Copies the declaration and its members, deeply. Offsets, slots and uiTop are left out because
// LayoutNode gives each copy its own; annotations and initial values are not carried over either.
std::unique_ptr<GpuEffectParam> CloneNode(const GpuEffectParam& k)
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = k.kName;
    p->kSemantic = k.kSemantic;
    p->uiClass = k.uiClass;
    p->uiType = k.uiType;
    p->uiRows = k.uiRows;
    p->uiColumns = k.uiColumns;
    p->uiElements = k.uiElements;
    p->uiFlags = k.uiFlags;
    p->bShared = k.bShared;
    p->bAnnotation = k.bAnnotation;
    for (const auto& pChild : k.kChildren)
        p->kChildren.push_back(CloneNode(*pChild));
    return p;
}

// Nodes and value bytes a node takes once laid out, saturating.
void Measure(const GpuEffectParam& k, uint64_t& uiNodes, uint64_t& uiBytes)
{
    constexpr uint64_t uiCap = uint64_t(1) << 40;
    uint64_t uiOneNodes = 1;
    uint64_t uiOneBytes = 0;
    for (const auto& pChild : k.kChildren)
        Measure(*pChild, uiOneNodes, uiOneBytes);
    for (const auto& pAnnotation : k.kAnnotations)
        Measure(*pAnnotation, uiOneNodes, uiOneBytes);
    // A structure has no bytes beyond those of its members, and objects live in slots instead of
    // the value buffer.
    if (k.uiClass != GpuEffectClass::STRUCT && k.uiClass != GpuEffectClass::OBJECT)
        uiOneBytes += 4u * uint64_t(k.uiRows) * k.uiColumns;
    // An array costs its element nodes plus one for itself: float4 a[8] comes to 9 nodes and 4 * 1
    // * 4 * 8 = 128 bytes. A structure with two members in an array of 8 takes 3 * 8 + 1 = 25
    // nodes.
    const uint64_t uiCount = std::max<uint64_t>(1, k.uiElements);
    uiNodes = std::min(uiCap, uiNodes + std::min(uiCap, uiOneNodes * uiCount + (k.uiElements > 0 ? 1 : 0)));
    uiBytes = std::min(uiCap, uiBytes + std::min(uiCap, uiOneBytes * uiCount));
}

// Overwrites both totals, whereas Measure adds to them. The technique and its passes count as one
// node each, and only their annotations need value bytes.
void MeasureTechnique(const GpuEffectTechnique& kTechnique, uint64_t& uiNodes, uint64_t& uiBytes)
{
    uiNodes = 1 + kTechnique.kPasses.size();
    uiBytes = 0;
    for (const auto& p : kTechnique.kAnnotations)
        Measure(*p, uiNodes, uiBytes);
    for (const auto& pPass : kTechnique.kPasses)
        for (const auto& p : pPass->kAnnotations)
            Measure(*p, uiNodes, uiBytes);
}

// Compares addresses without reading through p, so a stale or foreign pointer is merely not found.
// std::less is used because it orders unrelated pointers, which the plain < operator does not
// guarantee.
bool Has(const std::vector<const void*>& kSet, const void* p)
{
    return p && std::binary_search(kSet.begin(), kSet.end(), p, std::less<const void*>());
}
} // namespace

// Gives back the references that SetTexture and SetValue took for the slots.
GpuEffectModel::~GpuEffectModel()
{
    for (GpuBaseTexture* p : m_kTextures)
        if (p)
            p->Release();
}

// Inserts at the sorted position, since the binary search in Has fails on an unordered set. The
// comparison must be the same in both.
void GpuEffectModel::AddNode(const void* p, std::vector<const void*>& kSet)
{
    auto it = std::lower_bound(kSet.begin(), kSet.end(), p, std::less<const void*>());
    kSet.insert(it, p);
}

// Packs children one after another without padding: with float3 a and float b from offset 32 on, a
// lies at 32 and b at 44.
void GpuEffectModel::LayoutChildren(GpuEffectParam& kParam, uint32_t uiTop, uint32_t uiOffset, uint32_t uiObject)
{
    for (auto& pChild : kParam.kChildren)
    {
        pChild->uiOffset = uiOffset;
        pChild->uiObject = uiObject;
        // Reads the offset and slot set just above, and fills in the uiBytes that the next line
        // needs to place the following child.
        LayoutNode(*pChild, uiTop);
        // An object's uiBytes is the size of the pointers GetValue returns, not space in
        // m_kValues, so it moves the slot index and leaves the byte offset alone.
        uiOffset += pChild->IsObject() ? 0 : pChild->uiBytes;
        uiObject += pChild->IsObject() ? std::max(1u, pChild->uiElements) : 0;
    }
}

// Assigns bytes and object slots from the node's uiOffset / uiObject on and
// grows the buffers to hold them; arrays get one node per element.
void GpuEffectModel::LayoutNode(GpuEffectParam& kParam, uint32_t uiTop)
{
    kParam.uiTop = uiTop;
    // From here on the node's address is a valid handle. Nodes are held by unique_ptr, so growing
    // a child list does not move them.
    AddNode(&kParam, m_kParamNodes);
    if (kParam.uiElements > 0)
    {
        // Element nodes carry the struct members (if any) of the template.
        std::vector<std::unique_ptr<GpuEffectParam>> kMembers = std::move(kParam.kChildren);
        // The children of an array are its elements; the declared members live on as clones below
        // each element.
        kParam.kChildren.clear();
        for (uint32_t ui = 0; ui < kParam.uiElements; ++ui)
        {
            // The element count is deliberately absent from the copied fields: an element is laid
            // out as a single value, which ends the recursion for this array.
            auto pElement = std::make_unique<GpuEffectParam>();
            pElement->kName = kParam.kName;
            pElement->uiClass = kParam.uiClass;
            pElement->uiType = kParam.uiType;
            pElement->uiRows = kParam.uiRows;
            pElement->uiColumns = kParam.uiColumns;
            pElement->bAnnotation = kParam.bAnnotation;
            for (const auto& pMember : kMembers)
                pElement->kChildren.push_back(CloneNode(*pMember));
            kParam.kChildren.push_back(std::move(pElement));
        }
    }
    if (kParam.IsObject())
    {
        const uint32_t uiSlots = std::max(1u, kParam.uiElements);
        // Counts pointers, one per slot: a texture array of 3 reports 24 bytes where pointers have
        // 8.
        kParam.uiBytes = uint32_t(sizeof(void*)) * uiSlots;
        // The elements of an array find their slots already there, because the array made room for
        // all of them. Both lists grow together so that one slot index fits either.
        if (m_kTextures.size() < size_t(kParam.uiObject) + uiSlots)
        {
            m_kTextures.resize(size_t(kParam.uiObject) + uiSlots, nullptr);
            m_kStrings.resize(m_kTextures.size());
        }
        for (uint32_t ui = 0; ui < kParam.uiElements; ++ui)
        {
            // Element nodes share the array's slots, so setting t[1] and reading the whole array
            // see the same texture.
            kParam.kChildren[ui]->uiObject = kParam.uiObject + ui;
            LayoutNode(*kParam.kChildren[ui], uiTop);
        }
        // Surplus initial strings are dropped, and slots without one keep an empty string.
        for (size_t u = 0; u < kParam.kInitStrings.size() && u < uiSlots; ++u)
            m_kStrings[kParam.uiObject + u] = kParam.kInitStrings[u];
        kParam.kInitStrings.clear();
        return;
    }
    if (kParam.uiClass == GpuEffectClass::STRUCT || kParam.uiElements > 0)
    {
        // Has to come before the sum below, because the children learn their uiBytes during their
        // own layout.
        LayoutChildren(kParam, uiTop, kParam.uiOffset, kParam.uiObject);
        kParam.uiBytes = 0;
        for (const auto& pChild : kParam.kChildren)
            kParam.uiBytes += pChild->IsObject() ? 0 : pChild->uiBytes;
    }
    else
    {
        kParam.uiBytes = 4u * kParam.Components();
    }
    // New bytes are zero, so a value without an initialiser reads as 0. For a structure or array
    // the children have usually grown the buffer already.
    if (m_kValues.size() < size_t(kParam.uiOffset) + kParam.uiBytes)
        m_kValues.resize(size_t(kParam.uiOffset) + kParam.uiBytes, 0);
    // Too many initial words are cut off, and too few leave the remaining bytes as they are. Since
    // the children were laid out first, the words of an array or structure overwrite what its
    // children put there.
    const size_t uWords = std::min<size_t>(kParam.kInitWords.size(), kParam.uiBytes / 4u);
    if (uWords > 0)
        std::memcpy(m_kValues.data() + kParam.uiOffset, kParam.kInitWords.data(), uWords * 4u);
    kParam.kInitWords.clear();
}

// Annotations go behind all of the parameter's own storage.
void GpuEffectModel::LayoutAnnotations(GpuEffectParam& kParam)
{
    // Runs after LayoutNode has finished the whole parameter. Annotation bytes between two members
    // would break the contiguous range that GetValue and SetValue copy in one go.
    AddAnnotations(kParam.kAnnotations);
    for (auto& pChild : kParam.kChildren)
        LayoutAnnotations(*pChild);
}

void GpuEffectModel::AddAnnotations(std::vector<std::unique_ptr<GpuEffectParam>>& kAnnotations)
{
    for (auto& p : kAnnotations)
    {
        // Set before the layout, because element nodes copy the flag and the setters check it on
        // the node they are given.
        p->bAnnotation = true;
        // Each annotation starts at the current end of both buffers, which the previous one has
        // just moved.
        p->uiOffset = uint32_t(m_kValues.size());
        p->uiObject = uint32_t(m_kTextures.size());
        // NO_TOP stands in for a parameter index: annotations cannot be written through the
        // setters, so they have no revision to track.
        LayoutNode(*p, GpuEffectParam::NO_TOP);
    }
}

// Returns null when the parameter would exceed a limit; the model is then unchanged and the
// parameter is freed. Otherwise the pointer stays valid as long as the model holds the node.
GpuEffectParam* GpuEffectModel::AddParameter(std::unique_ptr<GpuEffectParam> pParam)
{
    uint64_t uiNodes = 0;
    uint64_t uiBytes = 0;
    Measure(*pParam, uiNodes, uiBytes);
    // Tested before LayoutNode, which would already allocate a node for each element of a huge
    // array.
    if (m_uiNodes + uiNodes > MAX_NODES || m_kValues.size() + uiBytes > MAX_VALUE_BYTES)
        return nullptr;
    m_uiNodes += uiNodes;
    // The index the parameter is about to get. It also selects its entry in m_kRevisions, so the
    // two lists must grow together, as they do below.
    const uint32_t uiTop = uint32_t(m_kParameters.size());
    pParam->uiOffset = uint32_t(m_kValues.size());
    pParam->uiObject = uint32_t(m_kTextures.size());
    LayoutNode(*pParam, uiTop);
    LayoutAnnotations(*pParam);
    m_kRevisions.push_back(0);
    m_kParameters.push_back(std::move(pParam));
    return m_kParameters.back().get();
}

// Makes the same test as AddTechnique without taking the technique over, so a caller can still
// report or keep one that does not fit.
bool GpuEffectModel::CanAdd(const GpuEffectTechnique& kTechnique) const
{
    uint64_t uiNodes = 0;
    uint64_t uiBytes = 0;
    MeasureTechnique(kTechnique, uiNodes, uiBytes);
    return m_uiNodes + uiNodes <= MAX_NODES && m_kValues.size() + uiBytes <= MAX_VALUE_BYTES;
}

GpuEffectTechnique* GpuEffectModel::AddTechnique(std::unique_ptr<GpuEffectTechnique> pTechnique)
{
    uint64_t uiNodes = 0;
    uint64_t uiBytes = 0;
    MeasureTechnique(*pTechnique, uiNodes, uiBytes);
    if (m_uiNodes + uiNodes > MAX_NODES || m_kValues.size() + uiBytes > MAX_VALUE_BYTES)
        return nullptr;
    // Nodes need a counter of their own, while the bytes in use can be read from the size of
    // m_kValues.
    m_uiNodes += uiNodes;
    AddNode(pTechnique.get(), m_kTechniqueNodes);
    AddAnnotations(pTechnique->kAnnotations);
    for (auto& pPass : pTechnique->kPasses)
    {
        // A pass handle goes into a set of its own, so a technique or parameter handle passed
        // where a pass is expected is not found.
        AddNode(pPass.get(), m_kPassNodes);
        AddAnnotations(pPass->kAnnotations);
    }
    m_kTechniques.push_back(std::move(pTechnique));
    return m_kTechniques.back().get();
}

uint32_t GpuEffectModel::AddSamplerBlock(GpuEffectSamplerBlock kBlock)
{
    m_kSamplerBlocks.push_back(std::move(kBlock));
    return uint32_t(m_kSamplerBlocks.size() - 1);
}

// The index returned is what a pass keeps in uiVertexShader or uiPixelShader, so existing entries
// must not be reordered or removed.
uint32_t GpuEffectModel::AddShader(GpuEffectShader kShader)
{
    m_kShaders.push_back(std::move(kShader));
    return uint32_t(m_kShaders.size() - 1);
}

// Hands out a borrowed pointer; the slot keeps the reference.
GpuBaseTexture* GpuEffectModel::TextureSlot(uint32_t uiObject) const
{
    return uiObject < m_kTextures.size() ? m_kTextures[uiObject] : nullptr;
}

// An unset slot gives an empty text rather than null. Growing m_kStrings can move short texts, so
// pointers should be taken once the parameters and techniques have been added.
const char* GpuEffectModel::StringSlot(uint32_t uiObject) const
{
    return uiObject < m_kStrings.size() ? m_kStrings[uiObject].c_str() : nullptr;
}

// Turns a handle into a node, or null for an unknown address or another kind of object. The cast
// only removes the const of the handle type, as the setters need a writable node.
GpuEffectParam* GpuEffectModel::Param(GpuEffectHandle h) const
{
    return Has(m_kParamNodes, h) ? const_cast<GpuEffectParam*>(static_cast<const GpuEffectParam*>(h)) : nullptr;
}

GpuEffectTechnique* GpuEffectModel::Technique(GpuEffectHandle h) const
{
    return Has(m_kTechniqueNodes, h) ? const_cast<GpuEffectTechnique*>(static_cast<const GpuEffectTechnique*>(h))
                                     : nullptr;
}

GpuEffectPass* GpuEffectModel::Pass(GpuEffectHandle h) const
{
    return Has(m_kPassNodes, h) ? const_cast<GpuEffectPass*>(static_cast<const GpuEffectPass*>(h)) : nullptr;
}

// Searches the top level alone, by exact case and without paths; the first of several equal names
// wins.
GpuEffectParam* GpuEffectModel::FindParameter(const std::string& kName) const
{
    for (const auto& p : m_kParameters)
        if (p->kName == kName)
            return p.get();
    return nullptr;
}

// Answers 0 for a parameter not written through the setters since it was added, and for
// annotations.
uint64_t GpuEffectModel::Revision(const GpuEffectParam& kTop) const
{
    return kTop.uiTop < m_kRevisions.size() ? m_kRevisions[kTop.uiTop] : 0;
}

// Draws from one counter for the whole model, so revisions can be compared between parameters:
// after writes to A, B and A again, A has the highest. Writing a member or element marks its
// entire top-level parameter, because they share uiTop.
void GpuEffectModel::Touch(const GpuEffectParam& kParam)
{
    ++m_uiRevision;
    if (kParam.uiTop < m_kRevisions.size())
        m_kRevisions[kParam.uiTop] = m_uiRevision;
}

// ---- descriptions and lookups

GpuResult GpuEffectModel::GetDesc(GpuEffectDesc* pDesc) const
{
    if (!pDesc)
        return GpuErr::INVALIDCALL;
    pDesc->Creator = "Quandor effect compiler";
    pDesc->Parameters = uint32_t(m_kParameters.size());
    pDesc->Techniques = uint32_t(m_kTechniques.size());
    pDesc->Functions = 0;
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetParameterDesc(GpuEffectHandle hParameter, GpuEffectParameterDesc* pDesc) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !pDesc)
        return GpuErr::INVALIDCALL;
    // The texts point into the node itself and are not copied.
    pDesc->Name = p->kName.c_str();
    pDesc->Semantic = p->kSemantic.empty() ? nullptr : p->kSemantic.c_str();
    pDesc->Class = p->uiClass;
    pDesc->Type = p->uiType;
    pDesc->Rows = p->uiRows;
    pDesc->Columns = p->uiColumns;
    pDesc->Elements = p->uiElements;
    pDesc->Annotations = uint32_t(p->kAnnotations.size());
    pDesc->StructMembers = 0;
    // The children of an array are elements, so its members are counted on the first one: a
    // structure of 3 members in an array of 4 reports 4 elements and 3 members.
    if (p->uiClass == GpuEffectClass::STRUCT)
        pDesc->StructMembers = uint32_t(p->uiElements > 0 ? p->kChildren[0]->kChildren.size() : p->kChildren.size());
    pDesc->Flags = p->uiFlags;
    pDesc->Bytes = p->uiBytes;
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetTechniqueDesc(GpuEffectHandle hTechnique, GpuEffectTechniqueDesc* pDesc) const
{
    const GpuEffectTechnique* p = Technique(hTechnique);
    if (!p || !pDesc)
        return GpuErr::INVALIDCALL;
    pDesc->Name = p->kName.c_str();
    pDesc->Passes = uint32_t(p->kPasses.size());
    pDesc->Annotations = uint32_t(p->kAnnotations.size());
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetPassDesc(GpuEffectHandle hPass, GpuEffectPassDesc* pDesc) const
{
    const GpuEffectPass* p = Pass(hPass);
    if (!p || !pDesc)
        return GpuErr::INVALIDCALL;
    pDesc->Name = p->kName.c_str();
    pDesc->Annotations = uint32_t(p->kAnnotations.size());
    // Null covers both a pass without this shader and a shader with no code yet. The pointer leads
    // into kCode and does not survive a change to that buffer.
    auto Code = [this](uint32_t uiShader) -> const void* {
        if (uiShader >= m_kShaders.size() || m_kShaders[uiShader].kCode.empty())
            return nullptr;
        return m_kShaders[uiShader].kCode.data();
    };
    pDesc->pVertexShaderFunction = Code(p->uiVertexShader);
    pDesc->pPixelShaderFunction = Code(p->uiPixelShader);
    return GpuErr::OK;
}

// The index picks a member of a structure but an element of an array, so members of a structure
// array take two calls.
GpuEffectHandle GpuEffectModel::GetParameter(GpuEffectHandle hParent, uint32_t uiIndex) const
{
    if (!hParent)
        return uiIndex < m_kParameters.size() ? m_kParameters[uiIndex].get() : nullptr;
    const GpuEffectParam* p = Param(hParent);
    if (!p || uiIndex >= p->kChildren.size())
        return nullptr;
    return p->kChildren[uiIndex].get();
}

GpuEffectHandle GpuEffectModel::GetParameterByName(GpuEffectHandle hParent, const char* pcName) const
{
    if (!pcName)
        return nullptr;
    const std::vector<std::unique_ptr<GpuEffectParam>>* pList = &m_kParameters;
    if (hParent)
    {
        const GpuEffectParam* p = Param(hParent);
        if (!p)
            return nullptr;
        pList = &p->kChildren;
    }
    // "name", "name.member" and "name[index]" paths.
    const char* pc = pcName;
    const GpuEffectParam* pFound = nullptr;
    // Takes one path part per round. In "lights[1].color" the name finds the array, the brackets
    // step to its second element, the dot makes that element's members the new list, and "color"
    // is found there. An empty name skips the loop and gives null.
    while (*pc)
    {
        size_t uLength = std::strcspn(pc, ".[");
        const std::string kPart(pc, uLength);
        pFound = nullptr;
        for (const auto& p : *pList)
            if (p->kName == kPart)
            {
                pFound = p.get();
                break;
            }
        if (!pFound)
            return nullptr;
        pc += uLength;
        while (*pc == '[')
        {
            char* pcEnd = nullptr;
            const unsigned long ul = std::strtoul(pc + 1, &pcEnd, 10);
            // Refuses brackets without digits or a closing bracket. A value that is not an array
            // has 0 elements, so even [0] fails on it; a negative number wraps to a huge one and
            // fails the range test too.
            if (pcEnd == pc + 1 || *pcEnd != ']' || ul >= pFound->uiElements)
                return nullptr;
            pFound = pFound->kChildren[ul].get();
            pc = pcEnd + 1;
        }
        if (*pc == '.')
        {
            ++pc;
            // Members belong to a single structure, so an array of structures must be indexed
            // before the dot.
            if (pFound->uiClass != GpuEffectClass::STRUCT || pFound->uiElements > 0)
                return nullptr;
            pList = &pFound->kChildren;
        }
        else if (*pc)
            return nullptr;
    }
    return pFound;
}

GpuEffectHandle GpuEffectModel::GetParameterBySemantic(GpuEffectHandle hParent, const char* pcSemantic) const
{
    if (!pcSemantic)
        return nullptr;
    const std::vector<std::unique_ptr<GpuEffectParam>>* pList = &m_kParameters;
    if (hParent)
    {
        const GpuEffectParam* p = Param(hParent);
        if (!p)
            return nullptr;
        pList = &p->kChildren;
    }
    // Ignores case, unlike the name lookups, and does not descend into members. Skipping
    // parameters without a semantic keeps an empty search text from matching them.
    for (const auto& p : *pList)
        if (!p->kSemantic.empty() && strcasecmp(p->kSemantic.c_str(), pcSemantic) == 0)
            return p.get();
    return nullptr;
}

// Accepts arrays alone, since uiElements is 0 otherwise; GetParameter would also answer with
// structure members.
GpuEffectHandle GpuEffectModel::GetParameterElement(GpuEffectHandle hParameter, uint32_t uiIndex) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || uiIndex >= p->uiElements)
        return nullptr;
    return p->kChildren[uiIndex].get();
}

GpuEffectHandle GpuEffectModel::GetTechnique(uint32_t uiIndex) const
{
    return uiIndex < m_kTechniques.size() ? m_kTechniques[uiIndex].get() : nullptr;
}

GpuEffectHandle GpuEffectModel::GetTechniqueByName(const char* pcName) const
{
    if (!pcName)
        return nullptr;
    for (const auto& p : m_kTechniques)
        if (p->kName == pcName)
            return p.get();
    return nullptr;
}

GpuEffectHandle GpuEffectModel::GetPass(GpuEffectHandle hTechnique, uint32_t uiIndex) const
{
    const GpuEffectTechnique* p = Technique(hTechnique);
    if (!p || uiIndex >= p->kPasses.size())
        return nullptr;
    return p->kPasses[uiIndex].get();
}

GpuEffectHandle GpuEffectModel::GetPassByName(GpuEffectHandle hTechnique, const char* pcName) const
{
    const GpuEffectTechnique* p = Technique(hTechnique);
    if (!p || !pcName)
        return nullptr;
    for (const auto& pPass : p->kPasses)
        if (pPass->kName == pcName)
            return pPass.get();
    return nullptr;
}

// Lets one handle argument stand for a parameter, technique or pass. Null means an unknown handle,
// while an object without annotations gives an empty list.
const std::vector<std::unique_ptr<GpuEffectParam>>* GpuEffectModel::AnnotationsOf(GpuEffectHandle hObject) const
{
    if (const GpuEffectParam* p = Param(hObject))
        return &p->kAnnotations;
    if (const GpuEffectTechnique* p = Technique(hObject))
        return &p->kAnnotations;
    if (const GpuEffectPass* p = Pass(hObject))
        return &p->kAnnotations;
    return nullptr;
}

GpuEffectHandle GpuEffectModel::GetAnnotation(GpuEffectHandle hObject, uint32_t uiIndex) const
{
    const auto* pList = AnnotationsOf(hObject);
    if (!pList || uiIndex >= pList->size())
        return nullptr;
    return (*pList)[uiIndex].get();
}

GpuEffectHandle GpuEffectModel::GetAnnotationByName(GpuEffectHandle hObject, const char* pcName) const
{
    const auto* pList = AnnotationsOf(hObject);
    if (!pList || !pcName)
        return nullptr;
    for (const auto& p : *pList)
        if (p->kName == pcName)
            return p.get();
    return nullptr;
}

// ---- values

float GpuEffectModel::ComponentFloat(const GpuEffectParam& kParam, uint32_t k) const
{
    // k counts 4-byte components from the start of the node, and one past its end reads as 0.
    if (k >= kParam.uiBytes / 4u)
        return 0.0f;
    const uint8_t* p = m_kValues.data() + kParam.uiOffset + 4u * k;
    if (kParam.uiType == GpuEffectType::FLOAT)
    {
        // Copied instead of read through a cast pointer, because the buffer holds plain bytes.
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    int32_t i;
    std::memcpy(&i, p, 4);
    return kParam.uiType == GpuEffectType::BOOL ? (i != 0 ? 1.0f : 0.0f) : float(i);
}

int32_t GpuEffectModel::ComponentInt(const GpuEffectParam& kParam, uint32_t k) const
{
    if (k >= kParam.uiBytes / 4u)
        return 0;
    const uint8_t* p = m_kValues.data() + kParam.uiOffset + 4u * k;
    if (kParam.uiType == GpuEffectType::FLOAT)
    {
        // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN fails both
        // comparisons below and ends up as INT32_MIN.
        float f;
        std::memcpy(&f, p, 4);
        // Out-of-range floats would be undefined as a cast.
        if (!(f > -2147483648.0f && f < 2147483648.0f))
            return f > 0.0f ? INT32_MAX : INT32_MIN;
        return int32_t(f);
    }
    int32_t i;
    std::memcpy(&i, p, 4);
    return kParam.uiType == GpuEffectType::BOOL ? (i != 0 ? 1 : 0) : i;
}

void GpuEffectModel::SetComponentFloat(const GpuEffectParam& kParam, uint32_t k, float f)
{
    // Writes past the end are ignored. The revision is left to the callers, which call Touch once
    // after their last component.
    if (k >= kParam.uiBytes / 4u)
        return;
    uint8_t* p = m_kValues.data() + kParam.uiOffset + 4u * k;
    if (kParam.uiType == GpuEffectType::FLOAT)
    {
        std::memcpy(p, &f, 4);
        return;
    }
    // The declared type decides the stored form: 0.25 becomes 1 in a BOOL but 0 in an INT.
    int32_t i = 0;
    if (kParam.uiType == GpuEffectType::BOOL)
        i = f != 0.0f ? 1 : 0;
    else if (f > -2147483648.0f && f < 2147483648.0f)
        i = int32_t(f);
    else
        i = f > 0.0f ? INT32_MAX : INT32_MIN;
    std::memcpy(p, &i, 4);
}

void GpuEffectModel::SetComponentInt(const GpuEffectParam& kParam, uint32_t k, int32_t i)
{
    if (k >= kParam.uiBytes / 4u)
        return;
    uint8_t* p = m_kValues.data() + kParam.uiOffset + 4u * k;
    if (kParam.uiType == GpuEffectType::FLOAT)
    {
        const float f = float(i);
        std::memcpy(p, &f, 4);
        return;
    }
    // Keeps a BOOL stored as 0 or 1, whatever non-zero number came in.
    if (kParam.uiType == GpuEffectType::BOOL)
        i = i != 0 ? 1 : 0;
    std::memcpy(p, &i, 4);
}

GpuResult GpuEffectModel::GetValue(GpuEffectHandle hParameter, void* pData, uint32_t uiBytes) const
{
    const GpuEffectParam* p = Param(hParameter);
    // The buffer may be larger than the Bytes of the description but not smaller; nothing is
    // written if it is.
    if (!p || !pData || uiBytes < p->uiBytes)
        return GpuErr::INVALIDCALL;
    if (p->IsObject())
    {
        const uint32_t uiSlots = std::max(1u, p->uiElements);
        // Writes one pointer per slot: the text for a string, the texture without an added
        // reference, and null for other object types such as samplers and shaders.
        for (uint32_t ui = 0; ui < uiSlots; ++ui)
        {
            const void* pv = nullptr;
            if (p->uiType == GpuEffectType::STRING)
                pv = StringSlot(p->uiObject + ui);
            else if (IsTextureType(p->uiType))
                pv = TextureSlot(p->uiObject + ui);
            std::memcpy(static_cast<uint8_t*>(pData) + ui * sizeof(void*), &pv, sizeof(void*));
        }
        return GpuErr::OK;
    }
    if (p->uiBytes > 0)
        std::memcpy(pData, m_kValues.data() + p->uiOffset, p->uiBytes);
    return GpuErr::OK;
}

// Tests the value as a float, so 0.25 is true although GetInt would cut it to 0.
GpuResult GpuEffectModel::GetBool(GpuEffectHandle hParameter, bool* pbValue) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !pbValue || !IsScalarValue(*p))
        return GpuErr::INVALIDCALL;
    *pbValue = ComponentFloat(*p, 0) != 0.0f;
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetInt(GpuEffectHandle hParameter, int32_t* piValue) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !piValue || !IsScalarValue(*p))
        return GpuErr::INVALIDCALL;
    *piValue = ComponentInt(*p, 0);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetFloat(GpuEffectHandle hParameter, float* pfValue) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !pfValue || !IsScalarValue(*p))
        return GpuErr::INVALIDCALL;
    *pfValue = ComponentFloat(*p, 0);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetVector(GpuEffectHandle hParameter, float* pafVector4) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !pafVector4 || !IsRowValue(*p))
        return GpuErr::INVALIDCALL;
    // Components the parameter lacks become 0: a float2 of (3, 4) comes out as (3, 4, 0, 0), and a
    // scalar fills x alone.
    for (uint32_t k = 0; k < 4; ++k)
        pafVector4[k] = k < p->uiColumns ? ComponentFloat(*p, k) : 0.0f;
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetMatrix(GpuEffectHandle hParameter, float* pafMatrix16) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !pafMatrix16 || !IsMatrix(*p) || p->uiElements > 0 || !p->IsNumeric())
        return GpuErr::INVALIDCALL;
    // Values are stored row by row with uiColumns components each, for either matrix class: in a 4
    // x 3 matrix, row 2, column 1 is component 2 * 3 + 1 = 7. Cells outside the declared size are
    // 0, including the diagonal.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            pafMatrix16[r * 4 + c] =
                r < p->uiRows && c < p->uiColumns ? ComponentFloat(*p, r * p->uiColumns + c) : 0.0f;
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetMatrixTranspose(GpuEffectHandle hParameter, float* pafMatrix16) const
{
    // Goes through a local copy, so a refused call leaves the caller's matrix untouched.
    float af[16];
    const GpuResult hr = GetMatrix(hParameter, af);
    if (hr != GpuErr::OK)
        return hr;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            pafMatrix16[c * 4 + r] = af[r * 4 + c];
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetString(GpuEffectHandle hParameter, const char** ppcString) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !ppcString || p->uiType != GpuEffectType::STRING || p->uiElements > 0)
        return GpuErr::INVALIDCALL;
    *ppcString = StringSlot(p->uiObject);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::GetTexture(GpuEffectHandle hParameter, GpuBaseTexture** ppTexture) const
{
    const GpuEffectParam* p = Param(hParameter);
    if (!p || !ppTexture || !IsTextureType(p->uiType) || p->uiElements > 0)
        return GpuErr::INVALIDCALL;
    *ppTexture = TextureSlot(p->uiObject);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetValue(GpuEffectHandle hParameter, const void* pData, uint32_t uiBytes)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || !pData || p->bAnnotation)
        return GpuErr::INVALIDCALL;
    if (p->IsObject())
    {
        // Strings, samplers and shaders cannot be set this way. Textures need a pointer for every
        // slot, whereas numeric data further down may be shorter than the parameter.
        if (!IsTextureType(p->uiType) || uiBytes < p->uiBytes)
            return GpuErr::INVALIDCALL;
        const uint32_t uiSlots = std::max(1u, p->uiElements);
        for (uint32_t ui = 0; ui < uiSlots; ++ui)
        {
            GpuBaseTexture* pTexture = nullptr;
            std::memcpy(&pTexture, static_cast<const uint8_t*>(pData) + ui * sizeof(void*), sizeof(void*));
            GpuBaseTexture*& pSlot = m_kTextures[p->uiObject + ui];
            // The new reference is added before the old one is released. If the same texture is
            // set again and the slot holds its last reference, the other order would destroy it.
            if (pTexture)
                pTexture->AddRef();
            if (pSlot)
                pSlot->Release();
            pSlot = pTexture;
        }
        Touch(*p);
        return GpuErr::OK;
    }
    // Short data changes the leading bytes and leaves the rest; excess data is ignored.
    const uint32_t uiCopy = std::min(uiBytes, p->uiBytes);
    if (uiCopy > 0)
        std::memcpy(m_kValues.data() + p->uiOffset, pData, uiCopy);
    // The raw copy may have brought in any non-zero word, so each complete word is read back and
    // stored again as 0 or 1.
    if (p->uiType == GpuEffectType::BOOL)
        for (uint32_t k = 0; k < uiCopy / 4u; ++k)
            SetComponentInt(*p, k, ComponentInt(*p, k));
    Touch(*p);
    return GpuErr::OK;
}

// Goes through SetInt for its checks and conversion, so true becomes 1.0 in a FLOAT parameter.
GpuResult GpuEffectModel::SetBool(GpuEffectHandle hParameter, bool bValue)
{
    return SetInt(hParameter, bValue ? 1 : 0);
}

GpuResult GpuEffectModel::SetInt(GpuEffectHandle hParameter, int32_t iValue)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || p->bAnnotation || !IsScalarValue(*p))
        return GpuErr::INVALIDCALL;
    SetComponentInt(*p, 0, iValue);
    Touch(*p);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetFloat(GpuEffectHandle hParameter, float fValue)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || p->bAnnotation || !IsScalarValue(*p))
        return GpuErr::INVALIDCALL;
    SetComponentFloat(*p, 0, fValue);
    Touch(*p);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetVector(GpuEffectHandle hParameter, const float* pafVector4)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || !pafVector4 || p->bAnnotation || !IsRowValue(*p))
        return GpuErr::INVALIDCALL;
    // Surplus input is dropped: a float3 ignores the fourth value and a scalar takes the first.
    for (uint32_t k = 0; k < p->uiColumns && k < 4; ++k)
        SetComponentFloat(*p, k, pafVector4[k]);
    Touch(*p);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetVectorArray(GpuEffectHandle hParameter, const float* pafVectors4, uint32_t uiCount)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || !pafVectors4 || p->bAnnotation || !p->IsNumeric() || p->uiRows != 1 ||
        (p->uiClass != GpuEffectClass::VECTOR && p->uiClass != GpuEffectClass::SCALAR))
        return GpuErr::INVALIDCALL;
    // A single vector passes as an array of exactly one.
    if (p->uiElements == 0)
    {
        if (uiCount != 1)
            return GpuErr::INVALIDCALL;
        return SetVector(hParameter, pafVectors4);
    }
    // Fewer vectors than elements are allowed and leave the remaining elements as they were.
    if (uiCount > p->uiElements)
        return GpuErr::INVALIDCALL;
    for (uint32_t ui = 0; ui < uiCount; ++ui)
    {
        const GpuEffectParam& kElement = *p->kChildren[ui];
        // The input always advances by 4 floats per vector while storage is packed. For float3
        // a[2], element 1 takes floats 4 to 6 and lands 12 bytes behind the start of the array.
        for (uint32_t k = 0; k < kElement.uiColumns && k < 4; ++k)
            SetComponentFloat(kElement, k, pafVectors4[4 * ui + k]);
    }
    Touch(*p);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetMatrixRows(GpuEffectHandle hParameter, const float* pafMatrices16, uint32_t uiCount,
                                        bool bTranspose)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || !pafMatrices16 || p->bAnnotation || !IsMatrix(*p) || !p->IsNumeric())
        return GpuErr::INVALIDCALL;
    // max lets a single matrix, with 0 elements, accept a count of 1. An empty update is refused,
    // unlike in SetVectorArray.
    if (uiCount > std::max(1u, p->uiElements) || uiCount == 0)
        return GpuErr::INVALIDCALL;
    for (uint32_t ui = 0; ui < uiCount; ++ui)
    {
        const GpuEffectParam& kTarget = p->uiElements > 0 ? *p->kChildren[ui] : *p;
        const float* pf = pafMatrices16 + 16 * ui;
        // Cells beyond the declared size are dropped. With bTranspose, row 3, column 1 of a 4 x 3
        // matrix is component 3 * 3 + 1 = 10 and comes from float 1 * 4 + 3 = 7 of the input.
        for (uint32_t r = 0; r < kTarget.uiRows && r < 4; ++r)
            for (uint32_t c = 0; c < kTarget.uiColumns && c < 4; ++c)
                SetComponentFloat(kTarget, r * kTarget.uiColumns + c, bTranspose ? pf[c * 4 + r] : pf[r * 4 + c]);
    }
    Touch(*p);
    return GpuErr::OK;
}

GpuResult GpuEffectModel::SetMatrix(GpuEffectHandle hParameter, const float* pafMatrix16)
{
    const GpuEffectParam* p = Param(hParameter);
    // SetMatrixRows with a count of 1 would accept an array and write its first element, so arrays
    // are turned away here. An unknown handle passes this test and is refused there.
    if (p && p->uiElements > 0)
        return GpuErr::INVALIDCALL;
    return SetMatrixRows(hParameter, pafMatrix16, 1, false);
}

GpuResult GpuEffectModel::SetMatrixTranspose(GpuEffectHandle hParameter, const float* pafMatrix16)
{
    const GpuEffectParam* p = Param(hParameter);
    if (p && p->uiElements > 0)
        return GpuErr::INVALIDCALL;
    return SetMatrixRows(hParameter, pafMatrix16, 1, true);
}

GpuResult GpuEffectModel::SetMatrixTransposeArray(GpuEffectHandle hParameter, const float* pafMatrices16,
                                                  uint32_t uiCount)
{
    // No array test here, so a single matrix works as well with a count of 1.
    return SetMatrixRows(hParameter, pafMatrices16, uiCount, true);
}

GpuResult GpuEffectModel::SetTexture(GpuEffectHandle hParameter, GpuBaseTexture* pTexture)
{
    GpuEffectParam* p = Param(hParameter);
    if (!p || p->bAnnotation || !IsTextureType(p->uiType) || p->uiElements > 0)
        return GpuErr::INVALIDCALL;
    // A reference to the slot itself, so the assignment below replaces the stored pointer.
    GpuBaseTexture*& pSlot = m_kTextures[p->uiObject];
    if (pTexture)
        pTexture->AddRef();
    if (pSlot)
        pSlot->Release();
    pSlot = pTexture;
    // Counts as a change even if the same texture was set again.
    Touch(*p);
    return GpuErr::OK;
}

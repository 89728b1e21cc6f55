/*
 * Turns an effect parameter into an engine parameter in two steps. ParseParameter reads type,
 * semantic, default value and annotations into a plain NiD3DXParameterDesc and picks its kind.
 * BuildParameter then copies what the engine keeps, registers a global constant or creates an
 * attribute, and fills the sizes. The kind must be set before the annotations are read, because it
 * decides which of them count and where their values go. The strings in the description are
 * uncopied pointers from the effect, so the build has to follow while the effect is held.
 */
#include "engine/renderer/NiD3DXEffectParameter.h"

#include <cstring>

#include "engine/renderer/NiD3DShaderConstantMap.h"
#include "engine/renderer/NiD3DShaderRegistry.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/ShaderAttributeInfo.h"
#include "platform/effect/GpuEffect.h"

namespace
{

enum : uint32_t
{
    // The longest semantic the inverse / transpose forms are tried on.
    MAX_SEMANTIC = 256,
};

// ASCII letters alone are lowered, whatever the locale.
char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Null on either side is no match, so an annotation whose string could not be read equals nothing.
// The loop stops at the first difference or at the end of pcA; the last comparison is then true
// only if both texts ended together.
bool SameText(const char* pcA, const char* pcB)
{
    if (!pcA || !pcB)
        return false;
    for (; *pcA && LowerChar(*pcA) == LowerChar(*pcB); ++pcA, ++pcB)
    {
    }
    return LowerChar(*pcA) == LowerChar(*pcB);
}

// Removes pcSuffix from the end of the text of length ruLength when it is
// there.
bool CutSuffix(const char* pcText, size_t& ruLength, const char* pcSuffix)
{
    // Bytes are compared exactly, so the text must be lower-cased already. Just the length
    // shrinks: "worldit" with "it" goes from 7 to 5 and the characters stay in place.
    const size_t uSuffix = strlen(pcSuffix);
    if (ruLength < uSuffix || memcmp(pcText + ruLength - uSuffix, pcSuffix, uSuffix) != 0)
        return false;
    ruLength -= uSuffix;
    return true;
}


// Empty text counts as none, so null is the one case to test for afterwards.
char* CopyText(const char* pcText) { return (pcText && pcText[0]) ? NiStrDup(pcText) : nullptr; }

// ---------------------------------------------------------------------------
// Annotations.
const char* AnnotationString(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation)
{
    const char* pcText = nullptr;
    return pkEffect->GetString(hAnnotation, &pcText) == GpuErr::OK ? pcText : nullptr;
}

// Reads the annotation with the getter; the target stays as it was when the
// value does not convert.
template <class T>
bool AnnotationValue(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, T& rValue,
                     GpuResult (GpuEffectBase::*pfnGet)(GpuEffectHandle, T*))
{
    // Read into a local, so that whatever a failing getter writes stays out of the description and
    // its default survives.
    T value{};
    if ((pkEffect->*pfnGet)(hAnnotation, &value) != GpuErr::OK)
        return false;
    rValue = value;
    return true;
}

bool AnnotationBool(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, bool& rbValue)
{
    return AnnotationValue(pkEffect, hAnnotation, rbValue, &GpuEffectBase::GetBool);
}

bool AnnotationInt(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, int32_t& riValue)
{
    return AnnotationValue(pkEffect, hAnnotation, riValue, &GpuEffectBase::GetInt);
}

bool AnnotationFloat(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, float& rfValue)
{
    return AnnotationValue(pkEffect, hAnnotation, rfValue, &GpuEffectBase::GetFloat);
}

bool AnnotationVector(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, float* pfValue)
{
    // The target needs room for four floats whatever the vector's column count; it is written
    // after a successful read alone.
    float af[4] = {};
    if (pkEffect->GetVector(hAnnotation, af) != GpuErr::OK)
        return false;
    memcpy(pfValue, af, sizeof(af));
    return true;
}

// Annotations every kind knows; true when the name was one of them.
bool ReadCommonAnnotation(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, const char* pcName,
                          NiD3DXParameterDesc& kDesc)
{
    if (SameText(pcName, "desc") || SameText(pcName, "description") || SameText(pcName, "uihelp"))
    {
        kDesc.m_pcDescription = AnnotationString(pkEffect, hAnnotation);
        return true;
    }
    if (SameText(pcName, "hidden"))
    {
        // True is returned even if the value did not convert: the name is used up, and
        // ReadAnnotations must not try it as an annotation of the kind.
        AnnotationBool(pkEffect, hAnnotation, kDesc.m_bHidden);
        return true;
    }
    if (SameText(pcName, "uiwidget"))
    {
        const char* pcWidget = AnnotationString(pkEffect, hAnnotation);
        // The widget can switch a flag on but not off. Since annotations are read in order, a
        // "hidden" of false that comes later shows the parameter again.
        if (SameText(pcWidget, "none"))
            kDesc.m_bHidden = true;
        else if (kDesc.m_uiKind == NiD3DXParameterDesc::KIND_VECTOR &&
                 (SameText(pcWidget, "color") || SameText(pcWidget, "colorswatch")))
            kDesc.m_bColor = true;
        return true;
    }
    return false;
}

void ReadRangeAnnotation(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, bool bMax, NiD3DXParameterDesc& kDesc)
{
    // The kind picks both the getter and the member. Kinds without limits, such as booleans and
    // matrices, ignore the annotation.
    switch (kDesc.m_uiKind)
    {
    case NiD3DXParameterDesc::KIND_VECTOR:
        AnnotationVector(pkEffect, hAnnotation, bMax ? kDesc.m_afMax : kDesc.m_afMin);
        break;
    case NiD3DXParameterDesc::KIND_FLOAT:
        AnnotationFloat(pkEffect, hAnnotation, bMax ? kDesc.m_fMax : kDesc.m_fMin);
        break;
    case NiD3DXParameterDesc::KIND_INTEGER:
        AnnotationInt(pkEffect, hAnnotation, bMax ? kDesc.m_iMax : kDesc.m_iMin);
        break;
    default:
        break;
    }
}

void ReadTextureAnnotation(GpuEffectBase* pkEffect, GpuEffectHandle hAnnotation, const char* pcName,
                           NiD3DXParameterDesc& kDesc)
{
    // Map name, file and function are rival sources for the texture. They are recorded here as
    // found and ranked later by BuildParameter.
    if (SameText(pcName, "name"))
        kDesc.m_pcFileName = AnnotationString(pkEffect, hAnnotation);
    else if (SameText(pcName, "function"))
        kDesc.m_pcFunction = AnnotationString(pkEffect, hAnnotation);
    else if (SameText(pcName, "target"))
        kDesc.m_pcTarget = AnnotationString(pkEffect, hAnnotation);
    else if (SameText(pcName, "width"))
        AnnotationInt(pkEffect, hAnnotation, kDesc.m_iWidth);
    else if (SameText(pcName, "height"))
        AnnotationInt(pkEffect, hAnnotation, kDesc.m_iHeight);
    else if (SameText(pcName, "depth"))
        AnnotationInt(pkEffect, hAnnotation, kDesc.m_iDepth);
    else if (SameText(pcName, "type"))
    {
        const char* pcType = AnnotationString(pkEffect, hAnnotation);
        // A text other than these two, "2D" for one, gives TEXTURE_NONE.
        kDesc.m_uiTextureKind = SameText(pcType, "volume") ? NiD3DXParameterDesc::TEXTURE_VOLUME
                              : SameText(pcType, "cube")   ? NiD3DXParameterDesc::TEXTURE_CUBE
                                                           : NiD3DXParameterDesc::TEXTURE_NONE;
    }
    else if (SameText(pcName, "NTM"))
        kDesc.m_pcMapName = AnnotationString(pkEffect, hAnnotation);
    else if (SameText(pcName, "NTMIndex"))
        AnnotationInt(pkEffect, hAnnotation, kDesc.m_iMapIndex);
}

// Walks the parameter's annotations in order for the description's kind.
void ReadAnnotations(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, uint32_t uiCount,
                     NiD3DXParameterDesc& kDesc)
{
    const uint32_t uiKind = kDesc.m_uiKind;
    for (uint32_t i = 0; i < uiCount; i++)
    {
        GpuEffectHandle hAnnotation = pkEffect->GetAnnotation(hParameter, i);
        GpuEffectParameterDesc kAnnotation;
        // An annotation that cannot be described is skipped; the rest are still read.
        if (!hAnnotation || pkEffect->GetParameterDesc(hAnnotation, &kAnnotation) != GpuErr::OK ||
            !kAnnotation.Name)
            continue;
        const char* pcName = kAnnotation.Name;
        if (ReadCommonAnnotation(pkEffect, hAnnotation, pcName, kDesc))
            continue;
        if (uiKind == NiD3DXParameterDesc::KIND_VECTOR)
        {
            if (SameText(pcName, "color"))
                AnnotationBool(pkEffect, hAnnotation, kDesc.m_bColor);
            else if (SameText(pcName, "uitype"))
            {
                const char* pcType = AnnotationString(pkEffect, hAnnotation);
                if (SameText(pcType, "color") || SameText(pcType, "colorswatch"))
                    kDesc.m_bColor = true;
            }
        }
        // Tested ahead of the texture names, so min and max on a texture end in
        // ReadRangeAnnotation and do nothing.
        if (SameText(pcName, "min") || SameText(pcName, "uimin"))
            ReadRangeAnnotation(pkEffect, hAnnotation, false, kDesc);
        else if (SameText(pcName, "max") || SameText(pcName, "uimax"))
            ReadRangeAnnotation(pkEffect, hAnnotation, true, kDesc);
        else if (uiKind == NiD3DXParameterDesc::KIND_TEXTURE)
            ReadTextureAnnotation(pkEffect, hAnnotation, pcName, kDesc);
        else if (uiKind == NiD3DXParameterDesc::KIND_PREDEFINED && SameText(pcName, "NTMIndex"))
            AnnotationInt(pkEffect, hAnnotation, kDesc.m_iMapIndex);
    }
}

bool IsTextureType(uint32_t uiType)
{
    return uiType == GpuEffectType::TEXTURE || uiType == GpuEffectType::TEXTURE2D ||
           uiType == GpuEffectType::TEXTURE3D || uiType == GpuEffectType::TEXTURECUBE;
}

bool ParseTexture(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, const GpuEffectParameterDesc& kInfo,
                  uint32_t& ruiShaderMapCounter, NiD3DXParameterDesc& kDesc)
{
    kDesc.m_uiKind = NiD3DXParameterDesc::KIND_TEXTURE;
    kDesc.m_kName = CQSID(kInfo.Name);
    ReadAnnotations(pkEffect, hParameter, kInfo.Annotations, kDesc);
    GpuBaseTexture* pkTexture = nullptr;
    if (pkEffect->GetTexture(hParameter, &pkTexture) == GpuErr::OK)
        kDesc.m_pkTexture = pkTexture;
    // Through the file-exists hook, so that files inside paks count.
    if (kDesc.m_pcFileName && !FileExistsHook(kDesc.m_pcFileName, 0))
        kDesc.m_pcFileName = nullptr;
    // A texture with no source left, including one whose file was just dropped as not found,
    // becomes a shader map.
    if (!kDesc.m_pcFileName && !kDesc.m_pcFunction && !kDesc.m_pcMapName)
        kDesc.m_pcMapName = "shader";
    // A negative index counts as not given. The first two such textures get 0 and 1. An explicit
    // NTMIndex neither uses nor advances the counter, and the map name has to be spelled exactly
    // "shader".
    if (kDesc.m_pcMapName && strcmp(kDesc.m_pcMapName, "shader") == 0 && kDesc.m_iMapIndex < 0)
        kDesc.m_iMapIndex = int32_t(ruiShaderMapCounter++);
    return true;
}

// Scalars of the three base types.
bool ParseScalar(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, uint32_t uiType, NiD3DXParameterDesc& kDesc)
{
    // A default that cannot be read becomes zero or false and the parameter is still taken; a type
    // outside the three is refused.
    switch (uiType)
    {
    case GpuEffectType::FLOAT:
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_FLOAT;
        if (pkEffect->GetFloat(hParameter, &kDesc.m_fValue) != GpuErr::OK)
            kDesc.m_fValue = 0.0f;
        return true;
    case GpuEffectType::BOOL:
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_BOOLEAN;
        if (pkEffect->GetBool(hParameter, &kDesc.m_bValue) != GpuErr::OK)
            kDesc.m_bValue = false;
        return true;
    case GpuEffectType::INT:
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_INTEGER;
        if (pkEffect->GetInt(hParameter, &kDesc.m_iValue) != GpuErr::OK)
            kDesc.m_iValue = 0;
        return true;
    default:
        return false;
    }
}

bool ParseByClass(GpuEffectBase* pkEffect, GpuEffectHandle hParameter, const GpuEffectParameterDesc& kInfo,
                  NiD3DXParameterDesc& kDesc)
{
    uint32_t uiClass = kInfo.Class;
    // A one-column vector such as float1 is handled as a scalar, which also lets bool and int past
    // the float test below.
    if (uiClass == GpuEffectClass::VECTOR && kInfo.Columns == 1)
        uiClass = GpuEffectClass::SCALAR;
    if ((uiClass == GpuEffectClass::MATRIX_ROWS || uiClass == GpuEffectClass::MATRIX_COLUMNS) && kInfo.Elements == 1)
        uiClass = GpuEffectClass::SCALAR;

    if (uiClass == GpuEffectClass::VECTOR)
    {
        // Vectors of int or bool have no kind of their own and are refused.
        if (kInfo.Type != GpuEffectType::FLOAT)
            return false;
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_VECTOR;
        kDesc.m_uiColumns = kInfo.Columns;
        // Kept for BuildParameter, which makes an array out of two or more float4 elements.
        kDesc.m_uiElements = kInfo.Elements;
        // A plain vector (no elements) keeps its declared value too.
        if (kInfo.Elements > 1 || pkEffect->GetVector(hParameter, kDesc.m_afValue) != GpuErr::OK)
            memset(kDesc.m_afValue, 0, sizeof(kDesc.m_afValue));
    }
    else if (uiClass == GpuEffectClass::MATRIX_ROWS || uiClass == GpuEffectClass::MATRIX_COLUMNS)
    {
        if (kInfo.Type != GpuEffectType::FLOAT)
            return false;
        kDesc.m_uiKind = NiD3DXParameterDesc::KIND_MATRIX;
        kDesc.m_uiRows = kInfo.Rows;
        kDesc.m_uiColumns = kInfo.Columns;
        // A row matrix is read through the transposing getter and a column matrix through the
        // plain one; swapping the two would transpose the stored defaults.
        const GpuResult eResult = uiClass == GpuEffectClass::MATRIX_COLUMNS
                                    ? pkEffect->GetMatrix(hParameter, kDesc.m_afValue)
                                    : pkEffect->GetMatrixTranspose(hParameter, kDesc.m_afValue);
        if (eResult != GpuErr::OK)
        {
            // Falls back to the identity: i * 5 hits 0, 5, 10 and 15, the diagonal of a 4 x 4
            // matrix.
            memset(kDesc.m_afValue, 0, sizeof(kDesc.m_afValue));
            for (int i = 0; i < 4; i++)
                kDesc.m_afValue[i * 5] = 1.0f;
        }
    }
    else if (uiClass != GpuEffectClass::SCALAR || !ParseScalar(pkEffect, hParameter, kInfo.Type, kDesc))
    {
        return false;
    }
    // Has to come after the branches above, which set the kind that ReadAnnotations dispatches on.
    ReadAnnotations(pkEffect, hParameter, kInfo.Annotations, kDesc);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
NiD3DXEffectParameter::~NiD3DXEffectParameter()
{
    ReleaseTexture();
    // Gives back just what BuildParameter took: without a successful AddGlobalConstantRef the flag
    // is false and the registry is left alone.
    if (m_bHoldsGlobal)
        NiD3DShaderRegistry::ReleaseGlobalConstantRef(m_kName);
    NiContainerFree(m_pcTexture);
    NiContainerFree(m_pcTarget);
}

// Relies on the bone ids forming an unbroken run in the constant map's enum; an id added between
// the two ends would be treated as a bone matrix.
bool NiD3DXEffectParameter::IsBoneMatrixID(uint32_t uiID)
{
    return uiID >= NiD3DShaderConstantMap::PREDEFINED_BONE_MATRIX3 &&
           uiID <= NiD3DShaderConstantMap::PREDEFINED_SKIN_BONE_MATRIX4;
}

GpuEffectHandle NiD3DXEffectParameter::ResolveHandle(GpuEffectBase* pkEffect)
{
    // Looked up by name, so the parameter can move from one effect object to another made from the
    // same source. A null effect clears the handle.
    m_hParameter = pkEffect ? pkEffect->GetParameterByName(nullptr, m_kName.GetTextPointer()) : nullptr;
    return m_hParameter;
}

// Matches a semantic to the engine's constant table, first literally, then with its inverse and
// transpose marks taken off and the name rebuilt as "Inv" + stem + "Transpose". If the table lacks
// "WorldIT", it is lowered to "worldit", loses "it" and is looked up as "InvworldTranspose". A
// column-major matrix flips the transpose, so there the same semantic asks for "Invworld", and
// "world" for "worldTranspose". kDesc is written on success alone.
bool NiD3DXEffectParameter::ParsePredefined(const char* pcSemantic, bool bColumnMajor, uint32_t uiElements,
                                            NiD3DXParameterDesc& kDesc)
{
    if (!pcSemantic || !pcSemantic[0])
        return false;
    uint32_t uiID = 0;
    uint32_t uiIndex = 0;
    char acName[MAX_SEMANTIC];
    const size_t uSemantic = strlen(pcSemantic);
    // A name of the table is taken as it is, whatever the matrix's class.
    if (NiD3DShaderConstantMap::FindPredefinedConstant(pcSemantic, uiID, uiIndex))
    {
    }
    else
    {
        // Keeps 16 bytes spare for the rebuilt name: at most 239 characters plus "Inv",
        // "Transpose" and the terminator make 252, under the 256 of the buffers.
        if (uSemantic >= sizeof(acName) - 16)
            return false;
        // The <= copies the terminator too.
        for (size_t i = 0; i <= uSemantic; i++)
            acName[i] = LowerChar(pcSemantic[i]);
        size_t uLength = uSemantic;
        bool bInverse = false;
        bool bTranspose = false;
        // The transpose mark stands outermost, so it is cut before the inverse one:
        // "worldinversetranspose" goes to "worldinverse" and then to "world".
        if (CutSuffix(acName, uLength, "it"))
            bInverse = bTranspose = true;
        else if (CutSuffix(acName, uLength, "transpose") || CutSuffix(acName, uLength, "trans"))
            bTranspose = true;
        size_t uStart = 0;
        if (!bInverse)
        {
            // The length test counts what is left after the cut, so uLength - uStart below cannot
            // wrap when the stem is shorter than the prefix.
            if (uLength >= 3 && memcmp(acName, "inv", 3) == 0)
                uStart = 3, bInverse = true;
            else if (CutSuffix(acName, uLength, "inverse") || CutSuffix(acName, uLength, "i"))
                bInverse = true;
        }
        if (bColumnMajor)
            bTranspose = !bTranspose;
        char acRebuilt[MAX_SEMANTIC];
        size_t uOut = 0;
        if (bInverse)
            memcpy(acRebuilt, "Inv", 3), uOut = 3;
        memcpy(acRebuilt + uOut, acName + uStart, uLength - uStart);
        uOut += uLength - uStart;
        if (bTranspose)
            memcpy(acRebuilt + uOut, "Transpose", 9), uOut += 9;
        acRebuilt[uOut] = 0;
        if (!NiD3DShaderConstantMap::FindPredefinedConstant(acRebuilt, uiID, uiIndex))
            return false;
    }
    kDesc.m_uiKind = NiD3DXParameterDesc::KIND_PREDEFINED;
    kDesc.m_pcSemantic = pcSemantic;
    kDesc.m_uiPredefined = uiID;
    // The element count is kept for bone matrix arrays; other constants are fixed at 1.
    kDesc.m_uiElements = NiD3DXEffectParameter::IsBoneMatrixID(uiID) ? uiElements : 1;
    return true;
}

bool NiD3DXEffectParameter::ParseParameter(GpuEffectBase* pkEffect, GpuEffectHandle hParameter,
                                           uint32_t& ruiShaderMapCounter, NiD3DXParameterDesc& kDesc)
{
    // Reset first, so that a reused description carries no values over from another parameter.
    kDesc = NiD3DXParameterDesc();
    GpuEffectParameterDesc kInfo;
    if (!pkEffect || !hParameter || pkEffect->GetParameterDesc(hParameter, &kInfo) != GpuErr::OK || !kInfo.Name)
        return false;
    // Textures leave here, before the semantic is looked at.
    if (IsTextureType(kInfo.Type))
        return ParseTexture(pkEffect, hParameter, kInfo, ruiShaderMapCounter, kDesc);
    if (kInfo.Type != GpuEffectType::BOOL && kInfo.Type != GpuEffectType::INT && kInfo.Type != GpuEffectType::FLOAT)
        return false;

    const char* pcSemantic = kInfo.Semantic;
    // Refused outright, so it becomes neither a constant nor an attribute.
    if (SameText(pcSemantic, "StandardsGlobal"))
        return false;
    // Exact spelling, unlike the test above: "global" in lower case would be tried as a predefined
    // name and then read by its class.
    const bool bGlobal = pcSemantic && strcmp(pcSemantic, "GLOBAL") == 0;
    const bool bAttribute = pcSemantic && strcmp(pcSemantic, "ATTRIBUTE") == 0;
    if (pcSemantic && pcSemantic[0] && !bGlobal && !bAttribute &&
        ParsePredefined(pcSemantic, kInfo.Class == GpuEffectClass::MATRIX_COLUMNS, kInfo.Elements, kDesc))
    {
        ReadAnnotations(pkEffect, hParameter, kInfo.Annotations, kDesc);
        kDesc.m_kName = CQSID(kInfo.Name);
        return true;
    }
    // A semantic the table does not know is no error: the parameter is read by its class instead
    // and can become an attribute.
    kDesc = NiD3DXParameterDesc();
    if (!ParseByClass(pkEffect, hParameter, kInfo, kDesc))
        return false;
    kDesc.m_bGlobal = bGlobal;
    if (kDesc.m_kName.IsNull())
        kDesc.m_kName = CQSID(kInfo.Name);
    return true;
}

// ---------------------------------------------------------------------------
namespace
{
bool HasAttribute(const PtrList<ShaderAttributeInfo>& kAttributes, const CQSID& kName)
{
    for (auto* pkNode = kAttributes.GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
    {
        if (pkNode->m_pElement->GetName() == kName)
            return true;
    }
    return false;
}

// The six names of the table give a fixed code and drop the index; decals and shader maps carry
// it, masked, inside the code. "glow" with index 3 is plain MAP_GLOW, while "decal" with 3 gets
// the index or-ed into MAP_DECAL. A name that is not known counts as a shader map, and a negative
// index as 0.
uint32_t MapCodeOfName(const char* pcMapName, int32_t iIndex, bool& rbShaderMap)
{
    static const struct
    {
        const char* m_pcName;
        uint32_t m_uiCode;
    } s_akMaps[] = {
        {"base", NiD3DXEffectParameter::MAP_BASE},   {"dark", NiD3DXEffectParameter::MAP_DARK},
        {"detail", NiD3DXEffectParameter::MAP_DETAIL}, {"gloss", NiD3DXEffectParameter::MAP_GLOSS},
        {"glow", NiD3DXEffectParameter::MAP_GLOW},   {"bump", NiD3DXEffectParameter::MAP_BUMP},
    };
    const uint32_t uiIndex = iIndex > 0 ? uint32_t(iIndex) & NiD3DXEffectParameter::MAP_INDEX_MASK : 0;
    rbShaderMap = false;
    for (const auto& kMap : s_akMaps)
    {
        if (SameText(pcMapName, kMap.m_pcName))
            return kMap.m_uiCode;
    }
    if (SameText(pcMapName, "decal"))
        return NiD3DXEffectParameter::MAP_DECAL | uiIndex;
    rbShaderMap = true;
    return NiD3DXEffectParameter::MAP_SHADER | uiIndex;
}

// True when every component has max >= min and one has max > min.
bool VectorRanged(const NiD3DXParameterDesc& kDesc, uint32_t uiColumns)
{
    // Limits of 0 to 1, 0 to 1 and 0 to 0 count as a range, as one component is wider. Limits that
    // are equal throughout do not, nor does a set where one maximum lies below its minimum.
    bool bWider = false;
    for (uint32_t i = 0; i < uiColumns && i < 4; i++)
    {
        if (kDesc.m_afMax[i] < kDesc.m_afMin[i])
            return false;
        bWider |= kDesc.m_afMax[i] > kDesc.m_afMin[i];
    }
    return bWider;
}
} // namespace

// Copies the description into the parameter and settles where its value goes: a global to the
// shader registry, another value to a new attribute in kAttributes. Predefined constants get
// neither, just their id and sizes. On false the caller deletes the parameter, and the destructor
// then returns a global reference already taken.
bool NiD3DXEffectParameter::BuildParameter(const NiD3DXParameterDesc& kDesc, PtrList<ShaderAttributeInfo>& kAttributes)
{
    // The result is kept so that the destructor knows whether there is a reference to release.
    auto AddGlobal = [this](uint32_t uiType, uint32_t uiSize, const void* pvData, const CQSID& kName) {
        m_bHoldsGlobal = NiD3DShaderRegistry::AddGlobalConstantRef(uiType, uiSize, pvData, kName);
    };
    m_uiKind = kDesc.m_uiKind;
    m_bGlobal = kDesc.m_bGlobal;
    m_kName = kDesc.m_kName;

    // A new attribute for a parameter that is not global and not listed yet.
    ShaderAttributeInfo* pkAttribute = nullptr;
    // Gives null for a second parameter of the same name: it is still built, but without an
    // attribute, and pkAttribute stays null for the end of the method.
    auto NewAttribute = [&]() -> ShaderAttributeInfo* {
        if (m_bGlobal || HasAttribute(kAttributes, m_kName))
            return nullptr;
        pkAttribute = new ShaderAttributeInfo();
        pkAttribute->SetName(m_kName);
        pkAttribute->SetDescription(kDesc.m_pcDescription);
        return pkAttribute;
    };

    switch (kDesc.m_uiKind)
    {
    case NiD3DXParameterDesc::KIND_MATRIX:
        // The declared shape is kept even where the value is passed on as a full 4 x 4, as for a 4
        // x 3 matrix.
        m_uiColumns = kDesc.m_uiColumns;
        m_uiRows = kDesc.m_uiRows;
        m_uiComponents = m_uiRows * m_uiColumns;
        if (m_uiRows == 3 && m_uiColumns == 3)
        {
            // The default is stored four floats to a row. Element 5 of the packed form is row 1,
            // column 2, read from 1 * 4 + 2 = 6. The global constant takes the unpacked rows
            // instead: 3 * 4 floats, 48 bytes.
            float af[9];
            for (int i = 0; i < 9; i++)
                af[i] = kDesc.m_afValue[(i / 3) * 4 + i % 3];
            if (m_bGlobal)
                AddGlobal(ShaderAttributeInfo::ATTR_MATRIX3, 48, kDesc.m_afValue, m_kName);
            else if (NewAttribute())
                pkAttribute->SetMatrix3(af);
        }
        else if (m_bGlobal)
            AddGlobal(ShaderAttributeInfo::ATTR_MATRIX4, 64, kDesc.m_afValue, m_kName);
        else if (NewAttribute())
            pkAttribute->SetMatrix4(kDesc.m_afValue);
        break;

    case NiD3DXParameterDesc::KIND_VECTOR:
    {
        m_uiComponents = kDesc.m_uiColumns;
        const bool bRanged = VectorRanged(kDesc, m_uiComponents);
        // Two or more float4 elements make an array, and this wins over the colour flag.
        if (kDesc.m_uiElements >= 2 && kDesc.m_uiColumns == 4)
        {
            m_uiElements = kDesc.m_uiElements;
            if (m_bGlobal)
            {
                // Twenty elements are 80 floats and 320 bytes. The trailing () zeroes the buffer,
                // which lives just for the call.
                const uint32_t uiFloats = m_uiElements * 4;
                float* pfZero = new float[uiFloats]();
                AddGlobal(ShaderAttributeInfo::ATTR_ARRAY, uiFloats * 4, pfZero,
                                                          m_kName);
                delete[] pfZero;
            }
            else if (NewAttribute())
                pkAttribute->SetArray(nullptr, m_uiElements, 4);
        }
        else if (kDesc.m_bColor)
        {
            if (m_bGlobal)
                AddGlobal(ShaderAttributeInfo::ATTR_COLOR, m_uiComponents * 4,
                                                          kDesc.m_afValue, m_kName);
            else if (NewAttribute())
            {
                // A three-component colour has no alpha of its own and is made opaque.
                const float fAlpha = m_uiComponents == 3 ? 1.0f : kDesc.m_afValue[3];
                pkAttribute->SetColor(ColorA(kDesc.m_afValue[0], kDesc.m_afValue[1], kDesc.m_afValue[2], fAlpha));
                if (bRanged)
                    pkAttribute->SetRange(ColorA(kDesc.m_afMin[0], kDesc.m_afMin[1], kDesc.m_afMin[2], kDesc.m_afMin[3]),
                                          ColorA(kDesc.m_afMax[0], kDesc.m_afMax[1], kDesc.m_afMax[2], kDesc.m_afMax[3]));
            }
        }
        else
        {
            // One-column vectors were turned into scalars while parsing, so the last case is meant
            // for four components.
            const uint32_t uiType = m_uiComponents == 2   ? ShaderAttributeInfo::ATTR_POINT2
                                  : m_uiComponents == 3 ? ShaderAttributeInfo::ATTR_POINT3
                                                        : ShaderAttributeInfo::ATTR_POINT4;
            const float* pf = kDesc.m_afValue;
            // The size is derived from the type, so ATTR_POINT2, ATTR_POINT3 and ATTR_POINT4 must
            // stay consecutive: they give 2, 3 and 4 floats, or 8, 12 and 16 bytes.
            if (m_bGlobal)
                AddGlobal(uiType, (uiType - ShaderAttributeInfo::ATTR_POINT2 + 2) * 4,
                                                          pf, m_kName);
            else if (NewAttribute())
            {
                const float* pfMin = kDesc.m_afMin;
                const float* pfMax = kDesc.m_afMax;
                if (uiType == ShaderAttributeInfo::ATTR_POINT2)
                {
                    pkAttribute->SetPoint2(Point2(pf[0], pf[1]));
                    if (bRanged)
                        pkAttribute->SetRange(Point2(pfMin[0], pfMin[1]), Point2(pfMax[0], pfMax[1]));
                }
                else if (uiType == ShaderAttributeInfo::ATTR_POINT3)
                {
                    pkAttribute->SetPoint3(Point3(pf[0], pf[1], pf[2]));
                    if (bRanged)
                        pkAttribute->SetRange(Point3(pfMin[0], pfMin[1], pfMin[2]), Point3(pfMax[0], pfMax[1], pfMax[2]));
                }
                else
                {
                    pkAttribute->SetPoint4(pf);
                    if (bRanged)
                        pkAttribute->SetRange(pfMin, pfMax);
                }
            }
        }
        break;
    }

    case NiD3DXParameterDesc::KIND_FLOAT:
        m_uiComponents = 1;
        if (m_bGlobal)
            AddGlobal(ShaderAttributeInfo::ATTR_FLOAT, 4, &kDesc.m_fValue, m_kName);
        else if (NewAttribute())
        {
            pkAttribute->SetFloat(kDesc.m_fValue);
            // Equal limits mean no range. A maximum of 0 counts as not given too, so -1 to 0
            // leaves the attribute without one.
            if (kDesc.m_fMax != kDesc.m_fMin && kDesc.m_fMax != 0.0f)
                pkAttribute->SetRange(kDesc.m_fMin, kDesc.m_fMax);
        }
        break;

    case NiD3DXParameterDesc::KIND_BOOLEAN:
        m_uiComponents = 1;
        if (m_bGlobal)
            AddGlobal(ShaderAttributeInfo::ATTR_BOOL, 1, &kDesc.m_bValue, m_kName);
        else if (NewAttribute())
            pkAttribute->SetBool(kDesc.m_bValue);
        break;

    case NiD3DXParameterDesc::KIND_INTEGER:
        m_uiComponents = 1;
        if (m_bGlobal)
            AddGlobal(ShaderAttributeInfo::ATTR_UINT, 4, &kDesc.m_iValue, m_kName);
        else if (NewAttribute())
        {
            // Integers live in an unsigned attribute: a default of -1 is stored as 4294967295.
            pkAttribute->SetUnsignedInt(uint32_t(kDesc.m_iValue));
            if (kDesc.m_iMax != kDesc.m_iMin && kDesc.m_iMax != 0)
                pkAttribute->SetRange(uint32_t(kDesc.m_iMin), uint32_t(kDesc.m_iMax));
        }
        break;

    case NiD3DXParameterDesc::KIND_TEXTURE:
        m_uiComponents = 1;
        if (m_bGlobal)
        {
            const uint32_t uiZero = 0;
            AddGlobal(ShaderAttributeInfo::ATTR_TEXTURE, 4, &uiZero, m_kName);
        }
        // The order of the branches ranks the sources: a map name beats a file, and a file beats a
        // function.
        if (kDesc.m_pcMapName)
        {
            bool bShaderMap = false;
            m_uiTextureMapCode = MapCodeOfName(kDesc.m_pcMapName, kDesc.m_iMapIndex, bShaderMap);
            // The fixed maps and decals get no attribute; a shader map does, with an index no
            // lower than 0.
            if (bShaderMap && NewAttribute())
                pkAttribute->SetTexture(uint32_t(kDesc.m_iMapIndex > 0 ? kDesc.m_iMapIndex : 0), nullptr);
        }
        else if (kDesc.m_pcFileName)
        {
            // Copied, as the description merely points at the effect's text; the destructor frees
            // the copy.
            m_pcTexture = CopyText(kDesc.m_pcFileName);
            m_uiTextureKind = kDesc.m_uiTextureKind;
        }
        else if (kDesc.m_pcFunction)
        {
            m_pcTexture = CopyText(kDesc.m_pcFunction);
            // tx_1_0 is the texture shader profile used when no target was annotated.
            m_pcTarget = CopyText(kDesc.m_pcTarget ? kDesc.m_pcTarget : "tx_1_0");
            m_uiTextureKind = kDesc.m_uiTextureKind;
        }
        else
        {
            // A description from ParseTexture does not get here, as it falls back to the "shader"
            // map name.
            return false;
        }
        // Zero and negative sizes are stored as 0.
        m_uiWidth = kDesc.m_iWidth > 0 ? uint32_t(kDesc.m_iWidth) : 0;
        m_uiHeight = kDesc.m_iHeight > 0 ? uint32_t(kDesc.m_iHeight) : 0;
        m_uiDepth = kDesc.m_iDepth > 0 ? uint32_t(kDesc.m_iDepth) : 0;
        break;

    case NiD3DXParameterDesc::KIND_PREDEFINED:
        m_uiComponents = 1;
        m_uiElements = kDesc.m_uiElements;
        m_uiPredefined = kDesc.m_uiPredefined;
        // Comes from the NTMIndex annotation; a negative value, which stands for none, becomes 0.
        m_uiTextureMapIndex = kDesc.m_iMapIndex > 0 ? uint32_t(kDesc.m_iMapIndex) : 0;
        break;

    default:
        return false;
    }

    if (pkAttribute)
    {
        if (kDesc.m_bHidden)
            pkAttribute->SetFlags(pkAttribute->GetFlags() | ATTRIBUTE_HIDDEN);
        // This is the list's reference, dropped again by ~NiD3DXEffectFile. The parameter itself
        // keeps no pointer to the attribute.
        pkAttribute->IncRefCount();
        kAttributes.AddTail(pkAttribute);
    }
    return true;
}

// Splat keys, the patch iterators over keys and water, the splat tangent
// frame, the cliff material and the shadow variants of shader names.
#include "Src/Common/Terrain/TerrainMaterials.h"

#include <cctype>
#include <string>

#include "Src/Common/Data/CTerrainSet.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"

namespace
{
// The set name the missing-cliff message was last shown for.
std::string& CliffNoticeName()
{
    static std::string s_strName;
    return s_strName;
}

bool StartsWithNoCase(const std::string& strText, const char* pszPrefix)
{
    // The text must not end before the prefix does. The casts are needed because tolower is
    // undefined for negative char values.
    size_t i = 0;
    for (; pszPrefix[i]; i++)
    {
        if (i >= strText.size() ||
            std::tolower(static_cast<unsigned char>(strText[i])) != std::tolower(static_cast<unsigned char>(pszPrefix[i])))
            return false;
    }
    return true;
}

size_t FindNoCase(const std::string& strText, const char* pszWord, size_t uFrom)
{
    const std::string strWord(pszWord);
    for (size_t i = uFrom; i + strWord.size() <= strText.size(); i++)
    {
        if (StartsWithNoCase(strText.substr(i, strWord.size()), pszWord))
            return i;
    }
    return std::string::npos;
}

void RemoveAllNoCase(std::string& strText, const char* pszWord)
{
    // The search goes on from the cut, so adjoining copies are removed too: both go from
    // "_Tint_Tint".
    const size_t uLength = std::char_traits<char>::length(pszWord);
    for (size_t uAt = FindNoCase(strText, pszWord, 0); uAt != std::string::npos; uAt = FindNoCase(strText, pszWord, uAt))
        strText.erase(uAt, uLength);
}

constexpr const char* kShadowPrefixes[] = {"_Skin", "_Units", "_BSkin", "_Bld", "_Embel", "_Misc_ColorOnly"};
}   // namespace

// A cliff vertex returns before its normal is looked at. uFlags is a copy taken before
// GetVertexNormal, so a change that call makes to the flags shows only at the next call.
uint32_t TerrainVertexSlopeClass(BaseMap& kMap, int i, int j)
{
    const int k = kMap.VertexIndex(i, j);
    const uint32_t uFlags = kMap.GetFlags()[k];
    if (uFlags & BaseMap::VF_CLIFF)
        return 0;
    if (!(uFlags & BaseMap::VF_NORMAL_CACHED))
        kMap.GetVertexNormal(i, j);
    return uFlags & (BaseMap::VF_SLOPE_X | BaseMap::VF_SLOPE_Y);
}

uint32_t TerrainVertexKey(BaseMap& kMap, int i, int j)
{
    const int k = kMap.VertexIndex(i, j);
    const uint32_t uMaterial = kMap.GetTerrains()[k];
    const uint32_t uOrientation = kMap.GetOrientation() ? kMap.GetOrientation()[k] : 0u;
    const uint32_t uWater = kMap.GetWaterLayer()[k];
    const uint32_t uSlope = TerrainVertexSlopeClass(kMap, i, j);
    // Slope bits 0x20 and 0x40 move up by 10 to bits 15 and 16. The orientation must stay below
    // 128 and the water below 256, or they would run into the field above. Material 3, slope 0x20,
    // orientation 18 and water 2 give 393216 + 32768 + 4608 + 2 = 430594.
    return (((((uMaterial << 7) | uSlope) * 4) | uOrientation) << 8) | uWater;
}

// Scans the whole patch for the smallest key above uPrevious. Starting from 0 and passing each
// answer back in walks the distinct keys upwards: keys 5, 9, 5 give 5, then 9, then 0 for the end.
// A key of 0 is therefore never reported.
uint32_t BaseMap::GetNextSplatKey(int iPatchX, int iPatchY, uint32_t uPrevious)
{
    const int iX0 = iPatchX * m_iPatchSize;
    const int iY0 = iPatchY * m_iPatchSize;
    uint32_t uBest = 0;
    // The far edges are included, since a patch of N cells has N + 1 vertices a side.
    for (int x = iX0; x <= iX0 + m_iPatchSize; x++)
    {
        for (int y = iY0; y <= iY0 + m_iPatchSize; y++)
        {
            const uint32_t uKey = TerrainVertexKey(*this, x, y);
            if (uKey > uPrevious && (uBest == 0 || uKey < uBest))
                uBest = uKey;
        }
    }
    return uBest;
}

uint16_t BaseMap::GetNextPatchWater(int iPatchX, int iPatchY, uint16_t usPrevious) const
{
    const int iX0 = iPatchX * m_iPatchSize;
    const int iY0 = iPatchY * m_iPatchSize;
    uint16_t usBest = 0;
    // Unlike the key scan this leaves out the far edges, whose vertices fall in the next patch's
    // range.
    for (int x = iX0; x < iX0 + m_iPatchSize; x++)
    {
        for (int y = iY0; y < iY0 + m_iPatchSize; y++)
        {
            const uint16_t usWater = m_pusWater[VertexIndex(x, y)];
            if (usWater > usPrevious && (usBest == 0 || usWater < usBest))
                usBest = usWater;
        }
    }
    return usBest;
}

void BaseMap::GetSplatTangentFrame(uint32_t uSlopeClass, const Point3& kNormal, Point3& kTangent, Point3& kBitangent)
{
    // The tangent is the unit n x a for the class's axis a.
    switch (uSlopeClass)
    {
    // For a flat normal (0, 0, 1) this gives tangent (1, 0, 0) and bitangent (0, -1, 0).
    // VF_SLOPE_X gives (-1, 0, 0) with the same bitangent, and VF_SLOPE_Y gives (0, -1, 0) and (1,
    // 0, 0).
    case 0:
        kTangent = Point3::UnitCross(kNormal, Point3(0.0f, -1.0f, 0.0f));
        kBitangent = Point3::UnitCross(kNormal, kTangent) * -1.0f;
        break;
    case VF_SLOPE_X:
        kTangent = Point3::UnitCross(kNormal, Point3(0.0f, 1.0f, 0.0f));
        kBitangent = Point3::UnitCross(kNormal, kTangent);
        break;
    case VF_SLOPE_Y:
        kTangent = Point3::UnitCross(kNormal, Point3(-1.0f, 0.0f, 0.0f));
        kBitangent = Point3::UnitCross(kNormal, kTangent);
        break;
    // With both slope bits set the two vectors stay as the caller passed them.
    default:
        break;
    }
}

TTerrainTexture* FindSplatMaterial(CTerrainSet* pSet, uint32_t uMaterialId)
{
    if (!pSet || pSet->m_lstLayers.empty())
        return nullptr;
    for (const CTerrainSet::TLayer& kLayer : pSet->m_lstLayers)
    {
        // An entry without a texture is passed over, so a later one with the same number can still
        // match.
        if (static_cast<uint32_t>(kLayer.m_iNumber) == uMaterialId && kLayer.m_pTexture)
            return kLayer.m_pTexture;
    }
    return pSet->m_lstLayers.front().m_pTexture;
}

TTerrainTexture* GetCliffMaterial(const BaseMap& kMap, CTerrainSet* pCurrentSet)
{
    if (kMap.GetTerrainSetName().IsEmpty())
        return nullptr;
    if (pCurrentSet)
    {
        for (const CTerrainSet::TLayer& kLayer : pCurrentSet->m_lstLayers)
        {
            if (kLayer.m_iNumber == pCurrentSet->m_iCliffsLayer && kLayer.m_pTexture)
            {
                LoadTerrainTexture(kLayer.m_pTexture);
                return kLayer.m_pTexture;
            }
        }
    }
    const std::string strName = kMap.GetTerrainSetName().GetText();
    // Only the latest name is remembered, so two sets without a cliff texture used in turn bring
    // the message up again each time.
    if (strName != CliffNoticeName())
    {
        if (IMapHost* pHost = IMapHost::GetCurrent())
        {
            const std::string strText = "No cliff material defined for the set \"" + strName + "\".";
            pHost->MessageBox(strText.c_str(), "Quandor", 0);
        }
        CliffNoticeName() = strName;
    }
    if (!pCurrentSet || pCurrentSet->m_lstLayers.empty() || !pCurrentSet->m_lstLayers.front().m_pTexture)
        return nullptr;
    TTerrainTexture* pFirst = pCurrentSet->m_lstLayers.front().m_pTexture;
    LoadTerrainTexture(pFirst);
    return pFirst;
}

void ResetCliffMaterialNotice()
{
    CliffNoticeName().clear();
}

CQString DetailShadowVariant(const char* pszName, bool bShadowTexture)
{
    std::string strName(pszName ? pszName : "");
    if (!StartsWithNoCase(strName, "_Detail"))
        return CQString(strName.c_str());
    // The size test comes first because size() - 8 would wrap round for a shorter name.
    const bool bEnds = strName.size() >= 8 && StartsWithNoCase(strName.substr(strName.size() - 8), "_Shadows");
    if (!bEnds && bShadowTexture)
        strName += "_Shadows";
    else if (bEnds && !bShadowTexture)
        strName.erase(strName.size() - 8);
    return CQString(strName.c_str());
}

bool HasObjectShadowVariant(const char* pszName)
{
    const std::string strName(pszName ? pszName : "");
    for (const char* pszPrefix : kShadowPrefixes)
    {
        if (StartsWithNoCase(strName, pszPrefix))
            return true;
    }
    return false;
}

CQString ObjectShadowVariant(const char* pszName, bool bShadows)
{
    std::string strName(pszName ? pszName : "");
    RemoveAllNoCase(strName, "_Shadows");
    // Looked up before the removal below, so that the tint can go back behind the shadows:
    // "_Skin_Tint" with shadows on becomes "_Skin_Shadows_Tint".
    const bool bTint = FindNoCase(strName, "_Tint", 1) != std::string::npos;
    RemoveAllNoCase(strName, "_Tint");
    if (bShadows)
        strName += "_Shadows";
    if (bTint)
        strName += "_Tint";
    return CQString(strName.c_str());
}

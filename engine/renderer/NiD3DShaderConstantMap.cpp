/*
 * Resolves constant names to predefined ids and turns 2D texture transforms into device matrices.
 * Name lookup splits off an optional index digit, then walks a fixed table without regard to case.
 * The matrix path copies a transform into the device's layout, then inverts and transposes it on
 * request, in that order. Map entries own their variable name and fall back to the key's text
 * without one.
 */
#include "engine/renderer/NiD3DShaderConstantMap.h"

#include <cstring>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiTextureTransform.h"
#include "platform/gpu/GpuRecords.h"

NiD3DShaderConstantMapEntry::~NiD3DShaderConstantMapEntry() { NiContainerFree(m_pcVariableName); }

const char* NiD3DShaderConstantMapEntry::GetConstantName() const
{
    return m_pcVariableName ? m_pcVariableName : m_kKey.GetTextPointer();
}

// The old text is freed before the new one is copied, so pcName must not point into the entry's
// own name. Null or "" leaves no name, and GetConstantName then returns the key's text.
void NiD3DShaderConstantMapEntry::SetVariableName(const char* pcName)
{
    NiContainerFree(m_pcVariableName);
    m_pcVariableName = (pcName && pcName[0]) ? NiStrDup(pcName) : nullptr;
}

namespace
{
struct PredefinedName
{
    const char* m_pcName;
    uint32_t m_uiID;
};

// In lookup order; several ids have two names.
const PredefinedName s_akPredefined[] = {
    {"Invalid", 0},
    {"Proj", 1}, {"Projection", 1}, {"InvProj", 2}, {"InvProjection", 2},
    {"View", 3}, {"InvView", 4}, {"World", 5}, {"InvWorld", 6}, {"WorldView", 7}, {"InvWorldView", 8},
    {"ViewProj", 9}, {"ViewProjection", 9}, {"InvViewProj", 10}, {"InvViewProjection", 10},
    {"WorldViewProj", 11}, {"WorldViewProjection", 11}, {"InvWorldViewProj", 12}, {"InvWorldViewProjection", 12},
    {"ProjTranspose", 13}, {"ProjectionTranspose", 13}, {"InvProjTranspose", 14}, {"InvProjectionTranspose", 14},
    {"ViewTranspose", 15}, {"InvViewTranspose", 16}, {"WorldTranspose", 17}, {"InvWorldTranspose", 18},
    {"WorldViewTranspose", 19}, {"InvWorldViewTranspose", 20},
    {"ViewProjTranspose", 21}, {"ViewProjectionTranspose", 21},
    {"InvViewProjTranspose", 22}, {"InvViewProjectionTranspose", 22},
    {"WorldViewProjTranspose", 23}, {"WorldViewProjectionTranspose", 23},
    {"InvWorldViewProjTranspose", 24}, {"InvWorldViewProjectionTranspose", 24},
    {"SkinWorld", 25}, {"InvSkinWorld", 26}, {"SkinWorldTranspose", 27}, {"InvSkinWorldTranspose", 28},
    {"SkinWorldView", 29}, {"InvSkinWorldView", 30}, {"SkinWorldViewTranspose", 31},
    {"InvSkinWorldViewTranspose", 32},
    {"SkinWorldViewProj", 33}, {"SkinWorldViewProjection", 33},
    {"InvSkinWorldViewProj", 34}, {"InvSkinWorldViewProjection", 34},
    {"SkinWorldViewProjTranspose", 35}, {"SkinWorldViewProjectionTranspose", 35},
    {"InvSkinWorldViewProjTranspose", 36}, {"InvSkinWorldViewProjectionTranspose", 36},
    {"BoneMatrix3", 37}, {"BoneMatrix4", 38}, {"SkinBoneMatrix3", 39}, {"SkinBoneMatrix4", 40},
    {"TexTransformBase", 41}, {"InvTexTransformBase", 42},
    {"TexTransformBaseTranspose", 43}, {"InvTexTransformBaseTranspose", 44},
    {"TexTransformDark", 45}, {"InvTexTransformDark", 46},
    {"TexTransformDarkTranspose", 47}, {"InvTexTransformDarkTranspose", 48},
    {"TexTransformDetail", 49}, {"InvTexTransformDetail", 50},
    {"TexTransformDetailTranspose", 51}, {"InvTexTransformDetailTranspose", 52},
    {"TexTransformGloss", 53}, {"InvTexTransformGloss", 54},
    {"TexTransformGlossTranspose", 55}, {"InvTexTransformGlossTranspose", 56},
    {"TexTransformGlow", 57}, {"InvTexTransformGlow", 58},
    {"TexTransformGlowTranspose", 59}, {"InvTexTransformGlowTranspose", 60},
    {"TexTransformBump", 61}, {"InvTexTransformBump", 62},
    {"TexTransformBumpTranspose", 63}, {"InvTexTransformBumpTranspose", 64},
    {"TexTransformDecal", 65}, {"InvTexTransformDecal", 66},
    {"TexTransformDecalTranspose", 67}, {"InvTexTransformDecalTranspose", 68},
    {"TexTransformShader", 69}, {"InvTexTransformShader", 70},
    {"TexTransformShaderTranspose", 71}, {"InvTexTransformShaderTranspose", 72},
    {"LightPosWS", 73}, {"LightDirWS", 74}, {"LightPosOS", 75}, {"LightDirOS", 76},
    {"MaterialDiffuse", 77}, {"Diffuse", 77}, {"MaterialAmbient", 78}, {"Ambient", 78},
    {"MaterialSpecular", 79}, {"Specular", 79}, {"MaterialEmissive", 80},
    {"MaterialPower", 81}, {"SpecularPower", 81},
    {"EyePos", 82}, {"EyeDir", 83}, {"TaylorSin", 84}, {"TaylorCos", 85},
    {"time", 86}, {"sin_time", 87}, {"cos_time", 88}, {"tan_time", 89}, {"time_sin_cos_tan", 90},
    {"FogColor", 91},
};
// Catches a row lost or added by accident when the table is edited; change the number along with
// the rows.
static_assert(sizeof(s_akPredefined) / sizeof(s_akPredefined[0]) == 112);

// Folds ASCII letters only, so the result does not depend on the locale.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Compares the first uLength characters of pcName with the whole of pcTable.
bool SameName(const char* pcName, size_t uLength, const char* pcTable)
{
    for (size_t i = 0; i < uLength; i++)
    {
        // The test for the terminator comes first and stops the walk at the end of a shorter table
        // name.
        if (pcTable[i] == 0 || FoldCase(pcName[i]) != FoldCase(pcTable[i]))
            return false;
    }
    // The table name must end here too, otherwise "View" would match "ViewProj".
    return pcTable[uLength] == 0;
}

// 4x4 inverse by Gauss-Jordan elimination in double precision; a singular
// matrix is left as it is.
void Invert(GpuMatrix& kMatrix)
{
    // The left half holds the matrix and the right half the identity. Row operations that turn the
    // left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int r = 0; r < 4; r++)
    {
        for (int c = 0; c < 4; c++)
        {
            a[r][c] = kMatrix.m[r][c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; c++)
    {
        // The row with the largest absolute value in this column becomes the pivot, which avoids
        // dividing by a zero or needlessly small number.
        int iPivot = c;
        for (int r = c + 1; r < 4; r++)
        {
            if ((a[r][c] < 0 ? -a[r][c] : a[r][c]) > (a[iPivot][c] < 0 ? -a[iPivot][c] : a[iPivot][c]))
                iPivot = r;
        }
        // No usable pivot means the matrix is singular. Only the working copy has changed so far,
        // so kMatrix keeps its input.
        if (a[iPivot][c] == 0.0)
            return;
        if (iPivot != c)
        {
            for (int k = 0; k < 8; k++)
            {
                const double t = a[c][k];
                a[c][k] = a[iPivot][k];
                a[iPivot][k] = t;
            }
        }
        const double dScale = 1.0 / a[c][c];
        for (int k = 0; k < 8; k++)
            a[c][k] *= dScale;
        // Clears the column in the rows above the pivot as well as below it, so no back
        // substitution is needed.
        for (int r = 0; r < 4; r++)
        {
            if (r == c || a[r][c] == 0.0)
                continue;
            const double dFactor = a[r][c];
            for (int k = 0; k < 8; k++)
                a[r][k] -= dFactor * a[c][k];
        }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            kMatrix.m[r][c] = float(a[r][c + 4]);
}
}

bool NiD3DShaderConstantMap::FindPredefinedConstant(const char* pcName, uint32_t& uiID, uint32_t& uiIndex)
{
    if (!pcName)
        return false;
    size_t uLength = strlen(pcName);
    const char* pcUnderscore = strchr(pcName, '_');
    bool bSplit = false;
    // "LightPosWS_2" gives length 10 and index 2. "sin_time" stays whole, since a letter follows
    // its underscore. The digit test guards the read of the character after it.
    if (pcUnderscore && pcUnderscore[1] >= '0' && pcUnderscore[1] <= '9' && pcUnderscore[2] == 0)
    {
        uLength = size_t(pcUnderscore - pcName);
        bSplit = true;
    }
    for (const PredefinedName& kEntry : s_akPredefined)
    {
        if (SameName(pcName, uLength, kEntry.m_pcName))
        {
            // "Invalid" is a table entry as well, so a true result can come with id 0.
            uiID = kEntry.m_uiID;
            if (bSplit)
                uiIndex = uint32_t(pcUnderscore[1] - '0');
            return true;
        }
    }
    return false;
}

void NiD3DShaderConstantMap::TextureTransformToMatrix(const TextureTransform* pkTransform, bool bInvert,
                                                      bool bTranspose, GpuMatrix& kResult)
{
    kResult = GpuMatrix();
    if (!pkTransform)
    {
        for (int i = 0; i < 4; i++)
            kResult.m[i][i] = 1.0f;
    }
    else
    {
        // A transform changed since its last update maps as it now stands
        // (only the fixed-function stages update it themselves).
        TextureTransform kCurrent;
        if (pkTransform->IsChanged())
        {
            // The transform is const here, so the update is done on a local copy and the original
            // stays marked as changed.
            kCurrent = *pkTransform;
            kCurrent.UpdateMatrix();
        }
        const Matrix3& kSource = pkTransform->IsChanged() ? kCurrent.GetMatrix() : pkTransform->GetMatrix();
        // Rows and columns swap, because the device multiplies a row vector from the left: u' =
        // u*m[0][0] + v*m[1][0] + m[3][0]. The offset, third column in the source, therefore lands
        // in the fourth row; an offset of 0.25 in entry (0, 2) becomes m[3][0] and is added to u.
        kResult.m[0][0] = kSource.GetEntry(0, 0);
        kResult.m[0][1] = kSource.GetEntry(1, 0);
        kResult.m[1][0] = kSource.GetEntry(0, 1);
        kResult.m[1][1] = kSource.GetEntry(1, 1);
        kResult.m[3][0] = kSource.GetEntry(0, 2);
        kResult.m[3][1] = kSource.GetEntry(1, 2);
    }
    if (bInvert && pkTransform)
    {
        // The identity is its own inverse. The layout leaves the third row and the last column empty, so the
        // 4x4 matrix itself has no inverse; the 2D map it holds is inverted
        // in the same layout.
        kResult.m[2][2] = kResult.m[3][3] = 1.0f;
        Invert(kResult);
        // The two ones served only to make the matrix invertible and are cleared to restore the
        // layout. For u' = 2u + 0.5 the result holds m[0][0] = 0.5 and m[3][0] = -0.25. A map with
        // a zero scale is singular and comes back uninverted.
        kResult.m[2][2] = kResult.m[3][3] = 0.0f;
    }
    // Done last, so asking for both gives the transpose of the inverse. Starting c at r + 1 swaps
    // each pair once; a full loop would swap everything back.
    if (bTranspose)
    {
        for (int r = 0; r < 4; r++)
        {
            for (int c = r + 1; c < 4; c++)
            {
                const float t = kResult.m[r][c];
                kResult.m[r][c] = kResult.m[c][r];
                kResult.m[c][r] = t;
            }
        }
    }
}

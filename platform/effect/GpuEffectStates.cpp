/*
 * Turns the words written in effect source into numbers: a state name becomes a table row that
 * tells how its value and index are read, and a value name becomes the number to store. A named
 * value takes two calls, because the same word can stand for different numbers in different
 * states. GpuEffectFindState gives the row first; GpuEffectStateValue then takes that row and
 * searches the group of words the row points at. The tables are constant and nothing is kept
 * between calls, so lookups don't affect one another.
 */
#include "platform/effect/GpuEffectStates.h"

#include <strings.h>

#include "platform/effect/GpuEffectModel.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// These constants tie states to the words they accept. A state row carries one in uiNames, a word
// carries one in uiTable, and a word counts for a state when the two are equal. States can share a
// group: ZFunc, AlphaFunc, StencilFunc and CCW_StencilFunc all use N_CMP, so a word added to that
// group is accepted by all four. The enum has the same uint8_t type as both fields, so nothing is
// narrowed in the tables.
enum : uint8_t
{
    // N_NONE has to stay first, with the value 0. State rows that stop before their last field,
    // such as AlphaRef or FogStart, take uiNames from the default in GpuEffectStateInfo, which is
    // 0. If another group came to stand at 0, those states would begin to accept its words. The
    // order of the other groups is free, since both tables refer to them by constant.
    N_NONE, N_ZB, N_FILL, N_SHADE, N_BLEND, N_CULL, N_CMP, N_FOG, N_STENCILOP, N_MCS, N_VBF, N_BLENDOP,
    N_COLORWRITE, N_TEXOP, N_TA, N_TTFF, N_ADDRESS, N_FILTER, N_LIGHTTYPE, N_TCI, N_PATCHEDGE, N_DEGREE, N_WRAP,
    // Must stay last, since GpuEffectStateValue treats a uiNames at or above it as having no
    // words. It is 23 with the groups listed here, so valid groups run from 1 to 22; a new group
    // goes before it.
    N_COUNT
};

// One accepted word. The entries of s_akValues fill these fields by position, so changing the
// field order means changing every entry with it. The key is the pair of group and word, not the
// word alone.
struct ValueName
{
    // The group the word belongs to, one of the N_ constants above. No entry uses N_NONE, so a
    // state without a group has no words of its own.
    uint8_t uiTable;
    // Compared without regard to case, so two spellings that differ only in case would be the same
    // word within a group.
    const char* pcName;
    // The number handed back unchanged. Some groups hold bits meant to be joined: Red 1 and Blue 4
    // of N_COLORWRITE make 5, and Texture 2 with Complement 0x10 of N_TA makes 0x12. The N_TCI
    // values start at 0x10000, which leaves the low 16 bits free for a coordinate set:
    // CameraSpacePosition with set 1 is 0x20001. A lookup gives one word's number; joining several
    // is up to the caller.
    uint32_t uiValue;
};

// Searched from the front until group and word both match, so the order matters only if a pair is
// entered twice, when the first would win. A word may recur in other groups with another number:
// "None" is 1 in N_CULL but 0 in N_FOG and N_FILTER, and "Linear" is 3 in N_FOG, 2 in N_FILTER and
// 1 in N_DEGREE. Two words of one group may also share a number, as U and Coord0 of N_WRAP both
// give 1. The words true and false are not entered here; GpuEffectStateValue handles them before
// it looks at this table, which is why N_ZB needs just UseW.
const ValueName s_akValues[] = {
    {N_ZB, "UseW", 2},
    {N_FILL, "Point", 1}, {N_FILL, "Wireframe", 2}, {N_FILL, "Solid", 3},
    {N_SHADE, "Flat", 1}, {N_SHADE, "Gouraud", 2}, {N_SHADE, "Phong", 3},
    {N_BLEND, "Zero", 1}, {N_BLEND, "One", 2}, {N_BLEND, "SrcColor", 3}, {N_BLEND, "InvSrcColor", 4},
    {N_BLEND, "SrcAlpha", 5}, {N_BLEND, "InvSrcAlpha", 6}, {N_BLEND, "DestAlpha", 7}, {N_BLEND, "InvDestAlpha", 8},
    {N_BLEND, "DestColor", 9}, {N_BLEND, "InvDestColor", 10}, {N_BLEND, "SrcAlphaSat", 11},
    {N_BLEND, "BothSrcAlpha", 12}, {N_BLEND, "BothInvSrcAlpha", 13}, {N_BLEND, "BlendFactor", 14},
    {N_BLEND, "InvBlendFactor", 15},
    {N_CULL, "None", 1}, {N_CULL, "CW", 2}, {N_CULL, "CCW", 3},
    {N_CMP, "Never", 1}, {N_CMP, "Less", 2}, {N_CMP, "Equal", 3}, {N_CMP, "LessEqual", 4}, {N_CMP, "Greater", 5},
    {N_CMP, "NotEqual", 6}, {N_CMP, "GreaterEqual", 7}, {N_CMP, "Always", 8},
    {N_FOG, "None", 0}, {N_FOG, "Exp", 1}, {N_FOG, "Exp2", 2}, {N_FOG, "Linear", 3},
    {N_STENCILOP, "Keep", 1}, {N_STENCILOP, "Zero", 2}, {N_STENCILOP, "Replace", 3}, {N_STENCILOP, "IncrSat", 4},
    {N_STENCILOP, "DecrSat", 5}, {N_STENCILOP, "Invert", 6}, {N_STENCILOP, "Incr", 7}, {N_STENCILOP, "Decr", 8},
    {N_MCS, "Material", 0}, {N_MCS, "Color1", 1}, {N_MCS, "Color2", 2},
    {N_VBF, "Disable", 0}, {N_VBF, "1Weights", 1}, {N_VBF, "2Weights", 2}, {N_VBF, "3Weights", 3},
    {N_VBF, "Tweening", 255}, {N_VBF, "0Weights", 256},
    {N_BLENDOP, "Add", 1}, {N_BLENDOP, "Subtract", 2}, {N_BLENDOP, "RevSubtract", 3}, {N_BLENDOP, "Min", 4},
    {N_BLENDOP, "Max", 5},
    {N_COLORWRITE, "Red", 1}, {N_COLORWRITE, "Green", 2}, {N_COLORWRITE, "Blue", 4}, {N_COLORWRITE, "Alpha", 8},
    {N_TEXOP, "Disable", 1}, {N_TEXOP, "SelectArg1", 2}, {N_TEXOP, "SelectArg2", 3}, {N_TEXOP, "Modulate", 4},
    {N_TEXOP, "Modulate2x", 5}, {N_TEXOP, "Modulate4x", 6}, {N_TEXOP, "Add", 7}, {N_TEXOP, "AddSigned", 8},
    {N_TEXOP, "AddSigned2x", 9}, {N_TEXOP, "Subtract", 10}, {N_TEXOP, "AddSmooth", 11},
    {N_TEXOP, "BlendDiffuseAlpha", 12}, {N_TEXOP, "BlendTextureAlpha", 13}, {N_TEXOP, "BlendFactorAlpha", 14},
    {N_TEXOP, "BlendTextureAlphaPM", 15}, {N_TEXOP, "BlendCurrentAlpha", 16}, {N_TEXOP, "PreModulate", 17},
    {N_TEXOP, "ModulateAlpha_AddColor", 18}, {N_TEXOP, "ModulateColor_AddAlpha", 19},
    {N_TEXOP, "ModulateInvAlpha_AddColor", 20}, {N_TEXOP, "ModulateInvColor_AddAlpha", 21},
    {N_TEXOP, "BumpEnvMap", 22}, {N_TEXOP, "BumpEnvMapLuminance", 23}, {N_TEXOP, "DotProduct3", 24},
    {N_TEXOP, "MultiplyAdd", 25}, {N_TEXOP, "Lerp", 26},
    {N_TA, "Diffuse", 0}, {N_TA, "Current", 1}, {N_TA, "Texture", 2}, {N_TA, "TFactor", 3}, {N_TA, "Specular", 4},
    {N_TA, "Temp", 5}, {N_TA, "Constant", 6}, {N_TA, "Complement", 0x10}, {N_TA, "AlphaReplicate", 0x20},
    {N_TTFF, "Disable", 0}, {N_TTFF, "Count1", 1}, {N_TTFF, "Count2", 2}, {N_TTFF, "Count3", 3},
    {N_TTFF, "Count4", 4}, {N_TTFF, "Projected", 256},
    {N_ADDRESS, "Wrap", 1}, {N_ADDRESS, "Mirror", 2}, {N_ADDRESS, "Clamp", 3}, {N_ADDRESS, "Border", 4},
    {N_ADDRESS, "MirrorOnce", 5},
    {N_FILTER, "None", 0}, {N_FILTER, "Point", 1}, {N_FILTER, "Linear", 2}, {N_FILTER, "Anisotropic", 3},
    {N_FILTER, "PyramidalQuad", 6}, {N_FILTER, "GaussianQuad", 7},
    {N_LIGHTTYPE, "Point", 1}, {N_LIGHTTYPE, "Spot", 2}, {N_LIGHTTYPE, "Directional", 3},
    {N_TCI, "PassThru", 0}, {N_TCI, "CameraSpaceNormal", 0x10000}, {N_TCI, "CameraSpacePosition", 0x20000},
    {N_TCI, "CameraSpaceReflectionVector", 0x30000}, {N_TCI, "SphereMap", 0x40000},
    {N_PATCHEDGE, "Discrete", 0}, {N_PATCHEDGE, "Continuous", 1},
    {N_DEGREE, "Linear", 1}, {N_DEGREE, "Quadratic", 2}, {N_DEGREE, "Cubic", 3}, {N_DEGREE, "Quintic", 5},
    {N_WRAP, "U", 1}, {N_WRAP, "V", 2}, {N_WRAP, "W", 4}, {N_WRAP, "Coord0", 1}, {N_WRAP, "Coord1", 2},
    {N_WRAP, "Coord2", 4}, {N_WRAP, "Coord3", 8},
};

using S = GpuEffectState;
using I = GpuEffectStateInfo;

// Render states.
const GpuEffectStateInfo s_akRender[] = {
    {"ZEnable", S::KIND_RENDER, GpuRS::ZENABLE, I::VALUE_DWORD, I::INDEX_NONE, N_ZB},
    {"FillMode", S::KIND_RENDER, GpuRS::FILLMODE, I::VALUE_DWORD, I::INDEX_NONE, N_FILL},
    {"ShadeMode", S::KIND_RENDER, GpuRS::SHADEMODE, I::VALUE_DWORD, I::INDEX_NONE, N_SHADE},
    {"ZWriteEnable", S::KIND_RENDER, GpuRS::ZWRITEENABLE},
    {"AlphaTestEnable", S::KIND_RENDER, GpuRS::ALPHATESTENABLE},
    {"LastPixel", S::KIND_RENDER, GpuRS::LASTPIXEL},
    {"SrcBlend", S::KIND_RENDER, GpuRS::SRCBLEND, I::VALUE_DWORD, I::INDEX_NONE, N_BLEND},
    {"DestBlend", S::KIND_RENDER, GpuRS::DESTBLEND, I::VALUE_DWORD, I::INDEX_NONE, N_BLEND},
    {"CullMode", S::KIND_RENDER, GpuRS::CULLMODE, I::VALUE_DWORD, I::INDEX_NONE, N_CULL},
    {"ZFunc", S::KIND_RENDER, GpuRS::ZFUNC, I::VALUE_DWORD, I::INDEX_NONE, N_CMP},
    {"AlphaRef", S::KIND_RENDER, GpuRS::ALPHAREF},
    {"AlphaFunc", S::KIND_RENDER, GpuRS::ALPHAFUNC, I::VALUE_DWORD, I::INDEX_NONE, N_CMP},
    {"DitherEnable", S::KIND_RENDER, GpuRS::DITHERENABLE},
    {"AlphaBlendEnable", S::KIND_RENDER, GpuRS::ALPHABLENDENABLE},
    {"FogEnable", S::KIND_RENDER, GpuRS::FOGENABLE},
    {"SpecularEnable", S::KIND_RENDER, GpuRS::SPECULARENABLE},
    {"FogColor", S::KIND_RENDER, GpuRS::FOGCOLOR, I::VALUE_COLOR},
    {"FogTableMode", S::KIND_RENDER, GpuRS::FOGTABLEMODE, I::VALUE_DWORD, I::INDEX_NONE, N_FOG},
    {"FogStart", S::KIND_RENDER, GpuRS::FOGSTART, I::VALUE_FLOAT},
    {"FogEnd", S::KIND_RENDER, GpuRS::FOGEND, I::VALUE_FLOAT},
    {"FogDensity", S::KIND_RENDER, GpuRS::FOGDENSITY, I::VALUE_FLOAT},
    {"RangeFogEnable", S::KIND_RENDER, GpuRS::RANGEFOGENABLE},
    {"StencilEnable", S::KIND_RENDER, GpuRS::STENCILENABLE},
    {"StencilFail", S::KIND_RENDER, GpuRS::STENCILFAIL, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"StencilZFail", S::KIND_RENDER, GpuRS::STENCILZFAIL, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"StencilPass", S::KIND_RENDER, GpuRS::STENCILPASS, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"StencilFunc", S::KIND_RENDER, GpuRS::STENCILFUNC, I::VALUE_DWORD, I::INDEX_NONE, N_CMP},
    {"StencilRef", S::KIND_RENDER, GpuRS::STENCILREF},
    {"StencilMask", S::KIND_RENDER, GpuRS::STENCILMASK},
    {"StencilWriteMask", S::KIND_RENDER, GpuRS::STENCILWRITEMASK},
    {"TextureFactor", S::KIND_RENDER, GpuRS::TEXTUREFACTOR, I::VALUE_COLOR},
    {"Wrap0", S::KIND_RENDER, GpuRS::WRAP0 + 0, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap1", S::KIND_RENDER, GpuRS::WRAP0 + 1, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap2", S::KIND_RENDER, GpuRS::WRAP0 + 2, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap3", S::KIND_RENDER, GpuRS::WRAP0 + 3, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap4", S::KIND_RENDER, GpuRS::WRAP0 + 4, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap5", S::KIND_RENDER, GpuRS::WRAP0 + 5, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap6", S::KIND_RENDER, GpuRS::WRAP0 + 6, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap7", S::KIND_RENDER, GpuRS::WRAP7, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Clipping", S::KIND_RENDER, GpuRS::CLIPPING},
    {"Lighting", S::KIND_RENDER, GpuRS::LIGHTING},
    {"Ambient", S::KIND_RENDER, GpuRS::AMBIENT, I::VALUE_COLOR},
    {"FogVertexMode", S::KIND_RENDER, GpuRS::FOGVERTEXMODE, I::VALUE_DWORD, I::INDEX_NONE, N_FOG},
    {"ColorVertex", S::KIND_RENDER, GpuRS::COLORVERTEX},
    {"LocalViewer", S::KIND_RENDER, GpuRS::LOCALVIEWER},
    {"NormalizeNormals", S::KIND_RENDER, GpuRS::NORMALIZENORMALS},
    {"DiffuseMaterialSource", S::KIND_RENDER, GpuRS::DIFFUSEMATERIALSOURCE, I::VALUE_DWORD, I::INDEX_NONE, N_MCS},
    {"SpecularMaterialSource", S::KIND_RENDER, GpuRS::SPECULARMATERIALSOURCE, I::VALUE_DWORD, I::INDEX_NONE, N_MCS},
    {"AmbientMaterialSource", S::KIND_RENDER, GpuRS::AMBIENTMATERIALSOURCE, I::VALUE_DWORD, I::INDEX_NONE, N_MCS},
    {"EmissiveMaterialSource", S::KIND_RENDER, GpuRS::EMISSIVEMATERIALSOURCE, I::VALUE_DWORD, I::INDEX_NONE, N_MCS},
    {"VertexBlend", S::KIND_RENDER, GpuRS::VERTEXBLEND, I::VALUE_DWORD, I::INDEX_NONE, N_VBF},
    {"ClipPlaneEnable", S::KIND_RENDER, GpuRS::CLIPPLANEENABLE},
    {"PointSize", S::KIND_RENDER, GpuRS::POINTSIZE, I::VALUE_FLOAT},
    {"PointSize_Min", S::KIND_RENDER, GpuRS::POINTSIZE_MIN, I::VALUE_FLOAT},
    {"PointSpriteEnable", S::KIND_RENDER, GpuRS::POINTSPRITEENABLE},
    {"PointScaleEnable", S::KIND_RENDER, GpuRS::POINTSCALEENABLE},
    {"PointScale_A", S::KIND_RENDER, GpuRS::POINTSCALE_A, I::VALUE_FLOAT},
    {"PointScale_B", S::KIND_RENDER, GpuRS::POINTSCALE_B, I::VALUE_FLOAT},
    {"PointScale_C", S::KIND_RENDER, GpuRS::POINTSCALE_C, I::VALUE_FLOAT},
    {"MultiSampleAntialias", S::KIND_RENDER, GpuRS::MULTISAMPLEANTIALIAS},
    {"MultiSampleMask", S::KIND_RENDER, GpuRS::MULTISAMPLEMASK},
    {"PatchEdgeStyle", S::KIND_RENDER, GpuRS::PATCHEDGESTYLE, I::VALUE_DWORD, I::INDEX_NONE, N_PATCHEDGE},
    {"DebugMonitorToken", S::KIND_RENDER, GpuRS::DEBUGMONITORTOKEN},
    {"PointSize_Max", S::KIND_RENDER, GpuRS::POINTSIZE_MAX, I::VALUE_FLOAT},
    {"IndexedVertexBlendEnable", S::KIND_RENDER, GpuRS::INDEXEDVERTEXBLENDENABLE},
    {"ColorWriteEnable", S::KIND_RENDER, GpuRS::COLORWRITEENABLE, I::VALUE_DWORD, I::INDEX_NONE, N_COLORWRITE},
    {"TweenFactor", S::KIND_RENDER, GpuRS::TWEENFACTOR, I::VALUE_FLOAT},
    {"BlendOp", S::KIND_RENDER, GpuRS::BLENDOP, I::VALUE_DWORD, I::INDEX_NONE, N_BLENDOP},
    {"PositionDegree", S::KIND_RENDER, GpuRS::POSITIONDEGREE, I::VALUE_DWORD, I::INDEX_NONE, N_DEGREE},
    {"NormalDegree", S::KIND_RENDER, GpuRS::NORMALDEGREE, I::VALUE_DWORD, I::INDEX_NONE, N_DEGREE},
    {"ScissorTestEnable", S::KIND_RENDER, GpuRS::SCISSORTESTENABLE},
    {"SlopeScaleDepthBias", S::KIND_RENDER, GpuRS::SLOPESCALEDEPTHBIAS, I::VALUE_FLOAT},
    {"AntialiasedLineEnable", S::KIND_RENDER, GpuRS::ANTIALIASEDLINEENABLE},
    {"MinTessellationLevel", S::KIND_RENDER, GpuRS::MINTESSELLATIONLEVEL, I::VALUE_FLOAT},
    {"MaxTessellationLevel", S::KIND_RENDER, GpuRS::MAXTESSELLATIONLEVEL, I::VALUE_FLOAT},
    {"AdaptiveTess_X", S::KIND_RENDER, GpuRS::ADAPTIVETESS_X, I::VALUE_FLOAT},
    {"AdaptiveTess_Y", S::KIND_RENDER, GpuRS::ADAPTIVETESS_Y, I::VALUE_FLOAT},
    {"AdaptiveTess_Z", S::KIND_RENDER, GpuRS::ADAPTIVETESS_Z, I::VALUE_FLOAT},
    {"AdaptiveTess_W", S::KIND_RENDER, GpuRS::ADAPTIVETESS_W, I::VALUE_FLOAT},
    {"EnableAdaptiveTessellation", S::KIND_RENDER, GpuRS::ENABLEADAPTIVETESSELLATION},
    {"TwoSidedStencilMode", S::KIND_RENDER, GpuRS::TWOSIDEDSTENCILMODE},
    {"CCW_StencilFail", S::KIND_RENDER, GpuRS::CCW_STENCILFAIL, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"CCW_StencilZFail", S::KIND_RENDER, GpuRS::CCW_STENCILZFAIL, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"CCW_StencilPass", S::KIND_RENDER, GpuRS::CCW_STENCILPASS, I::VALUE_DWORD, I::INDEX_NONE, N_STENCILOP},
    {"CCW_StencilFunc", S::KIND_RENDER, GpuRS::CCW_STENCILFUNC, I::VALUE_DWORD, I::INDEX_NONE, N_CMP},
    {"ColorWriteEnable1", S::KIND_RENDER, GpuRS::COLORWRITEENABLE1, I::VALUE_DWORD, I::INDEX_NONE, N_COLORWRITE},
    {"ColorWriteEnable2", S::KIND_RENDER, GpuRS::COLORWRITEENABLE2, I::VALUE_DWORD, I::INDEX_NONE, N_COLORWRITE},
    {"ColorWriteEnable3", S::KIND_RENDER, GpuRS::COLORWRITEENABLE3, I::VALUE_DWORD, I::INDEX_NONE, N_COLORWRITE},
    {"BlendFactor", S::KIND_RENDER, GpuRS::BLENDFACTOR, I::VALUE_COLOR},
    {"SRGBWriteEnable", S::KIND_RENDER, GpuRS::SRGBWRITEENABLE},
    {"DepthBias", S::KIND_RENDER, GpuRS::DEPTHBIAS, I::VALUE_FLOAT},
    {"Wrap8", S::KIND_RENDER, GpuRS::WRAP8 + 0, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap9", S::KIND_RENDER, GpuRS::WRAP8 + 1, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap10", S::KIND_RENDER, GpuRS::WRAP8 + 2, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap11", S::KIND_RENDER, GpuRS::WRAP8 + 3, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap12", S::KIND_RENDER, GpuRS::WRAP8 + 4, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap13", S::KIND_RENDER, GpuRS::WRAP8 + 5, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap14", S::KIND_RENDER, GpuRS::WRAP8 + 6, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"Wrap15", S::KIND_RENDER, GpuRS::WRAP15, I::VALUE_DWORD, I::INDEX_NONE, N_WRAP},
    {"SeparateAlphaBlendEnable", S::KIND_RENDER, GpuRS::SEPARATEALPHABLENDENABLE},
    {"SrcBlendAlpha", S::KIND_RENDER, GpuRS::SRCBLENDALPHA, I::VALUE_DWORD, I::INDEX_NONE, N_BLEND},
    {"DestBlendAlpha", S::KIND_RENDER, GpuRS::DESTBLENDALPHA, I::VALUE_DWORD, I::INDEX_NONE, N_BLEND},
    {"BlendOpAlpha", S::KIND_RENDER, GpuRS::BLENDOPALPHA, I::VALUE_DWORD, I::INDEX_NONE, N_BLENDOP},

    // Texture stage states.
    {"ColorOp", S::KIND_TEXTURE_STAGE, GpuTSS::COLOROP, I::VALUE_DWORD, I::INDEX_STAGE, N_TEXOP},
    {"ColorArg0", S::KIND_TEXTURE_STAGE, GpuTSS::COLORARG0, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"ColorArg1", S::KIND_TEXTURE_STAGE, GpuTSS::COLORARG1, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"ColorArg2", S::KIND_TEXTURE_STAGE, GpuTSS::COLORARG2, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"AlphaOp", S::KIND_TEXTURE_STAGE, GpuTSS::ALPHAOP, I::VALUE_DWORD, I::INDEX_STAGE, N_TEXOP},
    {"AlphaArg0", S::KIND_TEXTURE_STAGE, GpuTSS::ALPHAARG0, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"AlphaArg1", S::KIND_TEXTURE_STAGE, GpuTSS::ALPHAARG1, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"AlphaArg2", S::KIND_TEXTURE_STAGE, GpuTSS::ALPHAARG2, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"ResultArg", S::KIND_TEXTURE_STAGE, GpuTSS::RESULTARG, I::VALUE_DWORD, I::INDEX_STAGE, N_TA},
    {"BumpEnvMat00", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVMAT00, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"BumpEnvMat01", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVMAT01, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"BumpEnvMat10", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVMAT10, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"BumpEnvMat11", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVMAT11, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"TexCoordIndex", S::KIND_TEXTURE_STAGE, GpuTSS::TEXCOORDINDEX, I::VALUE_DWORD, I::INDEX_STAGE, N_TCI},
    {"BumpEnvLScale", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVLSCALE, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"BumpEnvLOffset", S::KIND_TEXTURE_STAGE, GpuTSS::BUMPENVLOFFSET, I::VALUE_FLOAT, I::INDEX_STAGE},
    {"TextureTransformFlags", S::KIND_TEXTURE_STAGE, GpuTSS::TEXTURETRANSFORMFLAGS, I::VALUE_DWORD, I::INDEX_STAGE,
     N_TTFF},
    {"Constant", S::KIND_TEXTURE_STAGE, GpuTSS::CONSTANT, I::VALUE_COLOR, I::INDEX_STAGE},

    // Textures, samplers, shaders and the fixed-function pipeline.
    {"Texture", S::KIND_TEXTURE, 0, I::VALUE_TEXTURE, I::INDEX_SAMPLER},
    {"Sampler", S::KIND_SAMPLER, 0, I::VALUE_SAMPLER, I::INDEX_SAMPLER},
    {"VertexShader", S::KIND_VERTEX_SHADER, 0, I::VALUE_SHADER},
    {"PixelShader", S::KIND_PIXEL_SHADER, 0, I::VALUE_SHADER},
    {"FVF", S::KIND_FVF, 0},
    {"NPatchMode", S::KIND_NPATCH, 0, I::VALUE_FLOAT},
    {"WorldTransform", S::KIND_TRANSFORM, GpuTS::WORLD, I::VALUE_MATRIX, I::INDEX_TRANSFORM},
    {"ViewTransform", S::KIND_TRANSFORM, GpuTS::VIEW, I::VALUE_MATRIX},
    {"ProjectionTransform", S::KIND_TRANSFORM, GpuTS::PROJECTION, I::VALUE_MATRIX},
    {"TextureTransform", S::KIND_TRANSFORM, GpuTS::TEXTURE0, I::VALUE_MATRIX, I::INDEX_STAGE},
    {"LightType", S::KIND_LIGHT, S::LIGHT_TYPE, I::VALUE_DWORD, I::INDEX_LIGHT, N_LIGHTTYPE},
    {"LightDiffuse", S::KIND_LIGHT, S::LIGHT_DIFFUSE, I::VALUE_VECTOR, I::INDEX_LIGHT},
    {"LightSpecular", S::KIND_LIGHT, S::LIGHT_SPECULAR, I::VALUE_VECTOR, I::INDEX_LIGHT},
    {"LightAmbient", S::KIND_LIGHT, S::LIGHT_AMBIENT, I::VALUE_VECTOR, I::INDEX_LIGHT},
    {"LightPosition", S::KIND_LIGHT, S::LIGHT_POSITION, I::VALUE_VECTOR, I::INDEX_LIGHT},
    {"LightDirection", S::KIND_LIGHT, S::LIGHT_DIRECTION, I::VALUE_VECTOR, I::INDEX_LIGHT},
    {"LightRange", S::KIND_LIGHT, S::LIGHT_RANGE, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightFalloff", S::KIND_LIGHT, S::LIGHT_FALLOFF, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightAttenuation0", S::KIND_LIGHT, S::LIGHT_ATTENUATION0, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightAttenuation1", S::KIND_LIGHT, S::LIGHT_ATTENUATION1, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightAttenuation2", S::KIND_LIGHT, S::LIGHT_ATTENUATION2, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightTheta", S::KIND_LIGHT, S::LIGHT_THETA, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightPhi", S::KIND_LIGHT, S::LIGHT_PHI, I::VALUE_FLOAT, I::INDEX_LIGHT},
    {"LightEnable", S::KIND_LIGHT_ENABLE, 0, I::VALUE_DWORD, I::INDEX_LIGHT},
    {"MaterialDiffuse", S::KIND_MATERIAL, S::MATERIAL_DIFFUSE, I::VALUE_VECTOR},
    {"MaterialAmbient", S::KIND_MATERIAL, S::MATERIAL_AMBIENT, I::VALUE_VECTOR},
    {"MaterialSpecular", S::KIND_MATERIAL, S::MATERIAL_SPECULAR, I::VALUE_VECTOR},
    {"MaterialEmissive", S::KIND_MATERIAL, S::MATERIAL_EMISSIVE, I::VALUE_VECTOR},
    {"MaterialPower", S::KIND_MATERIAL, S::MATERIAL_POWER, I::VALUE_FLOAT},
};

// Sampler states: with an index in passes, without one in sampler_state.
const GpuEffectStateInfo s_akSampler[] = {
    {"AddressU", S::KIND_SAMPLER, GpuSamp::ADDRESSU, I::VALUE_DWORD, I::INDEX_SAMPLER, N_ADDRESS},
    {"AddressV", S::KIND_SAMPLER, GpuSamp::ADDRESSV, I::VALUE_DWORD, I::INDEX_SAMPLER, N_ADDRESS},
    {"AddressW", S::KIND_SAMPLER, GpuSamp::ADDRESSW, I::VALUE_DWORD, I::INDEX_SAMPLER, N_ADDRESS},
    {"BorderColor", S::KIND_SAMPLER, GpuSamp::BORDERCOLOR, I::VALUE_COLOR, I::INDEX_SAMPLER},
    {"MagFilter", S::KIND_SAMPLER, GpuSamp::MAGFILTER, I::VALUE_DWORD, I::INDEX_SAMPLER, N_FILTER},
    {"MinFilter", S::KIND_SAMPLER, GpuSamp::MINFILTER, I::VALUE_DWORD, I::INDEX_SAMPLER, N_FILTER},
    {"MipFilter", S::KIND_SAMPLER, GpuSamp::MIPFILTER, I::VALUE_DWORD, I::INDEX_SAMPLER, N_FILTER},
    {"MipMapLodBias", S::KIND_SAMPLER, GpuSamp::MIPMAPLODBIAS, I::VALUE_FLOAT, I::INDEX_SAMPLER},
    {"MaxMipLevel", S::KIND_SAMPLER, GpuSamp::MAXMIPLEVEL, I::VALUE_DWORD, I::INDEX_SAMPLER},
    {"MaxAnisotropy", S::KIND_SAMPLER, GpuSamp::MAXANISOTROPY, I::VALUE_DWORD, I::INDEX_SAMPLER},
    {"SRGBTexture", S::KIND_SAMPLER, GpuSamp::SRGBTEXTURE, I::VALUE_DWORD, I::INDEX_SAMPLER},
    {"ElementIndex", S::KIND_SAMPLER, GpuSamp::ELEMENTINDEX, I::VALUE_DWORD, I::INDEX_SAMPLER},
    {"DMapOffset", S::KIND_SAMPLER, GpuSamp::DMAPOFFSET, I::VALUE_DWORD, I::INDEX_SAMPLER},
};

// The texture line of a sampler_state block. It is kept apart from the "Texture" row of the pass
// table because the two mean different things: that row has KIND_TEXTURE and an index, as in
// Texture[2], while this one has KIND_SAMPLER_TEXTURE and no index, since the block itself stands
// for the sampler. The store reader relies on the difference: it rejects KIND_TEXTURE inside a
// sampler block and KIND_SAMPLER_TEXTURE outside one.
const GpuEffectStateInfo s_kSamplerTexture = {"Texture", S::KIND_SAMPLER_TEXTURE, 0, I::VALUE_TEXTURE,
                                               I::INDEX_NONE};
} // namespace

// Walks the tables from front to back and returns the address of the matching row. The rows are
// static, so the pointer stays good for the whole run and must not be freed. The same name can
// lead to different rows depending on bSampler: "Texture" gives KIND_SAMPLER_TEXTURE with it and
// KIND_TEXTURE without it, while "ZEnable" is found only without it. "AddressU" gives the same row
// both ways.
const GpuEffectStateInfo* GpuEffectFindState(const char* pcName, bool bSampler)
{
    // strcasecmp needs two real strings, so a missing name is answered here as an unknown one.
    if (!pcName)
        return nullptr;
    // A sampler block is searched on its own and never falls through to the pass table. Otherwise
    // a render state such as CullMode would be accepted inside sampler_state.
    if (bSampler)
    {
        // Checked apart from the loop because s_akSampler has no "Texture" row. If it had one, the
        // pass lookup below, which also searches that table, would still stop at the row in
        // s_akRender.
        if (strcasecmp(pcName, "Texture") == 0)
            return &s_kSamplerTexture;
        // These rows carry INDEX_SAMPLER although a block writes its states without an index, so a
        // caller that asked with bSampler must not demand one because of uiIndex.
        for (const GpuEffectStateInfo& k : s_akSampler)
            if (strcasecmp(k.pcName, pcName) == 0)
                return &k;
        return nullptr;
    }
    // Despite its name this table also holds the texture stage, texture, shader, transform, light
    // and material states, so it covers what a pass can set apart from the sampler states.
    for (const GpuEffectStateInfo& k : s_akRender)
        if (strcasecmp(k.pcName, pcName) == 0)
            return &k;
    // Reached when the pass table has no match. No name stands in both tables, so the order of the
    // two searches doesn't change the result; a name added to both would be taken from s_akRender
    // here.
    for (const GpuEffectStateInfo& k : s_akSampler)
        if (strcasecmp(k.pcName, pcName) == 0)
            return &k;
    // The caller has to test for this before passing the row on, since GpuEffectStateValue takes a
    // reference and can't be given an absent row.
    return nullptr;
}

// Tries the words true and false first, then the group named by the row's uiNames. For CullMode,
// whose group is N_CULL, "ccw" gives 3; for FogTableMode "exp2" gives 2; for AlphaRef, which has
// no group, just true and false succeed. uiValue is written only on success, so on false the
// caller's number is still there. The result is a plain integer, never the bits of a float,
// whatever uiValue of the row says.
bool GpuEffectStateValue(const GpuEffectStateInfo& kState, const char* pcName, uint32_t& uiValue)
{
    // Comes before the first strcasecmp, which can't take a null pointer.
    if (!pcName)
        return false;
    // Accepted for every state, with or without a group. Switches such as ZWriteEnable have no
    // group and depend on this, and ZEnable gets its 1 from here and its 2 from UseW.
    if (strcasecmp(pcName, "true") == 0)
    {
        uiValue = 1;
        return true;
    }
    if (strcasecmp(pcName, "false") == 0)
    {
        uiValue = 0;
        return true;
    }
    // Leaves without a search when the row names no group or one outside the list. The test must
    // come after true and false, or the switches, which carry N_NONE, would lose both words.
    if (kState.uiNames == N_NONE || kState.uiNames >= N_COUNT)
        return false;
    // The group is compared before the text, which is cheap and also what keeps equal words apart:
    // "Zero" gives 1 for SrcBlend and 2 for StencilPass, since the first reads N_BLEND and the
    // second N_STENCILOP.
    for (const ValueName& k : s_akValues)
        if (k.uiTable == kState.uiNames && strcasecmp(k.pcName, pcName) == 0)
        {
            uiValue = k.uiValue;
            return true;
        }
    // The word may still exist in another group: "Gouraud" ends here for FillMode. Digits such as
    // "3" end here too, because numbers are not parsed in this function.
    return false;
}

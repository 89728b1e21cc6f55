/*
 * Supplies the plain numbers that callers and graphics backends exchange: result codes, formats,
 * state indices, flag words and capability bits. There is no state and almost no logic, only small
 * constexpr helpers that build format codes and shader version words, and a test for failed
 * results. Three kinds of value appear, and they are used differently: choices are compared whole,
 * flags are combined and tested bit by bit, and state numbers name a slot. Many groups follow
 * Direct3D 9 numbering with gaps, so neighbouring names need not have neighbouring values.
 */
#pragma once
// The numbering of the graphics-device interface. Every value keeps the
// number the renderer stores and passes (states, formats, usages, pools, lock
// flags, FVF bits, declaration types, caps bits, result codes), so that a
// backend translates them and callers read as their algorithms are written.
// Each group is an unscoped enum in its own namespace: the values convert to
// uint32_t where a device call takes a plain number.
#include <cstdint>

using GpuResult = int32_t;

// Puts the first character in the lowest byte, so the code reads in order in little-endian memory:
// 'D', 'X', 'T', '1' gives 0x31545844. The casts through uint8_t stop a negative char from
// spreading its sign into the higher bytes. Being constexpr, it can define enumerators.
constexpr uint32_t GpuFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

namespace GpuErr
{
// Each code but OK has its top bit set and so is negative as an int32_t, which GpuFailed relies
// on. The casts are needed because the hexadecimal literals do not fit a signed 32-bit enumerator
// unconverted.
enum : GpuResult
{
    OK = 0,
    FAIL = int32_t(0x80004005),
    OUTOFMEMORY = int32_t(0x8007000E),
    WRONGTEXTUREFORMAT = int32_t(0x88760818),
    UNSUPPORTEDCOLOROPERATION = int32_t(0x88760819),
    UNSUPPORTEDCOLORARG = int32_t(0x8876081A),
    UNSUPPORTEDALPHAOPERATION = int32_t(0x8876081B),
    UNSUPPORTEDALPHAARG = int32_t(0x8876081C),
    TOOMANYOPERATIONS = int32_t(0x8876081D),
    CONFLICTINGTEXTUREFILTER = int32_t(0x8876081E),
    UNSUPPORTEDFACTORVALUE = int32_t(0x8876081F),
    CONFLICTINGRENDERSTATE = int32_t(0x88760821),
    UNSUPPORTEDTEXTUREFILTER = int32_t(0x88760822),
    CONFLICTINGTEXTUREPALETTE = int32_t(0x88760826),
    DRIVERINTERNALERROR = int32_t(0x88760827),
    NOTFOUND = int32_t(0x88760866),
    MOREDATA = int32_t(0x88760867),
    DEVICELOST = int32_t(0x88760868),
    DEVICENOTRESET = int32_t(0x88760869),
    NOTAVAILABLE = int32_t(0x8876086A),
    INVALIDDEVICE = int32_t(0x8876086B),
    INVALIDCALL = int32_t(0x8876086C),
    OUTOFVIDEOMEMORY = int32_t(0x8876017C),
};
}
// Tests the sign only: INVALIDCALL is negative and fails, OK is 0 and passes, and a positive
// result would count as success too.
inline bool GpuFailed(GpuResult hr) { return hr < 0; }

namespace GpuFmt
{
// Holds both small numbers and four-character codes above 0x30000000, so a value cannot index a
// table directly. The packed colour names list channels from the highest bits down: an A8R8G8B8
// pixel lies in little-endian memory as B, G, R, A, and A8B8G8R8 as R, G, B, A.
enum : uint32_t
{
    UNKNOWN = 0,
    R8G8B8 = 20,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    R3G3B2 = 27,
    A8 = 28,
    A8R3G3B2 = 29,
    X4R4G4B4 = 30,
    A2B10G10R10 = 31,
    A8B8G8R8 = 32,
    X8B8G8R8 = 33,
    G16R16 = 34,
    A2R10G10B10 = 35,
    A16B16G16R16 = 36,
    A8P8 = 40,
    P8 = 41,
    L8 = 50,
    A8L8 = 51,
    A4L4 = 52,
    V8U8 = 60,
    L6V5U5 = 61,
    X8L8V8U8 = 62,
    Q8W8V8U8 = 63,
    V16U16 = 64,
    A2W10V10U10 = 67,
    UYVY = GpuFourCC('U', 'Y', 'V', 'Y'),
    R8G8_B8G8 = GpuFourCC('R', 'G', 'B', 'G'),
    YUY2 = GpuFourCC('Y', 'U', 'Y', '2'),
    G8R8_G8B8 = GpuFourCC('G', 'R', 'G', 'B'),
    DXT1 = GpuFourCC('D', 'X', 'T', '1'),
    DXT2 = GpuFourCC('D', 'X', 'T', '2'),
    DXT3 = GpuFourCC('D', 'X', 'T', '3'),
    DXT4 = GpuFourCC('D', 'X', 'T', '4'),
    DXT5 = GpuFourCC('D', 'X', 'T', '5'),
    // The depth formats do not form a clean range: L16, a luminance format, is 81, between D16 and
    // D32F_LOCKABLE, and DF16 and DF24 are four-character codes. Test for depth by name, not by
    // bounds.
    D16_LOCKABLE = 70,
    D32 = 71,
    D15S1 = 73,
    D24S8 = 75,
    D24X8 = 77,
    D24X4S4 = 79,
    D16 = 80,
    L16 = 81,
    D32F_LOCKABLE = 82,
    D24FS8 = 83,
    VERTEXDATA = 100,
    INDEX16 = 101,
    INDEX32 = 102,
    Q16W16V16U16 = 110,
    MULTI2_ARGB8 = GpuFourCC('M', 'E', 'T', '1'),
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    CxV8U8 = 117,
    // Vendor depth textures, named by their four-character codes.
    DF16 = GpuFourCC('D', 'F', '1', '6'),
    DF24 = GpuFourCC('D', 'F', '2', '4'),
};
}

namespace GpuRS
{
// State numbers, not flags. The value set for a state is a 32-bit word; float states such as
// FOGSTART, POINTSIZE and DEPTHBIAS carry the bits of the float, so 1.0 is passed as 0x3F800000
// and not as 1.
enum : uint32_t
{
    ZENABLE = 7,
    FILLMODE = 8,
    SHADEMODE = 9,
    ZWRITEENABLE = 14,
    ALPHATESTENABLE = 15,
    LASTPIXEL = 16,
    SRCBLEND = 19,
    DESTBLEND = 20,
    CULLMODE = 22,
    ZFUNC = 23,
    ALPHAREF = 24,
    ALPHAFUNC = 25,
    DITHERENABLE = 26,
    ALPHABLENDENABLE = 27,
    FOGENABLE = 28,
    SPECULARENABLE = 29,
    FOGCOLOR = 34,
    FOGTABLEMODE = 35,
    FOGSTART = 36,
    FOGEND = 37,
    FOGDENSITY = 38,
    RANGEFOGENABLE = 48,
    STENCILENABLE = 52,
    STENCILFAIL = 53,
    STENCILZFAIL = 54,
    STENCILPASS = 55,
    STENCILFUNC = 56,
    STENCILREF = 57,
    STENCILMASK = 58,
    STENCILWRITEMASK = 59,
    TEXTUREFACTOR = 60,
    // WRAP0 + n holds only for n up to 7. WRAP0 + 8 would be 136, which is CLIPPING; the sets from
    // 8 on count from WRAP8, so set 9 is 199.
    WRAP0 = 128,
    WRAP7 = 135,
    CLIPPING = 136,
    LIGHTING = 137,
    AMBIENT = 139,
    FOGVERTEXMODE = 140,
    COLORVERTEX = 141,
    LOCALVIEWER = 142,
    NORMALIZENORMALS = 143,
    DIFFUSEMATERIALSOURCE = 145,
    SPECULARMATERIALSOURCE = 146,
    AMBIENTMATERIALSOURCE = 147,
    EMISSIVEMATERIALSOURCE = 148,
    VERTEXBLEND = 151,
    CLIPPLANEENABLE = 152,
    POINTSIZE = 154,
    POINTSIZE_MIN = 155,
    POINTSPRITEENABLE = 156,
    POINTSCALEENABLE = 157,
    POINTSCALE_A = 158,
    POINTSCALE_B = 159,
    POINTSCALE_C = 160,
    MULTISAMPLEANTIALIAS = 161,
    MULTISAMPLEMASK = 162,
    PATCHEDGESTYLE = 163,
    DEBUGMONITORTOKEN = 165,
    POINTSIZE_MAX = 166,
    INDEXEDVERTEXBLENDENABLE = 167,
    COLORWRITEENABLE = 168,
    TWEENFACTOR = 170,
    BLENDOP = 171,
    POSITIONDEGREE = 172,
    NORMALDEGREE = 173,
    SCISSORTESTENABLE = 174,
    SLOPESCALEDEPTHBIAS = 175,
    ANTIALIASEDLINEENABLE = 176,
    MINTESSELLATIONLEVEL = 178,
    MAXTESSELLATIONLEVEL = 179,
    ADAPTIVETESS_X = 180,
    ADAPTIVETESS_Y = 181,
    ADAPTIVETESS_Z = 182,
    ADAPTIVETESS_W = 183,
    ENABLEADAPTIVETESSELLATION = 184,
    TWOSIDEDSTENCILMODE = 185,
    // With TWOSIDEDSTENCILMODE on, these four serve counter-clockwise faces and the plain STENCIL
    // states the clockwise ones. Reference and masks have no second copy and are shared by both.
    CCW_STENCILFAIL = 186,
    CCW_STENCILZFAIL = 187,
    CCW_STENCILPASS = 188,
    CCW_STENCILFUNC = 189,
    // The write masks of render targets 1 to 3 follow one another, but target 0 uses
    // COLORWRITEENABLE at 168, so it needs a case of its own.
    COLORWRITEENABLE1 = 190,
    COLORWRITEENABLE2 = 191,
    COLORWRITEENABLE3 = 192,
    BLENDFACTOR = 193,
    SRGBWRITEENABLE = 194,
    DEPTHBIAS = 195,
    WRAP8 = 198,
    WRAP15 = 205,
    SEPARATEALPHABLENDENABLE = 206,
    SRCBLENDALPHA = 207,
    DESTBLENDALPHA = 208,
    BLENDOPALPHA = 209,
    // One past the highest state number.
    COUNT = 256,
};
}

namespace GpuTSS
{
// States of one texture stage. The numbers have gaps (12 to 21, 25, 29 to 31), so a loop up to
// COUNT also passes values that name no state.
enum : uint32_t
{
    COLOROP = 1,
    COLORARG1 = 2,
    COLORARG2 = 3,
    ALPHAOP = 4,
    ALPHAARG1 = 5,
    ALPHAARG2 = 6,
    BUMPENVMAT00 = 7,
    BUMPENVMAT01 = 8,
    BUMPENVMAT10 = 9,
    BUMPENVMAT11 = 10,
    TEXCOORDINDEX = 11,
    BUMPENVLSCALE = 22,
    BUMPENVLOFFSET = 23,
    TEXTURETRANSFORMFLAGS = 24,
    COLORARG0 = 26,
    ALPHAARG0 = 27,
    RESULTARG = 28,
    CONSTANT = 32,
    COUNT = 33,
};
}

namespace GpuSamp
{
// Counts from 1 and has no COUNT; a table indexed by these values needs 14 slots, with slot 0
// unused.
enum : uint32_t
{
    ADDRESSU = 1,
    ADDRESSV = 2,
    ADDRESSW = 3,
    BORDERCOLOR = 4,
    MAGFILTER = 5,
    MINFILTER = 6,
    MIPFILTER = 7,
    MIPMAPLODBIAS = 8,
    MAXMIPLEVEL = 9,
    MAXANISOTROPY = 10,
    SRGBTEXTURE = 11,
    ELEMENTINDEX = 12,
    DMAPOFFSET = 13,
};
}

// Values of the states above that callers name.
namespace GpuZB { enum : uint32_t { DISABLE = 0, ENABLE = 1, USEW = 2 }; }
namespace GpuFill { enum : uint32_t { POINT = 1, WIREFRAME = 2, SOLID = 3 }; }
namespace GpuShade { enum : uint32_t { FLAT = 1, GOURAUD = 2, PHONG = 3 }; }
namespace GpuCull { enum : uint32_t { NONE = 1, CW = 2, CCW = 3 }; }
namespace GpuFog { enum : uint32_t { NONE = 0, EXP = 1, EXP2 = 2, LINEAR = 3 }; }
namespace GpuCmp
{
// Less one, the value is a set of bits: 1 for less, 2 for equal, 4 for greater. LESSEQUAL is 4,
// and 4 - 1 = 3 is less plus equal. OpenGL numbers its comparisons in the same order from
// GL_NEVER, so GL_NEVER + value - 1 translates them.
enum : uint32_t { NEVER = 1, LESS = 2, EQUAL = 3, LESSEQUAL = 4, GREATER = 5, NOTEQUAL = 6, GREATEREQUAL = 7, ALWAYS = 8 };
}
namespace GpuBlend
{
// ZERO is 1, so a zero-filled state table does not mean a factor of zero; it holds no listed
// factor at all.
enum : uint32_t
{
    ZERO = 1, ONE = 2, SRCCOLOR = 3, INVSRCCOLOR = 4, SRCALPHA = 5, INVSRCALPHA = 6,
    DESTALPHA = 7, INVDESTALPHA = 8, DESTCOLOR = 9, INVDESTCOLOR = 10, SRCALPHASAT = 11,
};
}
namespace GpuStencilOp
{
// INCRSAT and DECRSAT stop at the ends of the range, INCR and DECR wrap: with 8 stencil bits, 255
// goes to 255 under INCRSAT and to 0 under INCR.
enum : uint32_t { KEEP = 1, ZERO = 2, REPLACE = 3, INCRSAT = 4, DECRSAT = 5, INVERT = 6, INCR = 7, DECR = 8 };
}
namespace GpuTexOp { enum : uint32_t { DISABLE = 1, SELECTARG1 = 2, SELECTARG2 = 3, MODULATE = 4 }; }
namespace GpuTA { enum : uint32_t { DIFFUSE = 0, CURRENT = 1, TEXTURE = 2 }; }
namespace GpuTexFilter { enum : uint32_t { NONE = 0, POINT = 1, LINEAR = 2, ANISOTROPIC = 3 }; }
namespace GpuVBF { enum : uint32_t { DISABLE = 0, WEIGHTS1 = 1, WEIGHTS2 = 2, WEIGHTS3 = 3 }; }

namespace GpuUsage
{
// Flags to be combined, unlike the pool values below, of which a resource has exactly one.
enum : uint32_t
{
    RENDERTARGET = 0x1,
    DEPTHSTENCIL = 0x2,
    WRITEONLY = 0x8,
    SOFTWAREPROCESSING = 0x10,
    DONOTCLIP = 0x20,
    POINTS = 0x40,
    RTPATCHES = 0x80,
    NPATCHES = 0x100,
    DYNAMIC = 0x200,
    AUTOGENMIPMAP = 0x400,
    DMAP = 0x4000,
};
}

namespace GpuPool { enum : uint32_t { DEFAULT = 0, MANAGED = 1, SYSTEMMEM = 2, SCRATCH = 3 }; }

namespace GpuLock
{
enum : uint32_t
{
    READONLY = 0x10,
    NOSYSLOCK = 0x800,
    NOOVERWRITE = 0x1000,
    DISCARD = 0x2000,
    DONOTWAIT = 0x4000,
    NO_DIRTY_UPDATE = 0x8000,
};
}

namespace GpuFVF
{
// The position is a field and not a set of flags: XYZB1 (0x6) contains the bits of both XYZ and
// XYZRHW. Mask with POSITION_MASK and compare whole. For 0x152, the mask 0x400E leaves 0x2, so the
// position is XYZ, with NORMAL, DIFFUSE and one texture coordinate set besides.
enum : uint32_t
{
    RESERVED0 = 0x1,
    POSITION_MASK = 0x400E,
    XYZ = 0x2,
    XYZRHW = 0x4,
    XYZB1 = 0x6,
    XYZB2 = 0x8,
    XYZB3 = 0xA,
    XYZB4 = 0xC,
    XYZB5 = 0xE,
    XYZW = 0x4002,
    NORMAL = 0x10,
    PSIZE = 0x20,
    DIFFUSE = 0x40,
    SPECULAR = 0x80,
    // The number of coordinate sets is (fvf & TEXCOUNT_MASK) >> TEXCOUNT_SHIFT, so 0x152 gives 1.
    // TEX3 is the count 3 and not a third flag; or-ing TEX1 with TEX2 gives it as well.
    TEXCOUNT_MASK = 0xF00,
    TEXCOUNT_SHIFT = 8,
    TEX0 = 0x000,
    TEX1 = 0x100,
    TEX2 = 0x200,
    TEX3 = 0x300,
    TEX4 = 0x400,
    TEX5 = 0x500,
    TEX6 = 0x600,
    TEX7 = 0x700,
    TEX8 = 0x800,
    LASTBETA_UBYTE4 = 0x1000,
    LASTBETA_D3DCOLOR = 0x8000,
};
}

namespace GpuDeclType
{
// One byte wide, as are the method and usage groups. A trailing N marks integers scaled to a unit
// range: 255 in UBYTE4 reads as 255.0, in UBYTE4N as 1.0.
enum : uint8_t
{
    FLOAT1 = 0, FLOAT2 = 1, FLOAT3 = 2, FLOAT4 = 3, COLOR = 4, UBYTE4 = 5, SHORT2 = 6, SHORT4 = 7,
    UBYTE4N = 8, SHORT2N = 9, SHORT4N = 10, USHORT2N = 11, USHORT4N = 12, UDEC3 = 13, DEC3N = 14,
    FLOAT16_2 = 15, FLOAT16_4 = 16, UNUSED = 17,
};
}
namespace GpuDeclMethod { enum : uint8_t { DEFAULT = 0, PARTIALU = 1, PARTIALV = 2, CROSSUV = 3, UV = 4, LOOKUP = 5, LOOKUPPRESAMPLED = 6 }; }
namespace GpuDeclUsage
{
enum : uint8_t
{
    POSITION = 0, BLENDWEIGHT = 1, BLENDINDICES = 2, NORMAL = 3, PSIZE = 4, TEXCOORD = 5, TANGENT = 6,
    BINORMAL = 7, TESSFACTOR = 8, POSITIONT = 9, COLOR = 10, FOG = 11, DEPTH = 12, SAMPLE = 13,
};
}

namespace GpuDevType { enum : uint32_t { HAL = 1, REF = 2, SW = 3, NULLREF = 4 }; }
namespace GpuRType
{
// Starts at 1, so the 0 that GpuSystem::GetType returns matches none of the resource types.
enum : uint32_t { SURFACE = 1, VOLUME = 2, TEXTURE = 3, VOLUMETEXTURE = 4, CUBETEXTURE = 5, VERTEXBUFFER = 6, INDEXBUFFER = 7 };
}
// Types 2-16 are that many samples.
namespace GpuMultisample { enum : uint32_t { NONE = 0, NONMASKABLE = 1, SAMPLES_2 = 2, SAMPLES_4 = 4, SAMPLES_16 = 16 }; }
namespace GpuClear { enum : uint32_t { TARGET = 0x1, ZBUFFER = 0x2, STENCIL = 0x4 }; }
namespace GpuPrim
{
// Draws count primitives, and the type decides the vertices: 10 triangles take 30 as a list, but
// 12 as a strip or fan; 10 lines take 20 as a list and 11 as a strip.
enum : uint32_t { POINTLIST = 1, LINELIST = 2, LINESTRIP = 3, TRIANGLELIST = 4, TRIANGLESTRIP = 5, TRIANGLEFAN = 6 };
}
namespace GpuTS { enum : uint32_t { VIEW = 2, PROJECTION = 3, TEXTURE0 = 16, WORLD = 256 }; }
namespace GpuSwap { enum : uint32_t { DISCARD = 1, FLIP = 2, COPY = 3 }; }
namespace GpuPresentFlag { enum : uint32_t { LOCKABLE_BACKBUFFER = 0x1 }; }
namespace GpuPresentInterval
{
// The intervals are separate bits, so that a caps word can hold several: THREE is 0x4 and FOUR
// 0x8. Translate them by case and do not use the value as a count of refreshes.
enum : uint32_t { DEFAULT = 0, ONE = 0x1, TWO = 0x2, THREE = 0x4, FOUR = 0x8, IMMEDIATE = 0x80000000 };
}
namespace GpuCreate
{
// The three VERTEXPROCESSING bits are alternatives, of which device creation takes one; the others
// can be added to it.
enum : uint32_t
{
    FPU_PRESERVE = 0x2,
    MULTITHREADED = 0x4,
    PUREDEVICE = 0x10,
    SOFTWARE_VERTEXPROCESSING = 0x20,
    HARDWARE_VERTEXPROCESSING = 0x40,
    MIXED_VERTEXPROCESSING = 0x80,
};
}

// Bits of the caps record's words.
namespace GpuRasterCaps
{
// A bit has meaning only within its own caps word: 0x20000 is ANISOTROPY here, CUBEMAP_POW2 among
// the texture caps and SEPARATEALPHABLEND among the misc caps.
enum : uint32_t
{
    DITHER = 0x1,
    ZTEST = 0x10,
    FOGVERTEX = 0x80,
    FOGTABLE = 0x100,
    MIPMAPLODBIAS = 0x2000,
    ZBUFFERLESSHSR = 0x8000,
    FOGRANGE = 0x10000,
    ANISOTROPY = 0x20000,
    WBUFFER = 0x40000,
    WFOG = 0x100000,
    ZFOG = 0x200000,
    COLORPERSPECTIVE = 0x400000,
    SCISSORTEST = 0x1000000,
    SLOPESCALEDEPTHBIAS = 0x2000000,
    DEPTHBIAS = 0x4000000,
    MULTISAMPLE_TOGGLE = 0x8000000,
};
}
namespace GpuAddressCaps
{
enum : uint32_t { WRAP = 0x1, MIRROR = 0x2, CLAMP = 0x4, BORDER = 0x8, INDEPENDENTUV = 0x10, MIRRORONCE = 0x20 };
}
namespace GpuTextureCaps
{
// POW2, SQUAREONLY and CUBEMAP_POW2 state restrictions, so a set bit means less is possible. POW2
// together with NONPOW2CONDITIONAL allows other sizes under conditions; with POW2 clear, sizes are
// not tied to powers of two.
enum : uint32_t
{
    PERSPECTIVE = 0x1,
    POW2 = 0x2,
    ALPHA = 0x4,
    SQUAREONLY = 0x20,
    NONPOW2CONDITIONAL = 0x100,
    PROJECTED = 0x400,
    CUBEMAP = 0x800,
    VOLUMEMAP = 0x2000,
    MIPMAP = 0x4000,
    MIPVOLUMEMAP = 0x8000,
    MIPCUBEMAP = 0x10000,
    CUBEMAP_POW2 = 0x20000,
};
}
namespace GpuMiscCaps
{
enum : uint32_t
{
    MASKZ = 0x2,
    CULLNONE = 0x10,
    CULLCW = 0x20,
    CULLCCW = 0x40,
    COLORWRITEENABLE = 0x80,
    BLENDOP = 0x800,
    SEPARATEALPHABLEND = 0x20000,
    MRTINDEPENDENTBITDEPTHS = 0x40000,
};
}
namespace GpuPS20Caps
{
enum : uint32_t { ARBITRARYSWIZZLE = 0x1, GRADIENTINSTRUCTIONS = 0x2, PREDICATION = 0x4, NODEPENDENTREADLIMIT = 0x8 };
}
namespace GpuDevCaps
{
enum : uint32_t { HWTRANSFORMANDLIGHT = 0x10000, PUREDEVICE = 0x100000, HWRASTERIZATION = 0x80000 };
}

// Shader versions as the caps record holds them.
constexpr uint32_t GpuVertexShaderVersion(uint32_t uMajor, uint32_t uMinor) { return 0xFFFE0000 | uMajor << 8 | uMinor; }
// Version 3.0 gives 0xFFFF0300, the same form as a blob's uiShaderVersion. Major and minor must
// each stay below 256 or they run into the neighbouring field. Compare versions by size only
// within one stage, since each pixel version is numerically above each vertex version.
constexpr uint32_t GpuPixelShaderVersion(uint32_t uMajor, uint32_t uMinor) { return 0xFFFF0000 | uMajor << 8 | uMinor; }

namespace GpuLightType { enum : uint32_t { POINT = 1, SPOT = 2, DIRECTIONAL = 3 }; }
// Where lighting takes a material colour from.
namespace GpuMCS { enum : uint32_t { MATERIAL = 0, COLOR1 = 1, COLOR2 = 2 }; }

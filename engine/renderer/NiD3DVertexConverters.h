#pragma once
// The shader framework's vertex converters and the table that maps a
// destination declaration type and a source format to one of them. The
// table lives from renderer library start-up to shut-down; the Direct3D 9
// stream declaration fills its cells.
#include <cstdint>

#include "engine/renderer/NiD3DConversionJob.h"

namespace NiD3DVertexConverters
{
constexpr uint32_t DEST_TYPES = 18;
constexpr uint32_t FORMAT_CELLS = 38;

// The table starts with every cell empty; Destroy frees it.
void CreateTable();
void DestroyTable();
bool TableExists();
void SetConverter(uint32_t uiDestType, uint32_t uiFormat, NiD3DVertexConverter pfnConverter);
// Null when the table, the destination's cells or the cell are missing.
NiD3DVertexConverter GetConverter(uint32_t uiDestType, uint32_t uiFormat);
// Size in bytes of a declaration type (0 for UNUSED and beyond).
uint32_t TypeSize(uint32_t uiDestType);

uint32_t WriteNothing(const NiD3DConversionJob& kJob);
// Destination-size bytes of each element; the index map is honoured.
uint32_t Copy(const NiD3DConversionJob& kJob);
// Copy of packed 12-byte elements without an index map, one 16-byte move
// each but for the last: the four bytes after every other destination
// element are overwritten and must be written again afterwards.
uint32_t CopyOverwritingAfter(const NiD3DConversionJob& kJob);
// The source element, then zeros up to the destination element.
uint32_t CopyAndPad(const NiD3DConversionJob& kJob);
// Integer kinds to floats: uint32 x 2^-32, uint16 / 65535, zero-extended
// byte / 127 - 1, unsigned byte / 255, int32 x 2^-31, int16 / 32767;
// missing components are zero, and without a source every float is zero.
uint32_t IntegerToFloat(const NiD3DConversionJob& kJob);
// x, y, z and 1 - x - y - z as bytes of 255ths; 0x40404040 without a source.
uint32_t ThreeWeightsToBytes(const NiD3DConversionJob& kJob);
// Float r, g, b (a) to A << 24 | R << 16 | G << 8 | B, alpha 255 for three
// components; 0xFFFFFFFF without a source.
uint32_t FloatToColor(const NiD3DConversionJob& kJob);
// The 32-bit value; 0xFFFFFFFF without a source.
uint32_t PackedCopy(const NiD3DConversionJob& kJob);
// The high bytes of four 16-bit components as R, G, B and A of a D3DCOLOR;
// 0xFFFFFFFF without a source.
uint32_t ShortsToColor(const NiD3DConversionJob& kJob);
// The 1-4 source bytes then zeros up to four; 0xFF bytes without a source.
uint32_t BytesToBytes(const NiD3DConversionJob& kJob);

// uiCount packed elements of uiSize bytes to a destination of uiStride.
void CopyStrided(const void* pvSource, void* pvDest, uint32_t uiSize, uint32_t uiCount, uint32_t uiStride);
// Floats saturated into a channel and rounded half away from zero.
uint8_t UnitToByte(float fValue);
// A << 24 | R << 16 | G << 8 | B from floats r, g, b, a.
uint32_t PackColor(float fR, float fG, float fB, float fA);
}

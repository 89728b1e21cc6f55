#pragma once
// Packing of a geometry's record, or of one skin partition's, when it is
// drawn: the record takes the counts and lists it draws, and its streams and
// indices are written where the dirty bits say.
#include <cstdint>

#include "engine/scene/NiSkinPartition.h"

class NiD3DExtraStreamSource;
class NiD3DStreamDeclaration;
class NiDX9GeometryBufferData;
class NiDX9Renderer;
class NiGeometryData;
class NiSkinInstance;

namespace NiD3DDrawPacking
{
// The counts and lists the record draws: the partition's, or the data's
// strips or triangles (active vertices). False when the data are neither.
bool SetDrawnLists(NiDX9GeometryBufferData& kRecord, const NiGeometryData& kData,
                   const NiSkinPartition::Partition* pkPartition);

// uiDirty are the revision bits to honour; a record without valid buffers,
// or with another stream count than the declaration's, is packed whole.
// pkExtra feeds the declaration's extra-stream entries (may be null).
// False when a used stream or the indices could not be packed.
bool PackRecord(NiDX9Renderer& kRenderer, NiD3DStreamDeclaration* pkDeclaration, NiGeometryData& kData,
                const NiSkinInstance* pkSkin, NiSkinPartition::Partition* pkPartition,
                const NiD3DExtraStreamSource* pkExtra, NiDX9GeometryBufferData& kRecord, uint32_t uiDirty);
}

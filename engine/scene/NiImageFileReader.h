#pragma once
// A reader of one family of image files. The whole file is taken into memory
// first and parsed through one bounded reader, so every count, offset and
// length is checked against the bytes that are really there; a file that
// ends early fails the image and leaves the caller's pixel data untouched.
#include <cstdint>

#include "engine/scene/NiPixelLayout.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"

class CritSection;
class NiPixelData;
class NiImageInput;
class SceneBinaryStream;

class NiImageFileReader : public CQHeapObject
{
public:
    // Files larger than this are refused before they are read.
    static constexpr uint32_t MAX_FILE_SIZE = 0x7FFFFFF0;

    NiImageFileReader();
    virtual ~NiImageFileReader();
    NiImageFileReader(const NiImageFileReader&) = delete;
    NiImageFileReader& operator=(const NiImageFileReader&) = delete;

    // The extension with its dot, compared without regard to case.
    virtual bool AcceptsExtension(const char* pcExtension) const = 0;
    // New pixel data, or pkOptional refilled when it has the image's size,
    // layout and level count; null on any refusal.
    virtual RefPtr<NiPixelData> ReadImage(SceneBinaryStream& kFile, NiPixelData* pkOptional);
    virtual bool ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight,
                                 NiPixelLayout& kLayout, bool& bMipmap);

    // The same over bytes already in memory (fuzzing and benchmarks).
    RefPtr<NiPixelData> ReadImageFromMemory(const void* pvData, uint32_t uiSize, NiPixelData* pkOptional);

protected:
    // Parses the header into the fields below; false refuses the file.
    virtual bool ParseHeader(NiImageInput& kInput) = 0;
    // Fills every level of a pixel data made from the header; false (or a
    // failed reader) refuses the image.
    virtual bool ParsePixels(NiImageInput& kInput, NiPixelData& kData) = 0;
    // False when the bytes after the header cannot hold the image the header
    // describes; checked before the pixel data is allocated, so that a short
    // file never makes a large allocation.
    virtual bool DataCanHold(uint64_t uRemaining) const = 0;

    CritSection& GetLock() { return *m_pkLock; }

    // The last header read.
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    uint32_t m_uiLevels = 1;
    bool m_bMipmap = false;
    NiPixelLayout m_kLayout;

private:
    RefPtr<NiPixelData> DecodeImage(const uint8_t* pucData, uint32_t uiSize, NiPixelData* pkOptional);

    CritSection* m_pkLock;
};

// True when the extension (with its dot) is one of the null-terminated list.
bool ImageExtensionIn(const char* pcExtension, const char* const* ppcList);

/*
 * Turns the bytes of an image file into pixel data, with the format itself left to a subclass.
 * ReadImage gathers the stream and meets ReadImageFromMemory in DecodeImage, which runs
 * ParseHeader, DataCanHold and ParsePixels in that order; ReadImageHeader stops after the first.
 * ParseHeader leaves its results in the reader's own fields, so the lock is held from there until
 * the last use of those fields.
 */
#include "engine/scene/NiImageFileReader.h"

#include <cstring>
#include <strings.h>

#include "engine/scene/NiPixelData.h"
#include "engine/scene/NiImageInput.h"
#include "engine/scene/NiSystem.h"

namespace
{
// The bytes of a file, engine-allocated.
struct FileBytes
{
    uint8_t* m_pucData = nullptr;
    uint32_t m_uiSize = 0;
    ~FileBytes() { NiContainerFree(m_pucData); }

    bool ReadAll(SceneBinaryStream& kFile)
    {
        uint32_t uiCapacity = 0;
        for (;;)
        {
            if (m_uiSize == uiCapacity)
            {
                if (uiCapacity >= NiImageFileReader::MAX_FILE_SIZE)
                    return false;
                uint64_t uNew = uiCapacity ? (uint64_t)uiCapacity * 2 : 65536;
                // The buffer doubles from 65536 bytes up to 0x40000000; the next doubling,
                // 0x80000000, is cut to the limit here, which keeps the sizes within 32 bits.
                if (uNew > NiImageFileReader::MAX_FILE_SIZE)
                    uNew = NiImageFileReader::MAX_FILE_SIZE;
                uint8_t* pucNew = static_cast<uint8_t*>(NiContainerAlloc((size_t)uNew));
                if (!pucNew)
                    return false;
                if (m_uiSize)
                    std::memcpy(pucNew, m_pucData, m_uiSize);
                NiContainerFree(m_pucData);
                m_pucData = pucNew;
                uiCapacity = (uint32_t)uNew;
            }
            const uint32_t uiRead = kFile.Read(m_pucData + m_uiSize, uiCapacity - m_uiSize);
            // A read may give fewer bytes than asked for, so only a read of zero ends the loop. An
            // empty stream succeeds with size 0, and the header parse then meets an empty input.
            if (!uiRead)
                return true;
            m_uiSize += uiRead;
        }
    }
};
} // namespace

bool ImageExtensionIn(const char* pcExtension, const char* const* ppcList)
{
    if (!pcExtension)
        return false;
    for (; *ppcList; ppcList++)
    {
        if (strcasecmp(pcExtension, *ppcList) == 0)
            return true;
    }
    return false;
}

NiImageFileReader::NiImageFileReader() : m_pkLock(new CritSection)
{
}

NiImageFileReader::~NiImageFileReader()
{
    delete m_pkLock;
}

RefPtr<NiPixelData> NiImageFileReader::ReadImage(SceneBinaryStream& kFile, NiPixelData* pkOptional)
{
    FileBytes kBytes;
    if (!kBytes.ReadAll(kFile))
        return nullptr;
    return DecodeImage(kBytes.m_pucData, kBytes.m_uiSize, pkOptional);
}

RefPtr<NiPixelData> NiImageFileReader::ReadImageFromMemory(const void* pvData, uint32_t uiSize, NiPixelData* pkOptional)
{
    return DecodeImage(static_cast<const uint8_t*>(pvData), uiSize, pkOptional);
}

bool NiImageFileReader::ReadImageHeader(SceneBinaryStream& kFile, uint32_t& uiWidth, uint32_t& uiHeight,
                                        NiPixelLayout& kLayout, bool& bMipmap)
{
    FileBytes kBytes;
    if (!kBytes.ReadAll(kFile))
        return false;
    // Taken after the file has been read, so slow file access does not hold up other users of this
    // reader.
    CritSectionLock kLock(GetLock());
    NiImageInput kInput(kBytes.m_pucData, kBytes.m_uiSize);
    if (!ParseHeader(kInput) || kInput.HasFailed())
        return false;
    uiWidth = m_uiWidth;
    uiHeight = m_uiHeight;
    kLayout = m_kLayout;
    bMipmap = m_bMipmap;
    return true;
}

RefPtr<NiPixelData> NiImageFileReader::DecodeImage(const uint8_t* pucData, uint32_t uiSize, NiPixelData* pkOptional)
{
    CritSectionLock kLock(GetLock());
    NiImageInput kInput(pucData, uiSize);
    // Reads past the end give zeros that ParseHeader may take for real values, so the input's
    // failed state is tested as well as its answer.
    if (!ParseHeader(kInput) || kInput.HasFailed())
        return nullptr;
    // Decoded into new pixel data, so that a refusal halfway never leaves
    // the caller's pixel data half overwritten.
    if (!DataCanHold(kInput.GetRemaining()))
        return nullptr;
    NiPixelDataPtr spData = NiPixelData::Create(m_uiWidth, m_uiHeight, m_kLayout, m_uiLevels);
    if (!spData || !ParsePixels(kInput, *spData) || kInput.HasFailed())
        return nullptr;
    // Any mismatch gives the caller the new object and leaves pkOptional alone, so the returned
    // pointer is the one to use.
    if (pkOptional && pkOptional->GetWidth(0) == m_uiWidth && pkOptional->GetHeight(0) == m_uiHeight &&
        pkOptional->GetLayout().IsSame(m_kLayout) &&
        pkOptional->GetNumMipmapLevels() == spData->GetNumMipmapLevels() &&
        pkOptional->GetTotalSizeInBytes() == spData->GetTotalSizeInBytes())
    {
        std::memcpy(pkOptional->GetPixels(0), spData->GetPixels(0), spData->GetTotalSizeInBytes());
        if (spData->GetPalette())
            pkOptional->SetPalette(spData->GetPalette());
        pkOptional->MarkAsChanged();
        return pkOptional;
    }
    return spData;
}

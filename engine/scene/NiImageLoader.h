#pragma once
// The current image loader reads image files through its readers, reports
// their size and layout, and converts pixel data between layouts. The basic
// loader knows only scene files holding pixel data and converts nothing but
// copies; the full loader holds every reader and converts between the
// standard layouts, decompresses DXT, builds mipmap chains and bump maps.
#include <cstdint>

#include "engine/scene/DxtDecoder.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiPixelLayout.h"

class NiImageFileReader;
class NiPixelData;
class NiSceneImageFileReader;
struct TexturePrefs;

class NiImageLoaderBase : public NiRefObject
{
public:
    // File names handled by the loader are at most this long.
    static constexpr uint32_t MAX_PATH_LENGTH = 259;

    NiImageLoaderBase();
    ~NiImageLoaderBase() override;

    virtual bool ReadImageFileInfo(const char* pcPath, NiPixelLayout& kLayout, bool& bMipmap, uint32_t& uiWidth,
                                   uint32_t& uiHeight);
    virtual RefPtr<NiPixelData> ReadImageFile(const char* pcPath, NiPixelData* pkOptional);
    virtual bool CanConvert(const NiPixelLayout& kSource, const NiPixelLayout& kDest) const;
    // The result may be pkDest, the source itself or new pixel data.
    virtual RefPtr<NiPixelData> ConvertPixelData(NiPixelData& kSource, const NiPixelLayout& kDest, NiPixelData* pkDest,
                                                 bool bMipmap);

    // An engine-allocated copy of the name (free with NiContainerFree).
    static char* GetPlatformFileName(const char* pcFileName);

    // The current loader: the basic one until another is installed.
    static NiImageLoaderBase* GetLoader();
    // Holds a reference to the new loader and releases the old (null releases it).
    static void SetLoader(NiImageLoaderBase* pkLoader);

protected:
    // The readers accepting the path's extension, tried in turn; bHeader
    // reads only the header. False when none succeeds or the file does not open.
    virtual bool VisitReaders(const char* pcPath, bool bHeader, NiPixelData* pkOptional, RefPtr<NiPixelData>& spResult,
                              NiPixelLayout& kLayout, bool& bMipmap, uint32_t& uiWidth, uint32_t& uiHeight);
    bool TryReader(NiImageFileReader& kReader, const char* pcPath, bool bHeader, NiPixelData* pkOptional,
                   RefPtr<NiPixelData>& spResult, NiPixelLayout& kLayout, bool& bMipmap, uint32_t& uiWidth,
                   uint32_t& uiHeight, bool& bOpenFailed);

    NiSceneImageFileReader* m_pkSceneReader;
};

class NiImageLoader : public NiImageLoaderBase
{
public:
    enum : uint32_t { TABLE_COUNT = 4 };

    NiImageLoader();
    ~NiImageLoader() override;

    bool CanConvert(const NiPixelLayout& kSource, const NiPixelLayout& kDest) const override;
    RefPtr<NiPixelData> ConvertPixelData(NiPixelData& kSource, const NiPixelLayout& kDest, NiPixelData* pkDest,
                                         bool bMipmap) override;

    virtual bool IsImageFile(const char* pcPath);
    static bool IsStandardLayout(const NiPixelLayout& kLayout);
    static bool IsStandardAlphaLayout(const NiPixelLayout& kLayout);
    static bool IsStandardOpaqueLayout(const NiPixelLayout& kLayout);
    virtual RefPtr<NiPixelData> GenerateMipmaps(NiPixelData& kSource, NiPixelData* pkDest);
    virtual RefPtr<NiPixelData> ReadImageFileLevels(const char* const* ppcPaths, uint32_t uiCount,
                                                    NiPixelData* pkFirst);
    // uiLevel 0xFFFFFFFF converts every level of kDest.
    virtual bool ConvertLevels(NiPixelData& kDest, const NiPixelData& kSource, uint32_t uiLevel);
    virtual RefPtr<NiPixelData> MakeBumpMap(const NiPixelData& kSource, const NiPixelLayout& kRequested);
    // Added at the head of the list; the loader owns it.
    virtual void AddReader(NiImageFileReader* pkReader);
    virtual NiPixelLayout ChooseLayout(uint32_t uiTable, const TexturePrefs& kPrefs, const NiPixelLayout& kSource) const;
    virtual RefPtr<NiPixelData> ConvertForTable(uint32_t uiTable, const TexturePrefs& kPrefs, NiPixelData& kData,
                                                bool bFlag);
    virtual bool ScaleAlpha(NiPixelData* pkData, uint32_t uiFactor);
    virtual RefPtr<NiPixelData> MakePlanar(NiPixelData& kData, uint32_t uiFactor);

    uint32_t GetReaderCount() const { return m_uiReaderCount; }
    NiImageFileReader* GetReader(uint32_t uiIndex) const;

    static constexpr uint32_t ALL_LEVELS = 0xFFFFFFFF;

protected:
    bool VisitReaders(const char* pcPath, bool bHeader, NiPixelData* pkOptional, RefPtr<NiPixelData>& spResult,
                      NiPixelLayout& kLayout, bool& bMipmap, uint32_t& uiWidth, uint32_t& uiHeight) override;

private:
    bool ConvertLevel(NiPixelData& kDest, const NiPixelData& kSource, uint32_t uiLevel);

    struct ReaderNode
    {
        NiImageFileReader* m_pkReader;
        ReaderNode* m_pkPrev;
        ReaderNode* m_pkNext;
    };
    DxtDecoder m_kDxtDecoder;
    ReaderNode* m_pkHead = nullptr;
    ReaderNode* m_pkTail = nullptr;
    uint32_t m_uiReaderCount = 0;
};

#pragma once
// Reads and writes scene files: a header, a class table, the object records
// in link-id order and the list of top objects. Objects refer to each other by
// link id (their index in the file); loading creates every object through the
// loader registry, lets it read its fields, then links and post-links them.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiStreamReader.h"
#include "engine/scene/NiSystem.h"

// Version a.b.c.d packed with a in the top byte.
constexpr uint32_t NiStreamVersion(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Textures shared between scene files, looked up by file name.
class NiAVObject;

class TexturePalette : public NiRefObject
{
public:
    virtual NiObject* GetTexture(const char* pcName, NiObject* pkSkip) = 0;
    virtual void SetTexture(const char* pcName, NiObject* pkTexture) = 0;
    virtual void SetSearchAll(bool bSearchAll) = 0;
    virtual bool GetSearchAll() = 0;
};

class DefaultTexturePalette : public TexturePalette
{
public:
    DefaultTexturePalette();
    ~DefaultTexturePalette() override;

    NiObject* GetTexture(const char* pcName, NiObject* pkSkip) override;
    void SetTexture(const char* pcName, NiObject* pkTexture) override;
    void SetSearchAll(bool bSearchAll) override { m_bSearchAll = bSearchAll; }
    bool GetSearchAll() override { return m_bSearchAll; }

private:
    // Holds a reference to each texture; owns copies of its keys.
    StringMap<NiObject*> m_kNameMap;
    bool m_bSearchAll = false;
};

typedef RefPtr<TexturePalette> TexturePalettePtr;

// A block that the objects of one stream group carve their arrays from. Once
// an array is carved, the block and the record belong to the carving objects:
// the last array released frees both.
struct NiStreamGroup : public CQHeapObject
{
    uint32_t m_uiSize = 0;
    void* m_pvBlock = nullptr;
    uint8_t* m_pucCursor = nullptr;
    uint32_t m_uiUsed = 0;

    // Null when fewer than uiBytes of the block are left.
    void* Carve(uint32_t uiBytes);
    // One carved array given back; frees block and record with the last one.
    static void Release(NiStreamGroup* pkGroup);
};

class NiSceneStream : public CQHeapObject
{
public:
    enum LoadState : uint32_t
    {
        LOAD_RUNNING = 0,
        LOAD_CANCEL_REQUESTED = 2,
        LOAD_PAUSE_REQUESTED = 3,
        LOAD_PAUSED = 4,
    };
    enum ErrorCode : uint32_t
    {
        ERROR_NONE = 0,
        ERROR_OPEN_FAILED = 1,
        ERROR_NOT_NIF = 2,
        ERROR_TOO_OLD = 3,
        ERROR_UNKNOWN_VERSION = 4,
        ERROR_NO_CREATE_FUNCTION = 5,
        // A count, length, class index or link id out of range, or a record
        // that runs past the end of the file.
        ERROR_BAD_DATA = 6,
    };

    static constexpr uint32_t MIN_VERSION = NiStreamVersion(3, 3, 0, 11);
    static constexpr uint32_t MAX_VERSION = NiStreamVersion(10, 4, 0, 1);
    static constexpr uint32_t MIN_USER_VERSION = 0;
    static constexpr uint32_t MAX_USER_VERSION = 0;
    static constexpr int32_t NULL_LINK_ID = -1;
    static constexpr uint32_t MAX_CLASS_NAME = 255;
    static constexpr uint32_t FILE_BUFFER_SIZE = 32768;

    typedef NiPostProcessFunction* PostProcessFunction;

    NiSceneStream();
    virtual ~NiSceneStream();
    NiSceneStream(const NiSceneStream&) = delete;
    NiSceneStream& operator=(const NiSceneStream&) = delete;

    virtual bool Load(SceneBinaryStream* pkStream);
    virtual bool LoadFromMemory(const void* pvBuffer, size_t uSize);
    virtual bool LoadFile(const char* pcPath);
    virtual bool Save(SceneBinaryStream* pkStream);
    // The buffer comes from the engine allocator; the caller frees it with
    // QFreeObject.
    virtual bool SaveToMemory(char*& pcBuffer, size_t& uSize);
    virtual bool SaveFile(const char* pcPath);
    virtual void EmptyHook() {}
    virtual bool RegisterSaveObject(NiObject* pkObject);
    virtual void SetLoadedObject(NiObject* pkObject);
    virtual int32_t GetLinkID(NiObject* pkObject);
    virtual void SaveLinkID(NiObject* pkObject);
    virtual bool LoadHeader();
    virtual void SaveHeader();
    virtual bool LoadBody();
    virtual bool SaveBody();
    virtual void RegisterTopObjects();
    virtual void LoadTopObjects();
    virtual void SaveTopObjects();
    virtual bool LoadObjectByClassName();

    // Top objects.
    void InsertTopObject(NiObject* pkObject);
    void RemoveAllTopObjects();
    void RemoveAllObjects();
    uint32_t GetTopObjectCount() const { return m_kTopObjects.GetSize(); }
    // The top object at an index (null for a null entry or past the end).
    NiObject* GetObjectAt(uint32_t uiIndex) const;
    // Whether the object's topmost ancestor is a top object, so the object
    // outlives the load; for links that are not held.
    bool IsUnderTopObject(const NiAVObject* pkObject) const;

    // Reading, for the classes' LoadFromStream. Reads past the end or out of
    // range values fail the load after the object that made them.
    NiStreamReader& GetReader() { return m_kReader; }
    bool ReadBytes(void* pvDest, size_t uBytes) { return m_kReader.Read(pvDest, uBytes); }
    bool ReadU8(uint8_t& ucValue) { return m_kReader.ReadU8(ucValue); }
    bool ReadU16(uint16_t& usValue) { return m_kReader.ReadU16(usValue); }
    bool ReadU32(uint32_t& uiValue) { return m_kReader.ReadU32(uiValue); }
    bool ReadI32(int32_t& iValue) { return m_kReader.ReadI32(iValue); }
    bool ReadFloat(float& fValue) { return m_kReader.ReadFloat(fValue); }
    bool ReadFloats(float* pfValues, uint32_t uiCount);
    // A file bool: one byte from 4.1.0.0 on, a 32-bit value before.
    bool ReadBool();
    // A u32 count of elements of uElementSize bytes, checked against the
    // bytes left before the caller allocates anything for them.
    bool ReadCount(uint32_t& uiCount, uint32_t uElementSize) { return m_kReader.ReadCount(uiCount, uElementSize); }
    // Null for length 0; else an engine-allocated text the caller frees.
    bool ReadString(char*& pcText);
    // Reads a text into a buffer of uSize bytes; longer texts fail the load.
    bool ReadFixedString(char* pcBuffer, size_t uSize);

    // Writing, for the classes' SaveToStream.
    bool WriteBytes(const void* pvSource, size_t uBytes);
    void WriteU8(uint8_t ucValue) { WriteBytes(&ucValue, 1); }
    void WriteU16(uint16_t usValue);
    void WriteU32(uint32_t uiValue);
    void WriteI32(int32_t iValue) { WriteU32(static_cast<uint32_t>(iValue)); }
    void WriteFloat(float fValue);
    void WriteFloats(const float* pfValues, uint32_t uiCount);
    void WriteString(const char* pcText);

    // Link ids, in the order each class's link pass takes them back.
    void ReadLinkID();
    void ReadLinkIDList();
    void PushLinkCount(uint32_t uiCount);
    NiObject* GetNextLinkedObject();
    uint32_t GetNextLinkCount();
    // During the load pass: the object of a link id among those created so
    // far (null for -1 or one not made yet); an id beyond the file's objects
    // fails the load.
    NiObject* ResolveLinkIDNow(uint32_t uiLink);

    // Groups: 0 stands for no group; null for an index the file does not have
    // (which also fails the load).
    NiStreamGroup* GetGroup(uint32_t uiIndex);
    uint32_t GetGroupCount() const { return m_kGroups.GetSize(); }
    // While saving: the index written for a group (0 for none).
    uint32_t GetSaveGroupIndex(const NiStreamGroup* pkGroup) const;

    uint32_t GetFileVersion() const { return m_uiFileVersion; }
    uint32_t GetUserVersion() const { return m_uiUserVersion; }
    const char* GetPath() const { return m_acPath; }
    SceneSearchPath& GetSearchPath() { return m_kSearchPath; }
    uint32_t GetErrorCode() const { return m_uiErrorCode; }
    const char* GetErrorText() const { return m_acErrorText; }

    // Flags that loaders of files before 10.0.1.2 leave for subclass loaders.
    uint16_t m_usSavedAVFlags = 0;
    uint16_t m_usSavedControllerFlags = 0;
    uint16_t m_usSavedPropertyFlags = 0;

    // Background loads: another thread asks for a pause or a cancel, which the
    // loader honours between objects; a paused load waits until Resume.
    void RequestPause();
    void RequestCancel();
    void Resume();
    uint32_t GetLoadState() const { return m_uiLoadState.load(); }
    uint32_t GetLoadingThread() const { return m_uiLoadingThread; }

    void SetTexturePalette(TexturePalette* pkPalette);
    TexturePalette* GetTexturePalette() const { return m_spTexturePalette; }
    NiObject* FindPaletteTexture(const char* pcName, NiObject* pkTexture);

    static uint32_t VersionFromText(const char* pcText);
    // Guards emptying the objects, replacing the palette and the creation of
    // renderer data after a texture is linked.
    static CritSection& GetStreamLock();
    // The loader registry and the post-process list (NiSceneLoaders.h).
    static void RegisterLoader(const char* pcName, NiCreateFunction pfnCreate);
    static void UnregisterLoader(const char* pcName);
    static bool FindLoader(const char* pcName, NiCreateFunction& pfnCreate);
    static int RegisterPostProcess(PostProcessFunction pfnCallback);
    static void UnregisterPostProcess(PostProcessFunction pfnCallback);

protected:
    // Honours a pause request; true when a cancel was requested.
    bool CheckLoadState(bool bHonourCancel);
    void SetError(uint32_t uiCode, const char* pcText, const char* pcPrefix = nullptr);
    bool FailBadData();
    void FreeGroups();
    bool FailLoad();

    PtrArray<NiStreamGroup> m_kGroups;
    uint32_t m_uiFileVersion = 0;
    uint32_t m_uiUserVersion = 0;
    char m_acPath[SCENE_MAX_PATH] = {};
    SceneFileRecord m_kFileRecord;
    SceneSearchPath m_kSearchPath{&m_kFileRecord};
    RefArray<NiObject> m_kObjects;
    RefArray<NiObject> m_kTopObjects;
    SceneBinaryStream* m_pkInput = nullptr;
    SceneBinaryStream* m_pkOutput = nullptr;

    struct LinkIDs
    {
        int32_t* m_piData = nullptr;
        uint32_t m_uiCapacity = 0;
        uint32_t m_uiSize = 0;
        uint32_t m_uiCursor = 0;
    } m_kLinkIDs;
    struct LinkCounts
    {
        uint32_t* m_puiData = nullptr;
        uint32_t m_uiCapacity = 0;
        uint32_t m_uiSize = 0;
        uint32_t m_uiCursor = 0;
    } m_kLinkCounts;

    PtrMap<NiObject*, int32_t> m_kSaveMap;
    PtrArray<NiStreamGroup> m_kSaveGroups;
    TexturePalettePtr m_spTexturePalette;
    std::atomic<uint32_t> m_uiLoadState{LOAD_RUNNING};
    uint32_t m_uiObjectsLoaded = 0;
    uint32_t m_uiObjectsLinked = 0;
    uint32_t m_uiObjectsPostLinked = 0;
    uint32_t m_uiLoadingThread = 0;
    uint32_t m_uiErrorCode = ERROR_NONE;
    char m_acErrorText[260] = {};

    // The file being loaded, bounded; the object count from its header.
    NiStreamReader m_kReader;
    uint32_t m_uiObjectCount = 0;
    bool m_bWriteFailed = false;
    bool m_bLoadErrorSet = false;
};

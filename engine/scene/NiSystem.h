#pragma once
// The scene engine's system layer: byte streams over files and memory, the
// file and message hooks, the search path for files named by other files, the
// high-resolution clock, its recursive lock and the start-up of its modules.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "library/foundation/CQAllocator.h"

class OSCriticalSection;

// ---------------------------------------------------------------------------
class SceneBinaryStream : public CQHeapObject
{
public:
    virtual ~SceneBinaryStream() = default;
    virtual bool IsGood() = 0;
    // Bytes delivered (fewer at the end of the data).
    virtual uint32_t Read(void* pDest, uint32_t uiCount) = 0;
    // Bytes taken (0 after a failure).
    virtual uint32_t Write(const void* pSource, uint32_t uiCount) = 0;
};

// A buffered stream over a C-runtime file. Modes: 0 read ("rb"), 1 write
// ("wb"), 2 append ("ab").
class SceneFileStream : public SceneBinaryStream
{
public:
    enum : int
    {
        MODE_READ = 0,
        MODE_WRITE = 1,
        MODE_APPEND = 2,
    };
    // Origins of Seek.
    enum : int
    {
        SEEK_FROM_START = 0,
        SEEK_FROM_CURRENT = 1,
        SEEK_FROM_END = 2,
    };

    SceneFileStream(const char* pcPath, int iMode, uint32_t uiBufferSize);
    ~SceneFileStream() override;

    // True while the file is open and no write has failed.
    bool IsGood() override;
    uint32_t Read(void* pDest, uint32_t uiCount) override;
    uint32_t Write(const void* pSource, uint32_t uiCount) override;
    virtual void Seek(int32_t iOffset, int iOrigin);
    virtual uint32_t GetSize();

protected:
    void Flush();

    uint32_t m_uiBufferSize;
    uint32_t m_uiBufferFill = 0;    // bytes in the buffer (read mode)
    uint32_t m_uiBufferPos = 0;
    char* m_pcBuffer = nullptr;     // null when the size is 0 or the file did not open
    void* m_pFile = nullptr;        // std::FILE
    int m_iMode;
    bool m_bGood = false;
};

// A stream over a growable block, or over a fixed block given by the caller.
class SceneMemoryStream : public SceneBinaryStream
{
public:
    enum : uint32_t { INITIAL_CAPACITY = 1024 };

    // An owned block of 1,024 bytes that grows as it is written.
    SceneMemoryStream();
    // Reads the caller's uiSize bytes; never written, never freed.
    SceneMemoryStream(const void* pBuffer, uint32_t uiSize);
    ~SceneMemoryStream() override;

    bool IsGood() override { return true; }
    uint32_t Read(void* pDest, uint32_t uiCount) override;
    uint32_t Write(const void* pSource, uint32_t uiCount) override;

    const char* GetBuffer() const { return m_pcBuffer; }
    uint32_t GetSize() const { return m_uiSize; }
    uint32_t GetCapacity() const { return m_uiCapacity; }
    uint32_t GetPosition() const { return m_uiPos; }
    // Hands the engine-allocated block to the caller (who frees it with
    // QFreeObject); the stream is left empty and fixed.
    char* DetachBuffer();

protected:
    char* m_pcBuffer;
    uint32_t m_uiPos = 0;
    uint32_t m_uiSize = 0;
    uint32_t m_uiCapacity;          // 0 = a fixed block that cannot grow
    bool m_bExternal;               // the block is not owned
};

// ---------------------------------------------------------------------------
// Hooks, set to the defaults until the game replaces them.
using SceneFileOpenFn = SceneBinaryStream* (*)(const char* pcPath, int iMode, uint32_t uiBufferSize);
using SceneFileExistsFn = bool (*)(const char* pcPath, int iMode);
using SceneMessageFn = int (*)(const char* pcText, const char* pcCaption, uint32_t uiFlags);

extern SceneFileOpenFn FileOpenHook;
extern SceneFileExistsFn FileExistsHook;
extern SceneMessageFn MessageHook;

SceneBinaryStream* DefaultFileOpen(const char* pcPath, int iMode, uint32_t uiBufferSize);
bool DefaultFileExists(const char* pcPath, int iMode);
int DefaultMessage(const char* pcText, const char* pcCaption, uint32_t uiFlags);
void ShowSceneMessage(const char* pcText);

// Reads up to a line feed or until uiSize - 1 characters are stored; carriage
// returns are skipped, the line feed consumed and not stored. Returns the
// bytes read. The text is always terminated (uiSize > 0).
uint32_t ReadTextLine(SceneBinaryStream& stream, char* pcBuffer, uint32_t uiSize);
// "Veldrane File Format, Version 10.4.0.1\n", stopping at the first failed write.
uint32_t WriteSceneFileHeaderLine(SceneBinaryStream& stream);

// ---------------------------------------------------------------------------
enum : uint32_t { SCENE_MAX_PATH = 260 };

struct SceneFileRecord
{
    char m_acFilePath[SCENE_MAX_PATH] = {};
    char m_acReferenceFolder[SCENE_MAX_PATH] = {};
};

// Stores the drive and folder of the path (file name dropped) as the record's
// reference folder.
void SetReferenceFolder(const char* pcPath, SceneFileRecord& record);
// The process-wide default folder tried last (empty unless set).
void SetDefaultSearchFolder(const char* pcFolder);
const char* GetDefaultSearchFolder();

// Candidate paths for the record's file path, one per NextPath call: the path
// itself; its file name; reference folder + path's folder + file name;
// reference folder + file name; default folder + file name.
class SceneSearchPath : public CQHeapObject
{
public:
    explicit SceneSearchPath(SceneFileRecord* pRecord = nullptr) : m_pRecord(pRecord) {}
    virtual ~SceneSearchPath() = default;
    virtual void Reset() { m_uiState = 0; }
    // False once the candidates are used up; pcOut holds SCENE_MAX_PATH bytes.
    virtual bool NextPath(char* pcOut);

    void SetRecord(SceneFileRecord* pRecord) { m_pRecord = pRecord; }
    SceneFileRecord* GetRecord() const { return m_pRecord; }

protected:
    uint32_t m_uiState = 0;
    SceneFileRecord* m_pRecord;
};

// ---------------------------------------------------------------------------
// Seconds since the first call.
float NiGetSeconds();
// Byte-wise comparison of unsigned characters: -1, 0 or 1.
int StrCompare(const char* pcA, const char* pcB);

// A recursive lock that records its owning thread and nesting count.
class CritSection : public CQHeapObject
{
public:
    CritSection();
    ~CritSection();
    CritSection(const CritSection&) = delete;
    CritSection& operator=(const CritSection&) = delete;

    void Lock();
    void Unlock();
    // 0 while nobody holds it; any thread may ask.
    uint32_t GetOwningThreadID() const { return m_uiThreadOwner.load(std::memory_order_relaxed); }
    uint32_t GetLockCount() const { return m_uiLockCount; }

private:
    alignas(16) unsigned char m_abSection[64];   // OSCriticalSection, built in place
    std::atomic<uint32_t> m_uiThreadOwner{0};
    uint32_t m_uiLockCount = 0;
};

// Holds a CritSection for the lifetime of the scope.
class CritSectionLock
{
public:
    explicit CritSectionLock(CritSection& cs) : m_CS(cs) { m_CS.Lock(); }
    ~CritSectionLock() { m_CS.Unlock(); }
    CritSectionLock(const CritSectionLock&) = delete;
    CritSectionLock& operator=(const CritSectionLock&) = delete;

private:
    CritSection& m_CS;
};

// The scene engine's lock: created on first use after the system set-up,
// deleted by the tear-down.
CritSection& NiGetSystemLock();

// ---------------------------------------------------------------------------
// Modules: started in dependency order (level = dependency steps), stopped in
// reverse.
using SceneModuleFn = void (*)();

struct SceneModule
{
    const char* m_pcName;
    const char* m_pcDependency;     // null for none
    SceneModuleFn m_pfnStartup;
    SceneModuleFn m_pfnShutdown;
    int32_t m_iLevel;               // -1 until computed
};

enum : uint32_t { SCENE_MAX_MODULES = 32 };

// Stored in the first free entry; nothing when all are taken.
void RegisterSceneModule(const char* pcName, SceneModuleFn pfnStartup, SceneModuleFn pfnShutdown,
                         const char* pcDependency);
SceneModule* FindSceneModule(const char* pcName);
void InitSceneModules();
void ShutdownSceneModules();

// The system set-up run by "NiSystem" and NiEngineStartup (once), and the
// tear-down that deletes the scene engine's lock.
void NiSystemSetup();
void NiSystemTeardown();
bool NiSystemIsSetUp();

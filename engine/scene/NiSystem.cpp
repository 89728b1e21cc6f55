/*
 * Provides the services the scene code runs on: buffered file streams and growing memory streams,
 * replaceable file and message hooks, a search for a file over several folders, a clock, a lock
 * and a table of start-up modules. DefaultFileOpen yields a stream whose success the caller learns
 * from IsGood. Modules are entered in a fixed table, NiSystem itself during static construction;
 * InitSceneModules then ranks them by dependency depth and starts them, and ShutdownSceneModules
 * walks the ranks backwards. The hooks, default folder, module table and system lock are
 * program-wide state.
 */
#include "engine/scene/NiSystem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/os/OSCritSection.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSTime.h"

namespace
{
std::FILE* AsFile(void* p)
{
    return static_cast<std::FILE*>(p);
}

// The modes are binary so that the runtime translates no line ends. An unknown mode gives null,
// which leaves a SceneFileStream without a file and makes DefaultFileExists answer false.
const char* RuntimeMode(int iMode)
{
    switch (iMode)
    {
    case SceneFileStream::MODE_READ:
        return "rb";
    case SceneFileStream::MODE_WRITE:
        return "wb";
    case SceneFileStream::MODE_APPEND:
        return "ab";
    default:
        return nullptr;
    }
}
} // namespace

// ---------------------------------------------------------------------------
SceneFileStream::SceneFileStream(const char* pcPath, int iMode, uint32_t uiBufferSize)
    : m_uiBufferSize(uiBufferSize), m_iMode(iMode)
{
    const char* pcMode = RuntimeMode(iMode);
    if (pcPath && pcMode)
        m_pFile = std::fopen(pcPath, pcMode);
    if (!m_pFile)
        return;
    m_bGood = true;
    // This stream does its own buffering; an unbuffered runtime file also
    // reports a failed write at the call that made it.
    std::setvbuf(AsFile(m_pFile), nullptr, _IONBF, 0);
    // A buffer size of 0 is allowed: no buffer is allocated, and reads and writes go straight to
    // the file.
    if (m_uiBufferSize)
        m_pcBuffer = static_cast<char*>(QAllocObject(m_uiBufferSize));
}

SceneFileStream::~SceneFileStream()
{
    if (m_pFile)
    {
        // The runtime knows nothing of bytes still held in m_pcBuffer, so they have to be written
        // before fclose.
        Flush();
        std::fclose(AsFile(m_pFile));
    }
    if (m_pcBuffer)
        QFreeObject(m_pcBuffer);
}

bool SceneFileStream::IsGood()
{
    return m_pFile && m_bGood;
}

uint32_t SceneFileStream::Read(void* pDest, uint32_t uiCount)
{
    if (!m_pFile || m_iMode != MODE_READ)
        return 0;
    char* pcDest = static_cast<char*>(pDest);
    // Serves the unread buffered bytes first. With a 100-byte buffer, 30 unread and 50 requested,
    // 30 are copied, the buffer is refilled, 20 more are copied and m_uiBufferPos ends at 20.
    uint32_t uiTake = m_uiBufferFill - m_uiBufferPos;
    if (uiTake > uiCount)
        uiTake = uiCount;
    if (uiTake)
        std::memcpy(pcDest, m_pcBuffer + m_uiBufferPos, uiTake);
    m_uiBufferPos += uiTake;
    uint32_t uiDone = uiTake;
    if (uiDone < uiCount)
    {
        uint32_t uiRest = uiCount - uiDone;
        m_uiBufferPos = 0;
        m_uiBufferFill = 0;
        // A remainder at least as large as the buffer goes directly to the destination, which
        // saves a copy and also covers a buffer size of 0.
        if (uiRest >= m_uiBufferSize)
        {
            uiDone += (uint32_t)std::fread(pcDest + uiDone, 1, uiRest, AsFile(m_pFile));
        }
        else
        {
            m_uiBufferFill = (uint32_t)std::fread(m_pcBuffer, 1, m_uiBufferSize, AsFile(m_pFile));
            uiTake = m_uiBufferFill < uiRest ? m_uiBufferFill : uiRest;
            std::memcpy(pcDest + uiDone, m_pcBuffer, uiTake);
            m_uiBufferPos = uiTake;
            uiDone += uiTake;
        }
    }
    // Fewer than uiCount bytes come back at the end of the file or after a read error.
    return uiDone;
}

uint32_t SceneFileStream::Write(const void* pSource, uint32_t uiCount)
{
    if (!IsGood() || m_iMode == MODE_READ)
        return 0;
    const char* pcSource = static_cast<const char*>(pSource);
    uint32_t uiTake = 0;
    if (m_uiBufferSize)
    {
        // Tops up the buffer first. With a 100-byte buffer holding 90, a write of 30 puts in 10,
        // sends the full buffer out and keeps 20; a write of 250 puts in 10 and sends the other
        // 240 directly.
        uiTake = m_uiBufferSize - m_uiBufferPos;
        if (uiTake > uiCount)
            uiTake = uiCount;
        std::memcpy(m_pcBuffer + m_uiBufferPos, pcSource, uiTake);
        m_uiBufferPos += uiTake;
        // A full buffer is written at once, so between calls there is room for at least one byte,
        // and any remainder below starts with an empty buffer.
        if (m_uiBufferPos == m_uiBufferSize)
        {
            uint32_t uiWritten = (uint32_t)std::fwrite(m_pcBuffer, 1, m_uiBufferSize, AsFile(m_pFile));
            m_uiBufferPos = 0;
            if (uiWritten != m_uiBufferSize)
            {
                m_bGood = false;
                // A failure reports 0 for the whole call, even if part of the data has reached the
                // file, and the stream refuses further writes.
                return 0;
            }
        }
    }
    uint32_t uiRest = uiCount - uiTake;
    if (uiRest >= m_uiBufferSize)
    {
        // With no buffer this branch is taken even for an empty remainder, hence the test of
        // uiRest before fwrite.
        if (uiRest && std::fwrite(pcSource + uiTake, 1, uiRest, AsFile(m_pFile)) != uiRest)
        {
            m_bGood = false;
            return 0;
        }
    }
    else if (uiRest)
    {
        std::memcpy(m_pcBuffer, pcSource + uiTake, uiRest);
        m_uiBufferPos = uiRest;
    }
    return uiCount;
}

void SceneFileStream::Flush()
{
    if (m_iMode == MODE_READ)
    {
        // Dropping the read buffer does not move the runtime file back to the logical position;
        // Seek makes up for that itself.
        m_uiBufferFill = 0;
        m_uiBufferPos = 0;
        return;
    }
    if (m_uiBufferPos && m_bGood)
    {
        if (std::fwrite(m_pcBuffer, 1, m_uiBufferPos, AsFile(m_pFile)) != m_uiBufferPos)
            m_bGood = false;
    }
    m_uiBufferPos = 0;
}

void SceneFileStream::Seek(int32_t iOffset, int iOrigin)
{
    if (!IsGood())
        return;
    int iRuntimeOrigin = SEEK_SET;
    if (iOrigin == SEEK_FROM_CURRENT)
    {
        // Only read buffers: moving back inside a write buffer would drop the
        // bytes after the new position.
        if (m_iMode == MODE_READ)
        {
            // Moves inside the buffer need no file access: at position 10 of 50 buffered bytes, an
            // offset of -5 just sets the position to 5.
            int64_t iTarget = (int64_t)m_uiBufferPos + iOffset;
            if (iTarget >= 0 && iTarget <= (int64_t)m_uiBufferFill)
            {
                m_uiBufferPos = (uint32_t)iTarget;
                return;
            }
        }
        iRuntimeOrigin = SEEK_CUR;
    }
    else if (iOrigin == SEEK_FROM_END)
    {
        iRuntimeOrigin = SEEK_END;
    }
    // The runtime file stands at the end of the read buffer, ahead of the reader by the unread
    // bytes. At position 10 of 50, an offset of 100 becomes 100 - 40 = 60.
    int64_t iFileOffset = iOffset;
    if (iOrigin == SEEK_FROM_CURRENT && m_iMode == MODE_READ)
        iFileOffset -= (int64_t)(m_uiBufferFill - m_uiBufferPos);
    // Comes after the offset is worked out, since it zeroes the counters used there, and before
    // fseek, so that pending writes land at the old position.
    Flush();
    m_bGood = m_bGood && std::fseek(AsFile(m_pFile), (long)iFileOffset, iRuntimeOrigin) == 0;
}

uint32_t SceneFileStream::GetSize()
{
    if (!m_pFile)
        return 0;
    std::FILE* pFile = AsFile(m_pFile);
    // The size is found by going to the end and back; the old position is restored so that the
    // read buffer still matches the file.
    long lPos = std::ftell(pFile);
    if (lPos < 0 || std::fseek(pFile, 0, SEEK_END) != 0)
        return 0;
    long lEnd = std::ftell(pFile);
    std::fseek(pFile, lPos, SEEK_SET);
    return lEnd < 0 ? 0 : (uint32_t)lEnd;
}

// ---------------------------------------------------------------------------
SceneMemoryStream::SceneMemoryStream()
    : m_pcBuffer(static_cast<char*>(QAllocObject(INITIAL_CAPACITY))), m_uiCapacity(INITIAL_CAPACITY),
      m_bExternal(false)
{
}

// Wraps the caller's memory without copying it, so it must outlive the stream. Capacity 0 makes
// Write refuse, which keeps the constant bytes unchanged despite the cast, and m_bExternal keeps
// the destructor from freeing them.
SceneMemoryStream::SceneMemoryStream(const void* pBuffer, uint32_t uiSize)
    : m_pcBuffer(static_cast<char*>(const_cast<void*>(pBuffer))), m_uiSize(pBuffer ? uiSize : 0),
      m_uiCapacity(0), m_bExternal(true)
{
}

SceneMemoryStream::~SceneMemoryStream()
{
    if (!m_bExternal && m_uiCapacity && m_pcBuffer)
        QFreeObject(m_pcBuffer);
}

uint32_t SceneMemoryStream::Read(void* pDest, uint32_t uiCount)
{
    uint32_t uiTake = m_uiSize - m_uiPos;
    if (uiTake > uiCount)
        uiTake = uiCount;
    if (uiTake)
        std::memcpy(pDest, m_pcBuffer + m_uiPos, uiTake);
    m_uiPos += uiTake;
    return uiTake;
}

uint32_t SceneMemoryStream::Write(const void* pSource, uint32_t uiCount)
{
    // Capacity 0 stands for wrapped memory or a detached buffer, neither of which may grow.
    if (m_uiCapacity == 0)
        return 0;
    if (uiCount > m_uiCapacity - m_uiSize)
    {
        // Added in 64 bits, because two 32-bit sizes can exceed 32 bits; a total that does is
        // refused with the contents unchanged.
        uint64_t uNeeded = (uint64_t)m_uiSize + uiCount;
        if (uNeeded > 0xFFFFFFFFu)
            return 0;
        // Doubling keeps repeated small writes cheap. With capacity 100 and size 90, writing 30
        // needs 120 and gets 200, while writing 500 needs 590 and gets exactly that.
        uint64_t uNew = (uint64_t)m_uiCapacity * 2;
        if (uNew < uNeeded)
            uNew = uNeeded;
        // When doubling would leave the 32-bit range, the exact need, already known to fit, is
        // used instead.
        if (uNew > 0xFFFFFFFFu)
            uNew = uNeeded;
        char* pcNew = static_cast<char*>(QAllocObject((size_t)uNew));
        std::memcpy(pcNew, m_pcBuffer, m_uiSize);
        if (!m_bExternal)
            QFreeObject(m_pcBuffer);
        m_pcBuffer = pcNew;
        m_uiCapacity = (uint32_t)uNew;
        m_bExternal = false;
    }
    // Data is appended at m_uiSize whatever the read position is, so reading and writing do not
    // disturb each other.
    std::memcpy(m_pcBuffer + m_uiSize, pSource, uiCount);
    m_uiSize += uiCount;
    return uiCount;
}

// Hands the buffer over to the caller, who from then on must release memory that the stream had
// allocated. The stream is left empty with capacity 0, so later writes return 0 and the destructor
// frees nothing.
char* SceneMemoryStream::DetachBuffer()
{
    char* pcBuffer = m_pcBuffer;
    m_pcBuffer = nullptr;
    m_uiSize = 0;
    m_uiPos = 0;
    m_uiCapacity = 0;
    m_bExternal = true;
    return pcBuffer;
}

// ---------------------------------------------------------------------------
SceneBinaryStream* DefaultFileOpen(const char* pcPath, int iMode, uint32_t uiBufferSize)
{
    // A stream object comes back even if the file did not open, so callers have to ask IsGood.
    return new SceneFileStream(pcPath, iMode, uiBufferSize);
}

bool DefaultFileExists(const char* pcPath, int iMode)
{
    if (!pcPath || !RuntimeMode(iMode))
        return false;
    // "wb" would empty an existing file and "ab" would create a missing one;
    // "r+b" asks the same question without touching the file.
    std::FILE* pFile = std::fopen(pcPath, iMode == SceneFileStream::MODE_READ ? "rb" : "r+b");
    // For the write modes, a file that exists but cannot be opened for writing counts as absent.
    if (!pFile)
        return false;
    std::fclose(pFile);
    return true;
}

int DefaultMessage(const char* pcText, const char* pcCaption, uint32_t)
{
    OSMessageBox(pcText, pcCaption, MB_TOPMOST);
    return 0;
}

// The defaults are address constants, so the hooks are already set when static constructors of
// other files run.
SceneFileOpenFn FileOpenHook = &DefaultFileOpen;
SceneFileExistsFn FileExistsHook = &DefaultFileExists;
SceneMessageFn MessageHook = &DefaultMessage;

void ShowSceneMessage(const char* pcText)
{
    if (MessageHook)
        MessageHook(pcText, nullptr, 0);
}

uint32_t ReadTextLine(SceneBinaryStream& stream, char* pcBuffer, uint32_t uiSize)
{
    if (!pcBuffer || uiSize == 0)
        return 0;
    uint32_t uiRead = 0;
    uint32_t uiStored = 0;
    while (uiStored + 1 < uiSize)
    {
        char c;
        // The text "ab", a carriage return and a line feed store "ab" and count 4 bytes, since
        // dropped characters were still taken from the stream. With uiSize above 1, a result of 0
        // means that nothing could be read.
        if (stream.Read(&c, 1) != 1)
            break;
        uiRead++;
        if (c == '\n')
            break;
        if (c == '\r')
            continue;
        pcBuffer[uiStored++] = c;
    }
    pcBuffer[uiStored] = 0;
    return uiRead;
}

uint32_t WriteSceneFileHeaderLine(SceneBinaryStream& stream)
{
    static const char s_acLine[] = "Veldrane File Format, Version 10.4.0.1\n";
    uint32_t uiWritten = 0;
    for (const char* p = s_acLine; *p; p++)
    {
        // Stops at the first byte that is not accepted, so a result shorter than the line tells
        // the caller of the failure.
        if (stream.Write(p, 1) != 1)
            break;
        uiWritten++;
    }
    return uiWritten;
}

// ---------------------------------------------------------------------------
namespace
{
char s_acDefaultFolder[SCENE_MAX_PATH] = {};

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Drive ("C:") and folder (with its trailing separator) of a path, and the
// file name with its extension.
struct SplitPath
{
    const char* pcDrive;
    size_t uDrive;
    const char* pcFolder;
    size_t uFolder;
    const char* pcName;
};

// The parts point into pcPath and are not terminated separately, so the lengths must be used.
// "C:\maps\a.nif" gives a drive of 2, the folder "\maps\" with length 6 and the name "a.nif".
SplitPath Split(const char* pcPath)
{
    SplitPath split = {pcPath, 0, pcPath, 0, pcPath};
    if (pcPath[0] && pcPath[1] == ':')
    {
        split.uDrive = 2;
        split.pcFolder = pcPath + 2;
    }
    const char* pcLast = nullptr;
    for (const char* p = split.pcFolder; *p; p++)
    {
        if (IsSeparator(*p))
            pcLast = p;
    }
    split.pcName = pcLast ? pcLast + 1 : split.pcFolder;
    split.uFolder = (size_t)(split.pcName - split.pcFolder);
    return split;
}

// Appends to a path being built; false once it would not fit.
class PathBuilder
{
public:
    explicit PathBuilder(char* pcOut) : m_pcOut(pcOut) { m_pcOut[0] = 0; }

    bool Append(const char* pcText, size_t uLength)
    {
        // The comparison includes equality to keep one byte for the terminator.
        if (m_uLength + uLength >= SCENE_MAX_PATH)
            return m_bFits = false;
        std::memcpy(m_pcOut + m_uLength, pcText, uLength);
        m_uLength += uLength;
        m_pcOut[m_uLength] = 0;
        return true;
    }
    // A folder, then a '\' unless it already ends in a separator.
    bool AppendFolder(const char* pcText, size_t uLength)
    {
        // An empty folder adds nothing; a separator on its own would turn a relative path into one
        // from the root.
        if (!uLength)
            return true;
        if (!Append(pcText, uLength))
            return false;
        return IsSeparator(pcText[uLength - 1]) || Append("\\", 1);
    }
    // Stays false after one failed Append even if a shorter piece fits later, so a caller can
    // ignore the single results and ask once at the end.
    bool Fits() const { return m_bFits; }

private:
    char* m_pcOut;
    size_t m_uLength = 0;
    bool m_bFits = true;
};
} // namespace

void SetReferenceFolder(const char* pcPath, SceneFileRecord& record)
{
    record.m_acReferenceFolder[0] = 0;
    if (!pcPath)
        return;
    SplitPath split = Split(pcPath);
    // Drive and folder lie side by side at the start of the path, so one copy takes both,
    // including the trailing separator.
    size_t uLength = split.uDrive + split.uFolder;
    if (uLength >= SCENE_MAX_PATH)
        return;
    std::memcpy(record.m_acReferenceFolder, pcPath, uLength);
    record.m_acReferenceFolder[uLength] = 0;
}

void SetDefaultSearchFolder(const char* pcFolder)
{
    s_acDefaultFolder[0] = 0;
    if (pcFolder && std::strlen(pcFolder) < SCENE_MAX_PATH)
        std::strcpy(s_acDefaultFolder, pcFolder);
}

const char* GetDefaultSearchFolder()
{
    return s_acDefaultFolder;
}

// Yields one candidate per call, in a fixed order, and false once they are used up; pcOut needs
// room for SCENE_MAX_PATH characters. For "tex\b.dds" and the reference folder "D:\ref\" they are
// "tex\b.dds", "b.dds", "D:\ref\tex\b.dds", "D:\ref\b.dds" and then "b.dds" in the default folder.
bool SceneSearchPath::NextPath(char* pcOut)
{
    if (!m_pRecord || !pcOut)
        return false;
    const char* pcPath = m_pRecord->m_acFilePath;
    const char* pcReference = m_pRecord->m_acReferenceFolder;
    SplitPath split = Split(pcPath);
    // A candidate that does not fit the path buffer is skipped, never cut.
    while (m_uiState < 5)
    {
        PathBuilder path(pcOut);
        // The state advances before the candidate is built, so one that does not fit is passed
        // over and not tried again.
        switch (m_uiState++)
        {
        case 0:
            path.Append(pcPath, std::strlen(pcPath));
            break;
        case 1:
            path.Append(split.pcName, std::strlen(split.pcName));
            break;
        case 2:
            path.AppendFolder(pcReference, std::strlen(pcReference));
            path.AppendFolder(split.pcFolder, split.uFolder);
            path.Append(split.pcName, std::strlen(split.pcName));
            break;
        case 3:
            path.AppendFolder(pcReference, std::strlen(pcReference));
            path.Append(split.pcName, std::strlen(split.pcName));
            break;
        case 4:
            if (!s_acDefaultFolder[0])
                return false;
            path.AppendFolder(s_acDefaultFolder, std::strlen(s_acDefaultFolder));
            path.Append(split.pcName, std::strlen(split.pcName));
            break;
        }
        if (path.Fits())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
float NiGetSeconds()
{
    static int64_t s_iFrequency = 0;
    static int64_t s_iFirst = 0;
    // The first call fixes the zero point, so times count from there and not from the start of the
    // process.
    if (s_iFrequency == 0)
    {
        s_iFrequency = OSPerformanceFrequency();
        s_iFirst = OSPerformanceCounter();
    }
    int64_t iTicks = OSPerformanceCounter() - s_iFirst;
    // Whole seconds and the remainder apart, so that the division stays exact
    // in 64 bits for long run times.
    int64_t iWhole = iTicks / s_iFrequency;
    // At 10,000,000 ticks per second, 25,000,000 ticks give 2 whole seconds and a rest of
    // 5,000,000, together 2.5.
    int64_t iRest = iTicks % s_iFrequency;
    return (float)((double)iWhole + (double)iRest / (double)s_iFrequency);
}

// Bytes are compared unsigned, so those from 0x80 up sort after ASCII whatever the sign of char.
// The result is exactly -1, 0 or 1, and neither text may be null.
int StrCompare(const char* pcA, const char* pcB)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(pcA);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(pcB);
    for (;; a++, b++)
    {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// ---------------------------------------------------------------------------
static_assert(sizeof(OSCriticalSection) <= 64, "CritSection storage too small");

CritSection::CritSection()
{
    // Built in place inside the member storage, so it needs the explicit destructor call below and
    // no delete.
    new (m_abSection) OSCriticalSection;
}

CritSection::~CritSection()
{
    reinterpret_cast<OSCriticalSection*>(m_abSection)->~OSCriticalSection();
}

void CritSection::Lock()
{
    reinterpret_cast<OSCriticalSection*>(m_abSection)->Enter();
    // Set only after Enter, so that the holder alone writes the owner and the count.
    m_uiThreadOwner.store(OSCurrentThreadId(), std::memory_order_relaxed);
    m_uiLockCount++;
}

void CritSection::Unlock()
{
    // The owner is cleared at the outermost Unlock and before Leave; done afterwards, it could
    // wipe the entry of the next thread to get the lock.
    if (--m_uiLockCount == 0)
        m_uiThreadOwner.store(0, std::memory_order_relaxed);
    reinterpret_cast<OSCriticalSection*>(m_abSection)->Leave();
}

// ---------------------------------------------------------------------------
namespace
{
// Initialised at compile time, so the table is ready for registrations made by static
// constructors, whose order across source files is not fixed.
constinit SceneModule s_aModules[SCENE_MAX_MODULES] = {};
bool s_bSystemSetUp = false;
CritSection* s_pSystemLock = nullptr;
} // namespace

void NiSystemSetup()
{
    if (s_bSystemSetUp)
        return;
    s_bSystemSetUp = true;
}

void NiSystemTeardown()
{
    if (!s_bSystemSetUp)
        return;
    // Created first if it never was, so that creation and deletion pair.
    delete &NiGetSystemLock();
    // Without this a later NiGetSystemLock would return the deleted lock; with it a new one is
    // created on demand.
    s_pSystemLock = nullptr;
    s_bSystemSetUp = false;
}

bool NiSystemIsSetUp()
{
    return s_bSystemSetUp;
}

// Creates the lock at first use. References obtained earlier become invalid with NiSystemTeardown.
CritSection& NiGetSystemLock()
{
    if (!s_pSystemLock)
        s_pSystemLock = new CritSection;
    return *s_pSystemLock;
}

void RegisterSceneModule(const char* pcName, SceneModuleFn pfnStartup, SceneModuleFn pfnShutdown,
                         const char* pcDependency)
{
    for (SceneModule& module : s_aModules)
    {
        if (!module.m_pcName)
        {
            // The texts are kept by pointer, so they must outlive the table. Level -1 means not
            // yet ranked, which is left to InitSceneModules because a dependency may register
            // later than its user.
            module = {pcName, pcDependency, pfnStartup, pfnShutdown, -1};
            return;
        }
    }
}

SceneModule* FindSceneModule(const char* pcName)
{
    if (!pcName)
        return nullptr;
    for (SceneModule& module : s_aModules)
    {
        if (module.m_pcName && std::strcmp(module.m_pcName, pcName) == 0)
            return &module;
    }
    return nullptr;
}

void InitSceneModules()
{
    for (SceneModule& module : s_aModules)
    {
        if (!module.m_pcName || module.m_iLevel != -1)
            continue;
        // Bounded, so that a dependency cycle cannot hang the start-up; such
        // modules end on the last level.
        int32_t iLevel = 0;
        // The level is the number of registered modules up the dependency chain: A without a
        // dependency gets 0, B on A gets 1 and C on B gets 2. A name that is not registered ends
        // the chain.
        for (SceneModule* p = FindSceneModule(module.m_pcDependency);
             p && iLevel < (int32_t)SCENE_MAX_MODULES - 1; p = FindSceneModule(p->m_pcDependency))
            iLevel++;
        module.m_iLevel = iLevel;
    }
    // Going up the levels starts a dependency before its users; modules of one level start in
    // table order.
    for (int32_t iLevel = 0; iLevel < (int32_t)SCENE_MAX_MODULES; iLevel++)
    {
        for (SceneModule& module : s_aModules)
        {
            if (module.m_pcName && module.m_iLevel == iLevel && module.m_pfnStartup)
                module.m_pfnStartup();
        }
    }
}

void ShutdownSceneModules()
{
    // Goes down the levels, so users are shut down before what they depend on. Modules that were
    // never ranked keep level -1 and are passed over.
    for (int32_t iLevel = (int32_t)SCENE_MAX_MODULES - 1; iLevel >= 0; iLevel--)
    {
        for (SceneModule& module : s_aModules)
        {
            if (module.m_pcName && module.m_iLevel == iLevel && module.m_pfnShutdown)
                module.m_pfnShutdown();
        }
    }
}

namespace
{
// Its static instance enters NiSystem in the module table before main runs; with no dependency it
// gets level 0, among the first to start and the last to shut down.
struct NiSystemModuleRegistration
{
    NiSystemModuleRegistration() { RegisterSceneModule("NiSystem", &NiSystemSetup, &NiSystemTeardown, nullptr); }
} s_NiSystemModule;
} // namespace

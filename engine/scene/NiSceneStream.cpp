/*
 * Loads and saves whole scene files. A load runs in passes over m_kObjects: each object is created
 * and reads its record, queueing the link ids it meets; then each is linked, taking the ids back
 * in the same order, and then post-linked. What remains afterwards is the list of top objects. A
 * save first registers everything reachable from the top objects, and the index an object gets
 * becomes its link id. Read failures stick in m_kReader and write failures in m_bWriteFailed, so
 * many calls go unchecked until the end of a step. Other threads pause or cancel through
 * m_uiLoadState.
 */
#include "engine/scene/NiSceneStream.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <mutex>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSourceTexture.h"
#include "platform/os/OSCritSection.h"
#include "library/foundation/CQThreadGate.h"

namespace
{
// Old files carry no selective-update flags: every object is visited and
// updated in full.
void SetOldSelectiveFlags(NiAVObject* pkObject)
{
    pkObject->SetSelectiveUpdate(true);
    pkObject->SetSelectiveUpdateTransforms(true);
    pkObject->SetSelectiveUpdatePropertyControllers(true);
    pkObject->SetSelectiveUpdateRigid(false);
    if (NiNode* pkNode = DynamicCast<NiNode>(pkObject))
    {
        // The count covers slots, not children, so empty slots have to be skipped.
        for (uint32_t i = 0; i < pkNode->GetArrayCount(); i++)
        {
            if (NiAVObject* pkChild = pkNode->GetAt(i))
                SetOldSelectiveFlags(pkChild);
        }
    }
}
} // namespace

namespace
{
// These gate parts of the file layout. From the first on, a class table replaces the class name in
// front of each record; from the second, a table of group sizes follows; from the third, the
// header carries a user version.
constexpr uint32_t VERSION_CLASS_TABLE = NiStreamVersion(5, 0, 0, 1);
constexpr uint32_t VERSION_GROUPS = NiStreamVersion(5, 0, 0, 6);
constexpr uint32_t VERSION_USER_VERSION = NiStreamVersion(10, 0, 1, 8);
constexpr uint32_t HEADER_LINE_SIZE = 128;
// Total size of a file read through Load; larger inputs are refused.
constexpr size_t MAX_INPUT_SIZE = 0x7FFFFFFF;


// A paused load waits here until its owner resumes or cancels it.
std::mutex& PauseMutex()
{
    // One mutex and one signal serve all streams. A wake-up may therefore be meant for another
    // stream, which is why waiters test their own state again and the signal goes to all of them.
    static std::mutex s_kMutex;
    return s_kMutex;
}
std::condition_variable& PauseSignal()
{
    static std::condition_variable s_kSignal;
    return s_kSignal;
}

// Adds a value to a hand-managed array, doubling the room when full: a fifth value with capacity 4
// allocates 8 and copies the 4. The elements are moved with memcpy, so T must be trivially
// copyable.
template <class T>
void Append(T*& pData, uint32_t& uiCapacity, uint32_t& uiSize, T value)
{
    if (uiSize == uiCapacity)
    {
        const uint32_t uiNew = uiCapacity ? uiCapacity * 2 : 1;
        T* pNew = static_cast<T*>(NiContainerAlloc(sizeof(T) * (size_t)uiNew));
        if (uiSize)
            memcpy(pNew, pData, sizeof(T) * (size_t)uiSize);
        NiContainerFree(pData);
        pData = pNew;
        uiCapacity = uiNew;
    }
    pData[uiSize++] = value;
}

void CopyText(char* pcDest, size_t uSize, const char* pcSource)
{
    // Null becomes an empty string, and text that does not fit is cut but still terminated.
    snprintf(pcDest, uSize, "%s", pcSource ? pcSource : "");
}
} // namespace

// ---------------------------------------------------------------------------
void* NiStreamGroup::Carve(uint32_t uiBytes)
{
    // A group is one block from which arrays are cut one after another, without padding between
    // them. Each cut counts as one use, and each use is to be given back through Release.
    if (!m_pvBlock || !m_pucCursor)
        return nullptr;
    const size_t uUsedBytes = (size_t)(m_pucCursor - static_cast<uint8_t*>(m_pvBlock));
    // Compared with the room left instead of adding to the cursor, so a huge request cannot wrap.
    // With 100 bytes and 60 used, 40 still fits and 41 gives null.
    if (uiBytes > m_uiSize - uUsedBytes)
        return nullptr;
    void* pv = m_pucCursor;
    m_pucCursor += uiBytes;
    m_uiUsed++;
    return pv;
}

// Gives back one carved array. The memory of a single array is not freed on its own; the whole
// block and its record go when the last use ends. A group nobody carved from is left alone here,
// since FreeGroups deals with those.
void NiStreamGroup::Release(NiStreamGroup* pkGroup)
{
    if (!pkGroup || pkGroup->m_uiUsed == 0)
        return;
    if (--pkGroup->m_uiUsed == 0)
    {
        QFree(pkGroup->m_pvBlock);
        delete pkGroup;
    }
}

// ---------------------------------------------------------------------------
DefaultTexturePalette::DefaultTexturePalette() : m_kNameMap(37, true)
{
}

DefaultTexturePalette::~DefaultTexturePalette()
{
    // The map stores plain pointers, so the reference SetTexture took for each entry has to be
    // dropped by hand before the entries go.
    for (auto* pkNode = m_kNameMap.GetFirst(); pkNode; pkNode = m_kNameMap.GetNext(pkNode))
    {
        if (pkNode->m_Value)
            pkNode->m_Value->DecRefCount();
    }
    m_kNameMap.RemoveAll();
}

// Looks in the palette's own names first and, if m_bSearchAll is set, then through all live
// textures by file name, ignoring case. pkSkip is left out of that second search only. No
// reference is added for the caller.
NiObject* DefaultTexturePalette::GetTexture(const char* pcName, NiObject* pkSkip)
{
    NiObject* pkTexture = nullptr;
    m_kNameMap.GetAt(pcName, pkTexture);
    if (pkTexture || !m_bSearchAll || !pcName)
        return pkTexture;
    // Held for the whole walk, as the list must not change between one GetListNext and the next.
    CritSectionLock kLock(NiTexture::GetListLock());
    for (NiTexture* pk = NiTexture::GetListHead(); pk; pk = pk->GetListNext())
    {
        NiSourceTexture* pkSource = DynamicCast<NiSourceTexture>(pk);
        if (pkSource && pkSource != pkSkip && pkSource->GetFileName() &&
            strcasecmp(pkSource->GetFileName(), pcName) == 0)
            return pkSource;
    }
    return nullptr;
}

void DefaultTexturePalette::SetTexture(const char* pcName, NiObject* pkTexture)
{
    if (!pcName)
        return;
    NiObject* pkOld = nullptr;
    m_kNameMap.GetAt(pcName, pkOld);
    if (pkOld == pkTexture)
        return;
    // The new texture is referenced and stored before the old one is released, so the map never
    // points to a texture whose reference is gone. Storing null under a known name drops its
    // texture, and GetTexture then treats the name as not found.
    if (pkTexture)
        pkTexture->IncRefCount();
    m_kNameMap.SetAt(pcName, pkTexture);
    if (pkOld)
        pkOld->DecRefCount();
}

// ---------------------------------------------------------------------------
NiSceneStream::NiSceneStream()
    : m_kGroups(0, 1), m_kObjects(0, 1024), m_kTopObjects(0, 1), m_kSaveMap(37), m_kSaveGroups(0, 1)
{
    m_spTexturePalette = new DefaultTexturePalette;
}

NiSceneStream::~NiSceneStream()
{
    // Load and Save set these back to null before they return, so a stream passed to them stays
    // the caller's.
    delete m_pkInput;
    delete m_pkOutput;
    RemoveAllTopObjects();
    FreeGroups();
    RemoveAllObjects();
    m_spTexturePalette = nullptr;
    NiContainerFree(m_kLinkIDs.m_piData);
    NiContainerFree(m_kLinkCounts.m_puiData);
    m_kSaveMap.RemoveAll();
}

// Reads the stream to its end and loads from the copy. The stream is not deleted. A null or bad
// stream returns false without setting an error.
bool NiSceneStream::Load(SceneBinaryStream* pkStream)
{
    if (!pkStream || !pkStream->IsGood())
        return false;
    m_pkInput = pkStream;

    // The whole file is taken into memory so that every count and length can
    // be checked against the bytes that really remain.
    char* pcData = nullptr;
    size_t uSize = 0;
    size_t uCapacity = 0;
    bool bTooLarge = false;
    for (;;)
    {
        // Keeps at least FILE_BUFFER_SIZE bytes free before each read, so a full read always fits.
        // A short read marks the end. An input of exactly one buffer fills the first read, grows
        // to two buffers, reads nothing and stops.
        if (uCapacity - uSize < FILE_BUFFER_SIZE)
        {
            const size_t uNew = uCapacity ? uCapacity * 2 : FILE_BUFFER_SIZE;
            // The limit is tested on the room about to be allocated, before allocating it.
            if (uNew > MAX_INPUT_SIZE)
            {
                bTooLarge = true;
                break;
            }
            char* pcNew = static_cast<char*>(QAlloc(uNew));
            if (uSize)
                memcpy(pcNew, pcData, uSize);
            QFree(pcData);
            pcData = pcNew;
            uCapacity = uNew;
        }
        const uint32_t uiRead = pkStream->Read(pcData + uSize, FILE_BUFFER_SIZE);
        uSize += uiRead;
        if (uiRead < FILE_BUFFER_SIZE)
            break;
    }

    bool bResult = false;
    if (bTooLarge)
        SetError(ERROR_BAD_DATA, "NIF file is too large.");
    else
        bResult = LoadFromMemory(pcData, uSize);
    QFree(pcData);
    m_pkInput = nullptr;
    return bResult;
}

bool NiSceneStream::LoadFromMemory(const void* pvBuffer, size_t uSize)
{
    m_uiLoadingThread = OSCurrentThreadId();
    m_kReader.Reset(pvBuffer, uSize);
    const bool bResult = LoadBody();
    // The reader must not keep pointing into the buffer, which Load frees right after this
    // returns.
    m_kReader.Reset(nullptr, 0);
    return bResult;
}

// Without a FileOpenHook no file can be opened, and the load fails with ERROR_OPEN_FAILED. The
// opened stream belongs to this function, which deletes it on both paths.
bool NiSceneStream::LoadFile(const char* pcPath)
{
    CopyText(m_acPath, sizeof(m_acPath), pcPath);
    SetReferenceFolder(m_acPath, m_kFileRecord);
    SceneBinaryStream* pkFile = FileOpenHook ? FileOpenHook(m_acPath, 0, FILE_BUFFER_SIZE) : nullptr;
    if (!pkFile || !pkFile->IsGood())
    {
        delete pkFile;
        SetError(ERROR_OPEN_FAILED, "Cannot open file.");
        return false;
    }
    const bool bResult = Load(pkFile);
    delete pkFile;
    return bResult;
}

bool NiSceneStream::Save(SceneBinaryStream* pkStream)
{
    if (!pkStream)
        return false;
    m_pkOutput = pkStream;
    // The flag sticks for a whole save, so it has to be cleared before each new one.
    m_bWriteFailed = false;
    const bool bResult = SaveBody();
    m_pkOutput = nullptr;
    return bResult;
}

// The buffer and its size are handed out even when the save failed, so the caller has to look at
// the result and still take care of the buffer.
bool NiSceneStream::SaveToMemory(char*& pcBuffer, size_t& uSize)
{
    SceneMemoryStream kMemory;
    const bool bResult = Save(&kMemory);
    uSize = kMemory.GetSize();
    pcBuffer = kMemory.DetachBuffer();
    return bResult;
}

bool NiSceneStream::SaveFile(const char* pcPath)
{
    CopyText(m_acPath, sizeof(m_acPath), pcPath);
    SetReferenceFolder(m_acPath, m_kFileRecord);
    SceneBinaryStream* pkFile = FileOpenHook ? FileOpenHook(m_acPath, 1, FILE_BUFFER_SIZE) : nullptr;
    if (!pkFile || !pkFile->IsGood())
    {
        delete pkFile;
        return false;
    }
    bool bResult = Save(pkFile);
    // A write that failed on the way leaves the file stream not good.
    bResult = pkFile->IsGood() && bResult;
    delete pkFile;
    return bResult;
}

// Gives the object the next free index as its link id: the first gets 0, the second 1. True only
// the first time, which lets a recursive registration stop at objects it has already met, shared
// ones and loops included.
bool NiSceneStream::RegisterSaveObject(NiObject* pkObject)
{
    if (!pkObject || GetLinkID(pkObject) != NULL_LINK_ID)
        return false;
    const int32_t iLinkID = (int32_t)m_kObjects.GetSize();
    m_kSaveMap.SetAt(pkObject, iLinkID);
    m_kObjects.Add(pkObject);
    return true;
}

void NiSceneStream::SetLoadedObject(NiObject* pkObject)
{
    // m_uiObjectsLoaded is the index of the object being loaded, which LoadBody sets before it
    // creates the object.
    m_kObjects.SetAt(m_uiObjectsLoaded, pkObject);
}

int32_t NiSceneStream::GetLinkID(NiObject* pkObject)
{
    int32_t iLinkID = NULL_LINK_ID;
    if (pkObject && m_kSaveMap.GetAt(pkObject, iLinkID))
        return iLinkID;
    return NULL_LINK_ID;
}

// Null, and an object that was never registered, are both written as NULL_LINK_ID.
void NiSceneStream::SaveLinkID(NiObject* pkObject)
{
    WriteI32(GetLinkID(pkObject));
}

// Reads the text line, the version, the user version where there is one, and the object count. The
// text line is only searched for "File Format"; the binary version that follows decides how the
// rest is read. Each failure leaves an error code behind.
bool NiSceneStream::LoadHeader()
{
    char acLine[HEADER_LINE_SIZE];
    m_kReader.ReadTextLine(acLine, sizeof(acLine));
    if (!strstr(acLine, "File Format"))
    {
        SetError(ERROR_NOT_NIF, "Not a NIF file");
        return false;
    }
    uint32_t uiVersion = 0;
    if (!m_kReader.ReadU32(uiVersion))
        return FailBadData();
    m_uiFileVersion = uiVersion;
    if (uiVersion < MIN_VERSION)
    {
        SetError(ERROR_TOO_OLD, "NIF version is too old.");
        return false;
    }
    if (uiVersion > MAX_VERSION)
    {
        SetError(ERROR_UNKNOWN_VERSION, "Unknown NIF version.");
        return false;
    }
    if (uiVersion >= VERSION_USER_VERSION)
    {
        if (!m_kReader.ReadU32(m_uiUserVersion))
            return FailBadData();
        if (m_uiUserVersion < MIN_USER_VERSION)
        {
            SetError(ERROR_TOO_OLD, "NIF user defined version is too old.");
            return false;
        }
        if (m_uiUserVersion > MAX_USER_VERSION)
        {
            SetError(ERROR_UNKNOWN_VERSION, "Unknown NIF user defined version.");
            return false;
        }
    }
    // Every object takes at least a u16 class index (a class name length in
    // older files), which bounds the object array before it is allocated.
    if (!m_kReader.ReadCount(m_uiObjectCount, uiVersion >= VERSION_CLASS_TABLE ? 2 : 4))
        return FailBadData();
    m_kObjects.SetSize(m_uiObjectCount);
    return true;
}

void NiSceneStream::SaveHeader()
{
    static const char s_acLine[] = "Veldrane File Format, Version 10.4.0.1\n";
    // The returned length is compared with this text without its terminating zero, so a partly
    // written line counts as a failed write.
    if (!m_pkOutput || WriteSceneFileHeaderLine(*m_pkOutput) != sizeof(s_acLine) - 1)
        m_bWriteFailed = true;
    // Files are saved in the newest layout only, which is why SaveBody writes the class table and
    // the groups without testing a version.
    WriteU32(MAX_VERSION);
    WriteU32(0);
    WriteU32(m_kObjects.GetSize());
}

bool NiSceneStream::LoadBody()
{
    // Lets FailLoad tell whether this load has already recorded a precise error or needs the
    // general one.
    m_bLoadErrorSet = false;
    RemoveAllObjects();
    FreeGroups();
    if (!LoadHeader())
        return FailLoad();
    m_uiObjectsLoaded = 0;
    m_uiObjectsLinked = 0;
    m_uiObjectsPostLinked = 0;
    RemoveAllTopObjects();
    const uint32_t uiVersion = m_uiFileVersion;

    // The class of every object, from the class table; each object is created
    // only just before its record is read, so that a file naming many objects
    // costs memory only for those whose records it really holds.
    struct ClassTables
    {
        NiCreateFunction* ppfnCreate = nullptr;
        uint16_t* pusClassOf = nullptr;
        // Frees both tables on every way out, which matters with the many early returns below.
        ~ClassTables()
        {
            NiContainerFree(ppfnCreate);
            NiContainerFree(pusClassOf);
        }
    } kTables;
    NiCreateFunction*& ppfnCreate = kTables.ppfnCreate;
    uint16_t*& pusClassOf = kTables.pusClassOf;

    if (uiVersion >= VERSION_CLASS_TABLE)
    {
        uint16_t usClasses = 0;
        // A class name takes at least its four length bytes, so 300 classes need 1200 bytes left
        // in the file.
        if (!m_kReader.ReadU16(usClasses) || !m_kReader.CanRead(usClasses, 4))
            return FailLoad();
        // The extra entry keeps the allocation from being empty when the file lists no classes.
        ppfnCreate = static_cast<NiCreateFunction*>(NiContainerAlloc(sizeof(NiCreateFunction) * (usClasses + 1u)));
        for (uint32_t i = 0; i < usClasses; i++)
        {
            char acName[MAX_CLASS_NAME + 1];
            if (!ReadFixedString(acName, sizeof(acName)))
                return FailLoad();
            // One unknown class fails the whole load, even when no object in the file uses it.
            if (!FindLoader(acName, ppfnCreate[i]))
            {
                SetError(ERROR_NO_CREATE_FUNCTION, ": cannot find create function.", acName);
                return FailLoad();
            }
        }
        // The header's count was checked against two bytes per object.
        pusClassOf = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (size_t)m_uiObjectCount));
        for (uint32_t i = 0; i < m_uiObjectCount; i++)
        {
            // Checked once here, so the create call further down can index ppfnCreate directly.
            if (!m_kReader.ReadU16(pusClassOf[i]) || pusClassOf[i] >= usClasses)
                return FailLoad();
        }
    }

    if (uiVersion >= VERSION_GROUPS)
    {
        uint32_t uiGroups = 0;
        if (!m_kReader.ReadCount(uiGroups, 4))
            return FailLoad();
        // Sized once: growing by one entry per group would copy the table
        // for every group a file lists.
        m_kGroups.SetSize(uiGroups + 1);
        // Entry 0 stands for "no group", so the groups of the file are numbered from 1.
        m_kGroups.SetAt(0, nullptr);
        // Groups hold arrays read from this file and never share bytes, so
        // together they are never larger than what the file has left.
        uint64_t uTotal = 0;
        for (uint32_t i = 0; i < uiGroups; i++)
        {
            uint32_t uiSize = 0;
            m_kReader.ReadU32(uiSize);
            // The sum is tested, not each size alone: with 1000 bytes left, sizes of 600 and 500
            // fail at the second one. It is 64 bits wide so that adding sizes cannot wrap it.
            uTotal += uiSize;
            if (!m_kReader.CanRead(uTotal, 1))
                return FailLoad();
            NiStreamGroup* pkGroup = new NiStreamGroup;
            pkGroup->m_uiSize = uiSize;
            // An empty group has no block, and Carve then returns null.
            pkGroup->m_pvBlock = uiSize ? QAlloc(uiSize) : nullptr;
            pkGroup->m_pucCursor = static_cast<uint8_t*>(pkGroup->m_pvBlock);
            m_kGroups.SetAt(i + 1, pkGroup);
        }
    }

    for (uint32_t i = 0; i < m_uiObjectCount; i++)
    {
        m_uiObjectsLoaded = i;
        // Between two objects is the point where a running load pauses or gives up.
        if (CheckLoadState(true))
            return FailLoad();
        if (uiVersion >= VERSION_CLASS_TABLE)
        {
            NiObject* pkObject = ppfnCreate[pusClassOf[i]]();
            if (!pkObject)
                return FailLoad();
            // Stored before its record is read, so that a failure inside the record still finds
            // the object in m_kObjects and releases it with the others.
            SetLoadedObject(pkObject);
            pkObject->LoadFromStream(*this);
        }
        else if (!LoadObjectByClassName())
            return FailLoad();
        // LoadFromStream returns nothing; a damaged record shows only in the reader's sticky
        // failure.
        if (m_kReader.HasFailed())
            return FailLoad();
    }
    m_uiObjectsLoaded = m_uiObjectCount;

    // The top object links follow the last record in the file, and by now every object they can
    // name has been created.
    LoadTopObjects();
    if (m_kReader.HasFailed())
        return FailLoad();

    uint32_t uiLinked = 0;
    // Linking waits until all objects exist, because an id may name a later record. The ids sit in
    // one queue: if object 0 read three and object 1 two, object 0 takes entries 0 to 2 and object
    // 1 entries 3 and 4. Each class must therefore take as many ids as it read, in the same order.
    while (uiLinked < m_uiObjectCount && !m_kReader.HasFailed())
    {
        m_uiObjectsLinked = uiLinked;
        // May pause here but does not stop for a cancel, so that every linked object also gets its
        // post-link. A cancel is acted on after both passes.
        CheckLoadState(false);
        if (NiObject* pkObject = m_kObjects.GetAt(uiLinked))
            pkObject->LinkFromStream(*this);
        uiLinked++;
    }
    if (!m_kReader.HasFailed())
        m_uiObjectsLinked = m_uiObjectCount;

    // Every object linked so far is post-linked, also once the load has
    // failed: post-linking cuts the loops of references a damaged file can
    // link, which no release would free.
    for (uint32_t i = 0; i < uiLinked; i++)
    {
        m_uiObjectsPostLinked = i;
        CheckLoadState(false);
        if (NiObject* pkObject = m_kObjects.GetAt(i))
            pkObject->PostLinkFromStream(*this);
    }
    if (m_kReader.HasFailed())
        return FailLoad();
    m_uiObjectsPostLinked = m_uiObjectCount;

    if (CheckLoadState(true))
        return FailLoad();
    if (g_pPostProcessList && g_pPostProcessList->GetEffectiveSize())
    {
        for (uint32_t i = 0; i < m_kTopObjects.GetSize(); i++)
        {
            NiObject* pkTop = m_kTopObjects.GetAt(i);
            if (!pkTop)
                continue;
            // The list can hold empty slots, which NiRegisterPostProcess fills again, so each
            // entry is tested.
            for (uint32_t j = 0; j < g_pPostProcessList->GetSize(); j++)
            {
                if (NiPostProcessFunction* pfn = g_pPostProcessList->GetAt(j))
                    pfn(*this, pkTop);
            }
        }
    }
    // Catches a cancel that came in while the callbacks ran; the finished scene is then dropped as
    // well.
    if (m_uiLoadState.load() == LOAD_CANCEL_REQUESTED)
        return FailLoad();
    if (m_uiFileVersion <= NiStreamVersion(4, 1, 0, 11))
    {
        for (uint32_t i = 0; i < m_uiObjectCount; i++)
        {
            NiAVObject* pkRoot = DynamicCast<NiAVObject>(m_kObjects.GetAt(i));
            // Only objects without a parent are started from, since SetOldSelectiveFlags goes down
            // to the children itself.
            if (pkRoot && !pkRoot->GetParent())
                SetOldSelectiveFlags(pkRoot);
        }
    }

    // Only the top objects stay held by the stream; groups that objects
    // carved from now belong to those objects.
    FreeGroups();
    RemoveAllObjects();
    return true;
}

bool NiSceneStream::SaveBody()
{
    // Has to come first: the object count, the class table and every link id depend on the
    // finished list.
    RegisterTopObjects();
    SaveHeader();

    const uint32_t uiObjects = m_kObjects.GetSize();
    // Class names in order of first appearance; the names live as long as
    // the program, so the map keeps the record's pointers.
    StringMap<uint32_t> kClassIndex(37, false);
    PtrArray<const char> kClassNames(0, 16);
    uint16_t* pusClass = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * (uiObjects + 1u)));
    for (uint32_t i = 0; i < uiObjects; i++)
    {
        const char* pcName = m_kObjects.GetAt(i)->GetClassName();
        uint32_t uiIndex = 0;
        // Objects of classes A, B, A give the names A, B and the indexes 0, 1, 0.
        if (!kClassIndex.GetAt(pcName, uiIndex))
        {
            uiIndex = kClassNames.GetSize();
            kClassNames.Add(pcName);
            kClassIndex.SetAt(pcName, uiIndex);
        }
        pusClass[i] = (uint16_t)uiIndex;
    }
    WriteU16((uint16_t)kClassNames.GetSize());
    for (uint32_t i = 0; i < kClassNames.GetSize(); i++)
        WriteString(kClassNames.GetAt(i));
    for (uint32_t i = 0; i < uiObjects; i++)
        WriteU16(pusClass[i]);
    NiContainerFree(pusClass);

    m_kSaveGroups.RemoveAll();
    // Takes index 0 as "no group", matching the numbering used on load; hence the minus one when
    // the count is written.
    m_kSaveGroups.SetAt(0, nullptr);
    PtrMap<const NiStreamGroup*, uint32_t> kGroupSizes(37);
    for (uint32_t i = 0; i < uiObjects; i++)
    {
        NiObject* pkObject = m_kObjects.GetAt(i);
        NiStreamGroup* pkGroup = pkObject->GetStreamGroup();
        if (!pkGroup)
            continue;
        uint32_t uiSize = 0;
        if (!kGroupSizes.GetAt(pkGroup, uiSize))
            m_kSaveGroups.Add(pkGroup);
        // Adds up what all objects need from the same group: two objects with 40 and 24 bytes give
        // one group of 64. A group seen for the first time starts from 0.
        kGroupSizes.SetAt(pkGroup, uiSize + pkObject->GetStreamGroupSize());
    }
    WriteU32(m_kSaveGroups.GetSize() - 1);
    for (uint32_t i = 1; i < m_kSaveGroups.GetSize(); i++)
    {
        uint32_t uiSize = 0;
        kGroupSizes.GetAt(m_kSaveGroups.GetAt(i), uiSize);
        WriteU32(uiSize);
    }

    // Records go out in list order, because a link id is the position of a record.
    for (uint32_t i = 0; i < uiObjects; i++)
        m_kObjects.GetAt(i)->SaveToStream(*this);
    SaveTopObjects();

    // GetSaveGroupIndex needs this list while records are written, so it is emptied only now.
    // Clearing the objects and the map lets the next save number from 0 again.
    m_kSaveGroups.RemoveAll();
    RemoveAllObjects();
    m_kSaveMap.RemoveAll();
    return !m_bWriteFailed;
}

void NiSceneStream::RegisterTopObjects()
{
    for (uint32_t i = 0; i < m_kTopObjects.GetSize(); i++)
    {
        if (NiObject* pkTop = m_kTopObjects.GetAt(i))
            pkTop->RegisterForSave(*this);
    }
}

// Null entries are kept, so each top object stays at the index it was saved under. Returns
// nothing: a bad count or link shows in the reader, which LoadBody tests next.
void NiSceneStream::LoadTopObjects()
{
    uint32_t uiCount = 0;
    if (!m_kReader.ReadCount(uiCount, 4))
        return;
    // Room for all at once, not one entry more per top object.
    m_kTopObjects.SetSize(m_kTopObjects.GetSize() + uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        uint32_t uiLink = 0;
        m_kReader.ReadU32(uiLink);
        if ((int32_t)uiLink == NULL_LINK_ID)
            InsertTopObject(nullptr);
        else if (uiLink < m_uiObjectCount)
            InsertTopObject(m_kObjects.GetAt(uiLink));
        else
        {
            m_kReader.Fail();
            return;
        }
    }
}

void NiSceneStream::SaveTopObjects()
{
    WriteU32(m_kTopObjects.GetSize());
    for (uint32_t i = 0; i < m_kTopObjects.GetSize(); i++)
        SaveLinkID(m_kTopObjects.GetAt(i));
}

// Used for files older than the class table, where each record starts with its class name. True
// means only that the object was created; LoadBody still has to test the reader for a damaged
// record.
bool NiSceneStream::LoadObjectByClassName()
{
    char acName[MAX_CLASS_NAME + 1];
    if (!ReadFixedString(acName, sizeof(acName)))
        return false;
    NiCreateFunction pfnCreate = nullptr;
    if (!FindLoader(acName, pfnCreate))
    {
        SetError(ERROR_NO_CREATE_FUNCTION, ": cannot find create function.", acName);
        return false;
    }
    NiObject* pkObject = pfnCreate();
    if (!pkObject)
    {
        m_kReader.Fail();
        return false;
    }
    m_kObjects.Add(pkObject);
    pkObject->LoadFromStream(*this);
    return true;
}

// ---------------------------------------------------------------------------
void NiSceneStream::InsertTopObject(NiObject* pkObject)
{
    m_kTopObjects.Add(pkObject);
}

void NiSceneStream::RemoveAllTopObjects()
{
    CritSectionLock kLock(NiSceneStream::GetStreamLock());
    m_kTopObjects.RemoveAll();
}

void NiSceneStream::RemoveAllObjects()
{
    CritSectionLock kLock(NiSceneStream::GetStreamLock());
    m_kObjects.RemoveAll();
    // Only the fill and read positions are reset. The arrays keep their memory for the next load,
    // and the destructor frees them.
    m_kLinkIDs.m_uiSize = 0;
    m_kLinkIDs.m_uiCursor = 0;
    m_kLinkCounts.m_uiSize = 0;
    m_kLinkCounts.m_uiCursor = 0;
}

NiObject* NiSceneStream::GetObjectAt(uint32_t uiIndex) const
{
    return m_kTopObjects.GetAt(uiIndex);
}

// Climbs to the root of the object and looks for that root among the top objects, so a top object
// that has a parent of its own does not match.
bool NiSceneStream::IsUnderTopObject(const NiAVObject* pkObject) const
{
    if (!pkObject)
        return false;
    const NiAVObject* pkRoot = pkObject;
    // The step limit ends the climb if the parents form a loop. With 3 objects it takes at most 4
    // steps, more than any proper chain among them needs.
    for (uint32_t uiSteps = 0; pkRoot->GetParent() && uiSteps <= m_uiObjectCount; uiSteps++)
        pkRoot = pkRoot->GetParent();
    for (uint32_t i = 0; i < m_kTopObjects.GetSize(); i++)
    {
        if (m_kTopObjects.GetAt(i) == pkRoot)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
bool NiSceneStream::ReadBool()
{
    if (m_uiFileVersion >= NiStreamVersion(4, 1, 0, 0))
    {
        uint8_t ucValue = 0;
        m_kReader.ReadU8(ucValue);
        return ucValue != 0;
    }
    uint32_t uiValue = 0;
    m_kReader.ReadU32(uiValue);
    return uiValue != 0;
}

// An empty string succeeds with a null pcText. Otherwise the text comes from NiContainerAlloc,
// belongs to the caller and has to go back through NiContainerFree.
bool NiSceneStream::ReadString(char*& pcText)
{
    pcText = nullptr;
    uint32_t uiLength = 0;
    if (!m_kReader.ReadU32(uiLength) || uiLength == 0)
        return !m_kReader.HasFailed();
    // Tested before allocating, so a damaged length cannot ask for more memory than the file has
    // bytes left.
    if (!m_kReader.CanRead(uiLength, 1))
        return false;
    pcText = static_cast<char*>(NiContainerAlloc((size_t)uiLength + 1));
    m_kReader.Read(pcText, uiLength);
    pcText[uiLength] = '\0';
    return true;
}

bool NiSceneStream::ReadFixedString(char* pcBuffer, size_t uSize)
{
    pcBuffer[0] = '\0';
    uint32_t uiLength = 0;
    if (!m_kReader.ReadU32(uiLength))
        return false;
    // The terminator needs a place too: a 16 byte buffer takes 15 characters. Longer text fails
    // the load instead of being cut, since a cut class name could match a different class.
    if (uiLength >= uSize)
    {
        m_kReader.Fail();
        return false;
    }
    if (!m_kReader.Read(pcBuffer, uiLength))
        return false;
    pcBuffer[uiLength] = '\0';
    return true;
}

bool NiSceneStream::WriteBytes(const void* pvSource, size_t uBytes)
{
    // After the first failure nothing more is written, so the writers below need no checks of
    // their own and SaveBody reports the outcome once.
    if (!m_pkOutput || m_bWriteFailed)
    {
        m_bWriteFailed = true;
        return false;
    }
    // Zero bytes succeed without touching pvSource, which WriteString relies on when its text is
    // null.
    if (uBytes && m_pkOutput->Write(pvSource, (uint32_t)uBytes) != uBytes)
        m_bWriteFailed = true;
    return !m_bWriteFailed;
}

void NiSceneStream::WriteU16(uint16_t usValue)
{
    // Written low byte first whatever the machine's own order: 0x1234 goes out as 34 12.
    const uint8_t auc[2] = {(uint8_t)usValue, (uint8_t)(usValue >> 8)};
    WriteBytes(auc, 2);
}

void NiSceneStream::WriteU32(uint32_t uiValue)
{
    const uint8_t auc[4] = {(uint8_t)uiValue, (uint8_t)(uiValue >> 8), (uint8_t)(uiValue >> 16),
                            (uint8_t)(uiValue >> 24)};
    WriteBytes(auc, 4);
}

void NiSceneStream::WriteFloat(float fValue)
{
    uint32_t ui;
    // Copies the bits of the float unchanged into an integer, without a pointer cast that would
    // break the aliasing rules.
    memcpy(&ui, &fValue, 4);
    WriteU32(ui);
}

void NiSceneStream::WriteFloats(const float* pfValues, uint32_t uiCount)
{
    for (uint32_t i = 0; i < uiCount; i++)
        WriteFloat(pfValues[i]);
}

bool NiSceneStream::ReadFloats(float* pfValues, uint32_t uiCount)
{
    bool bOk = true;
    // The read stands before the && so that every value is still attempted after one has failed.
    for (uint32_t i = 0; i < uiCount; i++)
        bOk = ReadFloat(pfValues[i]) && bOk;
    return bOk;
}

void NiSceneStream::WriteString(const char* pcText)
{
    // Null and the empty string are both written as length 0, and ReadString returns null for
    // either.
    const uint32_t uiLength = pcText ? (uint32_t)strlen(pcText) : 0;
    WriteU32(uiLength);
    WriteBytes(pcText, uiLength);
}

// ---------------------------------------------------------------------------
void NiSceneStream::ReadLinkID()
{
    // Queues the id without looking up the object, which may not have been created yet. With 10
    // objects the valid ids are 0 to 9.
    uint32_t uiLink = 0;
    m_kReader.ReadU32(uiLink);
    // A link id names an object of this file or none.
    if ((int32_t)uiLink != NULL_LINK_ID && uiLink >= m_uiObjectCount)
    {
        m_kReader.Fail();
        // A bad id is still queued, as null, so that the number of queued ids stays in step with
        // what the class believes it read.
        uiLink = (uint32_t)NULL_LINK_ID;
    }
    Append(m_kLinkIDs.m_piData, m_kLinkIDs.m_uiCapacity, m_kLinkIDs.m_uiSize, (int32_t)uiLink);
}

void NiSceneStream::ReadLinkIDList()
{
    uint32_t uiCount = 0;
    m_kReader.ReadCount(uiCount, 4);
    // Counts and ids have separate queues. The link pass takes the count with GetNextLinkCount and
    // then calls GetNextLinkedObject that many times.
    PushLinkCount(uiCount);
    for (uint32_t i = 0; i < uiCount; i++)
        ReadLinkID();
}

void NiSceneStream::PushLinkCount(uint32_t uiCount)
{
    Append(m_kLinkCounts.m_puiData, m_kLinkCounts.m_uiCapacity, m_kLinkCounts.m_uiSize, uiCount);
}

NiObject* NiSceneStream::GetNextLinkedObject()
{
    // A link pass that takes more ids than its load pass read is a fault of
    // that class; the load fails instead of reading past the pending ids.
    if (m_kLinkIDs.m_uiCursor >= m_kLinkIDs.m_uiSize)
    {
        m_kReader.Fail();
        return nullptr;
    }
    const int32_t iLink = m_kLinkIDs.m_piData[m_kLinkIDs.m_uiCursor++];
    if (iLink == NULL_LINK_ID)
        return nullptr;
    return m_kObjects.GetAt((uint32_t)iLink);
}

// Looks an id up at once, without the queue, for use while records are still being read. An object
// whose record comes later has not been created at that point.
NiObject* NiSceneStream::ResolveLinkIDNow(uint32_t uiLink)
{
    if ((int32_t)uiLink == NULL_LINK_ID)
        return nullptr;
    if (uiLink >= m_uiObjectCount)
    {
        m_kReader.Fail();
        return nullptr;
    }
    return m_kObjects.GetAt(uiLink);
}

uint32_t NiSceneStream::GetNextLinkCount()
{
    if (m_kLinkCounts.m_uiCursor >= m_kLinkCounts.m_uiSize)
    {
        m_kReader.Fail();
        // Zero makes the caller's loop over the links end at once.
        return 0;
    }
    return m_kLinkCounts.m_puiData[m_kLinkCounts.m_uiCursor++];
}

// Null stands both for index 0, meaning no group, and for an index out of range; only the latter
// fails the reader.
NiStreamGroup* NiSceneStream::GetGroup(uint32_t uiIndex)
{
    if (uiIndex == 0)
        return nullptr;
    if (uiIndex >= m_kGroups.GetSize())
    {
        m_kReader.Fail();
        return nullptr;
    }
    return m_kGroups.GetAt(uiIndex);
}

// The inverse of GetGroup: the position in the save list is the number under which the load will
// find the group again, and 0 means none.
uint32_t NiSceneStream::GetSaveGroupIndex(const NiStreamGroup* pkGroup) const
{
    for (uint32_t i = 1; pkGroup && i < m_kSaveGroups.GetSize(); i++)
    {
        if (m_kSaveGroups.GetAt(i) == pkGroup)
            return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
void NiSceneStream::RequestPause()
{
    std::lock_guard<std::mutex> kGuard(PauseMutex());
    uint32_t uiExpected = LOAD_RUNNING;
    // Only a running state changes, so a cancel already requested is not overwritten. The call
    // does not wait for the load to stop, and the request stays set until a load reaches
    // CheckLoadState.
    m_uiLoadState.compare_exchange_strong(uiExpected, LOAD_PAUSE_REQUESTED);
}

void NiSceneStream::RequestCancel()
{
    {
        // The state changes under the mutex so that a load just about to wait cannot miss the
        // signal.
        std::lock_guard<std::mutex> kGuard(PauseMutex());
        m_uiLoadState.store(LOAD_CANCEL_REQUESTED);
    }
    PauseSignal().notify_all();
}

void NiSceneStream::Resume()
{
    {
        std::lock_guard<std::mutex> kGuard(PauseMutex());
        const uint32_t uiState = m_uiLoadState.load();
        // Also takes back a pause the load has not reached yet. A requested cancel is left in
        // place.
        if (uiState == LOAD_PAUSED || uiState == LOAD_PAUSE_REQUESTED)
            m_uiLoadState.store(LOAD_RUNNING);
    }
    PauseSignal().notify_all();
}

// Called by the loading thread between objects; it blocks here for as long as the load is paused.
// True is returned only for a cancel, and only where the caller can act on one.
bool NiSceneStream::CheckLoadState(bool bHonourCancel)
{
    // A load on the map loader's thread may be held between objects too.
    CQThreadGate::GetLoader().SafePoint();
    if (m_uiLoadState.load() == LOAD_PAUSE_REQUESTED)
    {
        std::unique_lock<std::mutex> kGuard(PauseMutex());
        uint32_t uiExpected = LOAD_PAUSE_REQUESTED;
        // The state may have changed since the test above, before the mutex was taken. If the
        // pause was withdrawn or became a cancel, the exchange fails and there is no wait.
        if (m_uiLoadState.compare_exchange_strong(uiExpected, LOAD_PAUSED))
            PauseSignal().wait(kGuard, [this] { return m_uiLoadState.load() != LOAD_PAUSED; });
    }
    return bHonourCancel && m_uiLoadState.load() == LOAD_CANCEL_REQUESTED;
}

void NiSceneStream::SetError(uint32_t uiCode, const char* pcText, const char* pcPrefix)
{
    m_uiErrorCode = uiCode;
    m_bLoadErrorSet = true;
    // The prefix goes in front of the text, so a class name Foo gives "Foo: cannot find create
    // function."
    snprintf(m_acErrorText, sizeof(m_acErrorText), "%s%s", pcPrefix ? pcPrefix : "", pcText);
}

bool NiSceneStream::FailBadData()
{
    SetError(ERROR_BAD_DATA, "NIF file is damaged.");
    return false;
}

// The common way out of a failed or cancelled load. A cancel puts the state back to running, so
// the stream can load again, and records no error; otherwise the general error is set unless a
// more precise one is there.
bool NiSceneStream::FailLoad()
{
    if (m_uiLoadState.load() == LOAD_CANCEL_REQUESTED)
        m_uiLoadState.store(LOAD_RUNNING);
    else if (!m_bLoadErrorSet)
        FailBadData();
    // Nothing half-built stays behind: groups first, so that objects that
    // free their carved arrays find no record still listed here.
    FreeGroups();
    RemoveAllTopObjects();
    RemoveAllObjects();
    return false;
}

void NiSceneStream::FreeGroups()
{
    for (uint32_t i = 1; i < m_kGroups.GetSize(); i++)
    {
        NiStreamGroup* pkGroup = m_kGroups.GetAt(i);
        // Frees only groups nobody carved from. The others now belong to the objects holding their
        // arrays, and the last Release frees them; here they just leave the list.
        if (pkGroup && pkGroup->m_uiUsed == 0)
        {
            QFree(pkGroup->m_pvBlock);
            delete pkGroup;
        }
    }
    m_kGroups.RemoveAll();
}

// ---------------------------------------------------------------------------
void NiSceneStream::SetTexturePalette(TexturePalette* pkPalette)
{
    CritSectionLock kLock(NiSceneStream::GetStreamLock());
    m_spTexturePalette = pkPalette;
}

CritSection& NiSceneStream::GetStreamLock()
{
    // Never deleted, so the lock still exists for streams destroyed while the program exits.
    static CritSection* s_pkLock = new CritSection;
    return *s_pkLock;
}

NiObject* NiSceneStream::FindPaletteTexture(const char* pcName, NiObject* pkTexture)
{
    if (!m_spTexturePalette)
        return nullptr;
    // pkTexture is passed as the one to skip, so a texture being loaded does not find itself under
    // its own file name.
    return NiTexture::UsableInPlaceOf(m_spTexturePalette->GetTexture(pcName, pkTexture));
}

uint32_t NiSceneStream::VersionFromText(const char* pcText)
{
    if (!pcText || strlen(pcText) > 15)
        return 0;
    uint32_t auiPart[4] = {0, 0, 0, 0};
    uint32_t uiPart = 0;
    for (const char* pc = pcText; *pc && uiPart < 4; pc++)
    {
        if (*pc == '.')
            uiPart++;
        else if (*pc >= '0' && *pc <= '9')
            auiPart[uiPart] = auiPart[uiPart] * 10 + (uint32_t)(*pc - '0');
    }
    // Each part keeps its low 8 bits, so 256 becomes 0.
    return NiStreamVersion(auiPart[0] & 0xFF, auiPart[1] & 0xFF, auiPart[2] & 0xFF, auiPart[3] & 0xFF);
}

// This and the functions below work on the global registry and list, so a loader or callback
// registered here applies to every stream.
void NiSceneStream::RegisterLoader(const char* pcName, NiCreateFunction pfnCreate)
{
    NiRegisterLoader(pcName, pfnCreate);
}

void NiSceneStream::UnregisterLoader(const char* pcName)
{
    NiUnregisterLoader(pcName);
}

bool NiSceneStream::FindLoader(const char* pcName, NiCreateFunction& pfnCreate)
{
    return NiFindLoader(pcName, pfnCreate);
}

int NiSceneStream::RegisterPostProcess(PostProcessFunction pfnCallback)
{
    return NiRegisterPostProcess(pfnCallback);
}

void NiSceneStream::UnregisterPostProcess(PostProcessFunction pfnCallback)
{
    NiUnregisterPostProcess(pfnCallback);
}

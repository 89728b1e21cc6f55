#pragma once
// Test-only scene objects and a writer that emits scene files of any version
// the stream reads, independently of the stream's own writer. The classes are
// defined here, inline, so that the fuzz target and the benchmark use the same
// records.
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/scene/NiSceneStream.h"

// A node-like object: a name, flags (u32 before 10.0.1.0, u16 since), a
// count-prefixed array of values, child links and one extra link.
class TestNode : public NiObject
{
    NI_DECLARE_CLASS()
public:
    TestNode()
    {
        if (ms_pkLive)
            ms_pkLive->insert(this);
    }
    ~TestNode() override
    {
        if (ms_pkLive)
            ms_pkLive->erase(this);
        NiContainerFree(m_pcName);
    }

    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }

    void LoadFromStream(NiSceneStream& kStream) override
    {
        NiObject::LoadFromStream(kStream);
        kStream.ReadString(m_pcName);
        if (kStream.GetFileVersion() >= NiStreamVersion(10, 0, 1, 0))
        {
            uint16_t usFlags = 0;
            kStream.ReadU16(usFlags);
            m_uiFlags = usFlags;
        }
        else
            kStream.ReadU32(m_uiFlags);
        uint32_t uiCount = 0;
        if (kStream.ReadCount(uiCount, 4))
        {
            m_kValues.resize(uiCount);
            for (uint32_t& uiValue : m_kValues)
                kStream.ReadU32(uiValue);
        }
        kStream.ReadLinkIDList();
        kStream.ReadLinkID();
    }

    void LinkFromStream(NiSceneStream& kStream) override
    {
        NiObject::LinkFromStream(kStream);
        const uint32_t uiChildren = kStream.GetNextLinkCount();
        for (uint32_t i = 0; i < uiChildren; i++)
            m_kChildren.push_back(kStream.GetNextLinkedObject());
        m_spExtra = kStream.GetNextLinkedObject();
    }

    bool RegisterForSave(NiSceneStream& kStream) override
    {
        if (!NiObject::RegisterForSave(kStream))
            return false;
        for (NiObject* pkChild : m_kChildren)
        {
            if (pkChild)
                pkChild->RegisterForSave(kStream);
        }
        if (m_spExtra)
            m_spExtra->RegisterForSave(kStream);
        return true;
    }

    void SaveToStream(NiSceneStream& kStream) override
    {
        NiObject::SaveToStream(kStream);
        kStream.WriteString(m_pcName);
        kStream.WriteU16(static_cast<uint16_t>(m_uiFlags));
        kStream.WriteU32(static_cast<uint32_t>(m_kValues.size()));
        for (uint32_t uiValue : m_kValues)
            kStream.WriteU32(uiValue);
        kStream.WriteU32(static_cast<uint32_t>(m_kChildren.size()));
        for (NiObject* pkChild : m_kChildren)
            kStream.SaveLinkID(pkChild);
        kStream.SaveLinkID(m_spExtra);
    }

    void SetName(const char* pcName)
    {
        NiContainerFree(m_pcName);
        m_pcName = NiStrDup(pcName);
    }

    char* m_pcName = nullptr;
    uint32_t m_uiFlags = 0;
    std::vector<uint32_t> m_kValues;
    std::vector<NiObjectPtr> m_kChildren;
    NiObjectPtr m_spExtra;
    // When set, every node in existence (links in a file can tie nodes into
    // cycles that only cutting their links frees).
    static inline std::unordered_set<TestNode*>* ms_pkLive = nullptr;
};

// A leaf: one float.
class TestLeaf : public NiObject
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext&) override { return nullptr; }

    void LoadFromStream(NiSceneStream& kStream) override
    {
        NiObject::LoadFromStream(kStream);
        kStream.ReadFloat(m_fValue);
        if (ms_pfnLoadHook)
            ms_pfnLoadHook(kStream);
    }
    void SaveToStream(NiSceneStream& kStream) override
    {
        NiObject::SaveToStream(kStream);
        kStream.WriteFloat(m_fValue);
    }

    float m_fValue = 0.0f;
    // Called after each leaf has read its fields (pause and cancel tests).
    static inline void (*ms_pfnLoadHook)(NiSceneStream& kStream) = nullptr;
};

inline constinit const NiTypeRecord TestNode::ms_Type = {"TestNode", &NiObject::ms_Type};
inline constinit const NiTypeRecord TestLeaf::ms_Type = {"TestLeaf", &NiObject::ms_Type};

// Registers both classes with the loader registry (made when missing).
inline void RegisterTestSceneClasses()
{
    if (!g_pLoaderRegistry)
        NiLoaderRegistryInit();
    NiRegisterLoader("TestNode", []() -> NiObject* { return new TestNode; });
    NiRegisterLoader("TestLeaf", []() -> NiObject* { return new TestLeaf; });
}
inline void UnregisterTestSceneClasses()
{
    NiUnregisterLoader("TestNode");
    NiUnregisterLoader("TestLeaf");
}

// One object of a file written by NiSceneWriter.
struct TestRecord
{
    const char* m_pcClass = "TestNode";     // "TestLeaf" or any other name
    std::string m_kName;
    uint32_t m_uiFlags = 0;
    std::vector<uint32_t> m_kValues;
    std::vector<int32_t> m_kChildren;
    int32_t m_iExtra = -1;
    float m_fValue = 0.0f;                  // leaves
    // Written in place of the true value count when set.
    int64_t m_iValueCountOverride = -1;
    // When set, the record's fields after the object part, as they stand
    // (records of classes other than the test classes).
    bool m_bRawBody = false;
    std::vector<uint8_t> m_kBody;
};

class NiSceneWriter
{
public:
    explicit NiSceneWriter(uint32_t uiVersion) : m_uiVersion(uiVersion) {}

    // Raw pieces, little-endian.
    void Bytes(const void* pv, size_t uBytes);
    void U8(uint8_t uc) { Bytes(&uc, 1); }
    void U16(uint16_t us);
    void U32(uint32_t ui);
    void F32(float f);
    void String(const char* pc);
    void Text(const char* pc) { Bytes(pc, strlen(pc)); }

    // A whole file: header line naming the version, header fields, class
    // table, groups, the records and the top objects.
    struct Options
    {
        uint32_t m_uiUserVersion = 0;
        // A class index written for the first object in place of the true one.
        int32_t m_iFirstClassIndex = -1;
        std::vector<uint32_t> m_kGroupSizes;
    };
    void Scene(const std::vector<TestRecord>& kRecords, const std::vector<int32_t>& kTops, const Options& kOptions);
    void Scene(const std::vector<TestRecord>& kRecords, const std::vector<int32_t>& kTops)
    {
        Scene(kRecords, kTops, Options());
    }
    void HeaderLine();

    uint32_t GetVersion() const { return m_uiVersion; }
    const std::vector<uint8_t>& GetBytes() const { return m_kBytes; }

private:
    void Record(const TestRecord& kRecord);

    uint32_t m_uiVersion;
    std::vector<uint8_t> m_kBytes;
};

// The text a.b.c.d of a packed version.
std::string VersionText(uint32_t uiVersion);

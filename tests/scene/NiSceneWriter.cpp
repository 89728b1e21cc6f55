/*
 * Builds scene files in memory from test records, so that tests can load files of different
 * versions as well as damaged ones. Scene writes the header, class table, groups, records and top
 * links in that order, and the version given to the constructor decides which of these parts
 * appear. Every piece ends up in Bytes, which only appends, so the order of the calls is the
 * layout of the file.
 */
#include "tests/scene/NiSceneWriter.h"

#include <cstdio>

std::string VersionText(uint32_t uiVersion)
{
    char ac[32];
    snprintf(ac, sizeof(ac), "%u.%u.%u.%u", uiVersion >> 24, (uiVersion >> 16) & 0xFF, (uiVersion >> 8) & 0xFF,
             uiVersion & 0xFF);
    return ac;
}

void NiSceneWriter::Bytes(const void* pv, size_t uBytes)
{
    const uint8_t* puc = static_cast<const uint8_t*>(pv);
    m_kBytes.insert(m_kBytes.end(), puc, puc + uBytes);
}

void NiSceneWriter::U16(uint16_t us)
{
    // Low byte first whatever the host's own order is: 0x1234 becomes 34 12.
    U8(static_cast<uint8_t>(us));
    U8(static_cast<uint8_t>(us >> 8));
}

void NiSceneWriter::U32(uint32_t ui)
{
    U16(static_cast<uint16_t>(ui));
    U16(static_cast<uint16_t>(ui >> 16));
}

void NiSceneWriter::F32(float f)
{
    uint32_t ui;
    memcpy(&ui, &f, 4);
    U32(ui);
}

void NiSceneWriter::String(const char* pc)
{
    U32(static_cast<uint32_t>(strlen(pc)));
    Text(pc);
}

void NiSceneWriter::HeaderLine()
{
    Text(("Veldrane File Format, Version " + VersionText(m_uiVersion) + "\n").c_str());
}

void NiSceneWriter::Scene(const std::vector<TestRecord>& kRecords, const std::vector<int32_t>& kTops,
                          const Options& kOptions)
{
    HeaderLine();
    U32(m_uiVersion);
    if (m_uiVersion >= NiStreamVersion(10, 0, 1, 8))
        U32(kOptions.m_uiUserVersion);
    U32(static_cast<uint32_t>(kRecords.size()));
    if (m_uiVersion >= NiStreamVersion(5, 0, 0, 1))
    {
        std::vector<std::string> kClasses;
        std::vector<uint16_t> kIndices;
        for (const TestRecord& kRecord : kRecords)
        {
            // Indices follow first appearance: records of classes A, B, A give the table A, B and
            // the indices 0, 1, 0.
            size_t i = 0;
            while (i < kClasses.size() && kClasses[i] != kRecord.m_pcClass)
                i++;
            if (i == kClasses.size())
                kClasses.push_back(kRecord.m_pcClass);
            kIndices.push_back(static_cast<uint16_t>(i));
        }
        // Replaced only after the table is built, so the table itself stays correct and just the
        // first index is wrong.
        if (!kIndices.empty() && kOptions.m_iFirstClassIndex >= 0)
            kIndices[0] = static_cast<uint16_t>(kOptions.m_iFirstClassIndex);
        U16(static_cast<uint16_t>(kClasses.size()));
        for (const std::string& kClass : kClasses)
            String(kClass.c_str());
        for (uint16_t usIndex : kIndices)
            U16(usIndex);
    }
    if (m_uiVersion >= NiStreamVersion(5, 0, 0, 6))
    {
        U32(static_cast<uint32_t>(kOptions.m_kGroupSizes.size()));
        for (uint32_t uiSize : kOptions.m_kGroupSizes)
            U32(uiSize);
    }
    for (const TestRecord& kRecord : kRecords)
        Record(kRecord);
    U32(static_cast<uint32_t>(kTops.size()));
    for (int32_t iTop : kTops)
        U32(static_cast<uint32_t>(iTop));
}

void NiSceneWriter::Record(const TestRecord& kRecord)
{
    // Versions without a class table carry the name in front of each record instead.
    if (m_uiVersion < NiStreamVersion(5, 0, 0, 1))
        String(kRecord.m_pcClass);
    // The group index of the object part.
    if (m_uiVersion >= NiStreamVersion(5, 0, 0, 6) && m_uiVersion <= NiStreamVersion(10, 1, 0, 113))
        U32(0);
    if (kRecord.m_bRawBody)
    {
        Bytes(kRecord.m_kBody.data(), kRecord.m_kBody.size());
        return;
    }
    if (strcmp(kRecord.m_pcClass, "TestLeaf") == 0)
    {
        F32(kRecord.m_fValue);
        return;
    }
    String(kRecord.m_kName.c_str());
    if (m_uiVersion >= NiStreamVersion(10, 0, 1, 0))
        U16(static_cast<uint16_t>(kRecord.m_uiFlags));
    else
        U32(kRecord.m_uiFlags);
    // An override changes the count alone. The true values still follow, so a reader that believes
    // a larger count runs on into the child links.
    U32(kRecord.m_iValueCountOverride >= 0 ? static_cast<uint32_t>(kRecord.m_iValueCountOverride)
                                           : static_cast<uint32_t>(kRecord.m_kValues.size()));
    for (uint32_t uiValue : kRecord.m_kValues)
        U32(uiValue);
    U32(static_cast<uint32_t>(kRecord.m_kChildren.size()));
    for (int32_t iChild : kRecord.m_kChildren)
        U32(static_cast<uint32_t>(iChild));
    // The default of -1 goes out as 0xFFFFFFFF.
    U32(static_cast<uint32_t>(kRecord.m_iExtra));
}

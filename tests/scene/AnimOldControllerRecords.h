#pragma once
// Scene records of files before 10.1.0.104: nodes, keyframe controllers and
// data, and the key-data controllers (roll, look-at, path) with their key
// data, written field by field at any version.
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/scene/AnimControllerTestSupport.h"
#include "tests/scene/TestAVObjects.h"

// A node named pcName at kTranslate with the controller chain at iController
// and the given children.
inline TestRecord OldNodeRecord(uint32_t v, const char* pcName, int32_t iController,
                                const std::vector<int32_t>& kChildren = {}, const Point3& kTranslate = Point3::ZERO)
{
    NiSceneWriter w(v);
    AVPart kAV;
    kAV.m_pcName = pcName;
    kAV.m_iController = iController;
    kAV.m_kTranslate = kTranslate;
    WriteNodePart(w, kAV, kChildren);
    return RawRecord("NiNode", w);
}

// The flag word of an active controller carrying options in its upper bits
// as files up to 10.0.1.1 keep them (bit 4 upwards before 10.0.1.1).
inline uint16_t OldOptionFlags(uint32_t v, uint16_t usOptions)
{
    const uint16_t usShift = v < NiStreamVersion(10, 0, 1, 1) ? 4 : 5;
    return (uint16_t)(0x08 | (usOptions << usShift));
}

inline TestRecord OldKeyframeControllerRecord(uint32_t v, int32_t iNext, int32_t iTarget, int32_t iData)
{
    NiSceneWriter w(v);
    WriteControllerPart(w, iNext, 0x08, iTarget);
    w.U32((uint32_t)iData);
    return RawRecord("NiKeyframeController", w);
}

// Keyframe data with linear position keys and linear scale keys (no rotation).
inline TestRecord OldKeyframeDataRecord(uint32_t v, const std::vector<std::pair<float, Point3>>& kPos,
                                        const std::vector<std::pair<float, float>>& kScale)
{
    NiSceneWriter w(v);
    w.U32(0);
    w.U32((uint32_t)kPos.size());
    if (!kPos.empty())
        w.U32(KEYKIND_LINEAR);
    for (const auto& k : kPos)
    {
        w.F32(k.first);
        w.F32(k.second.x);
        w.F32(k.second.y);
        w.F32(k.second.z);
    }
    w.U32((uint32_t)kScale.size());
    if (!kScale.empty())
        w.U32(KEYKIND_LINEAR);
    for (const auto& k : kScale)
    {
        w.F32(k.first);
        w.F32(k.second);
    }
    return RawRecord("NiKeyframeData", w);
}

inline TestRecord OldLookAtControllerRecord(uint32_t v, int32_t iNext, int32_t iTarget, int32_t iLookAt,
                                            uint16_t usAim)
{
    NiSceneWriter w(v);
    const bool bInFlags = v <= NiStreamVersion(10, 0, 1, 1);
    WriteControllerPart(w, iNext, bInFlags ? OldOptionFlags(v, usAim) : 0x08, iTarget);
    if (!bInFlags)
        w.U16(usAim);
    w.U32((uint32_t)iLookAt);
    return RawRecord("NiLookAtController", w);
}

inline TestRecord OldRollControllerRecord(uint32_t v, int32_t iNext, int32_t iTarget, int32_t iData)
{
    NiSceneWriter w(v);
    WriteControllerPart(w, iNext, 0x08, iTarget);
    w.U32((uint32_t)iData);
    return RawRecord("NiRollController", w);
}

inline TestRecord OldPathControllerRecord(uint32_t v, int32_t iNext, int32_t iTarget, uint16_t usOptions,
                                          int32_t iPath, int32_t iPercent)
{
    NiSceneWriter w(v);
    const bool bInFlags = v <= NiStreamVersion(10, 0, 1, 1);
    WriteControllerPart(w, iNext, bInFlags ? OldOptionFlags(v, usOptions) : 0x08, iTarget);
    if (!bInFlags)
        w.U16(usOptions);
    w.U32(1);       // bank sense
    w.F32(0.0f);    // bank limit
    w.F32(0.0f);    // smoothing
    w.U16(0);       // follow axis
    w.U32((uint32_t)iPath);
    w.U32((uint32_t)iPercent);
    return RawRecord("NiPathController", w);
}

inline TestRecord PosDataRecord(uint32_t v, const std::vector<std::pair<float, Point3>>& kKeys)
{
    NiSceneWriter w(v);
    w.U32((uint32_t)kKeys.size());
    if (!kKeys.empty())
        w.U32(KEYKIND_LINEAR);
    for (const auto& k : kKeys)
    {
        w.F32(k.first);
        w.F32(k.second.x);
        w.F32(k.second.y);
        w.F32(k.second.z);
    }
    return RawRecord("NiPosData", w);
}

// With QUANDOR_WRITE_SCENE_SEEDS set to a folder, writes the file there as
// "anim_<name>_v<version>.nif", a seed of the scene-stream fuzz target.
inline void WriteSceneSeed(const char* pcName, uint32_t v, const std::vector<uint8_t>& kBytes)
{
    const char* pcFolder = std::getenv("QUANDOR_WRITE_SCENE_SEEDS");
    if (!pcFolder)
        return;
    const std::string kPath = std::string(pcFolder) + "/anim_" + pcName + "_v" + VersionText(v) + ".nif";
    if (FILE* pFile = std::fopen(kPath.c_str(), "wb"))
    {
        std::fwrite(kBytes.data(), 1, kBytes.size(), pFile);
        std::fclose(pFile);
    }
}

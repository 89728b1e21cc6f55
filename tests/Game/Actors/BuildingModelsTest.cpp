// The default buildings' models: what tools/make_building_models.py writes
// is committed byte for byte, and each loads through the scene stream with
// the nodes production and the safe area look for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "engine/scene/NiNode.h"
#include "engine/scene/NiSceneLoaders.h"
#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiTriShape.h"
#include "engine/scene/NiTriShapeData.h"
#include "tests/TestPython.h"

namespace
{
// Runs the Python tool that writes the building models into a temporary directory, compares its
// output with the committed files byte for byte, then loads a selection of the committed files
// through the scene stream. Comparing comes first, so the models loaded afterwards are known to
// match the tool. Reading is binary, so no platform changes line ends, and a file that cannot be
// opened reads as empty.
std::string ReadModelFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

NiNode* LoadRoot(NiSceneStream& kStream, const std::string& strData)
{
    // Null stands for a failed load, for anything but exactly one top object, and for a top object
    // that is no node. Callers keep the stream in scope while they use the root.
    if (!kStream.LoadFromMemory(strData.data(), strData.size()) || kStream.GetTopObjectCount() != 1u)
        return nullptr;
    return DynamicCast<NiNode>(kStream.GetObjectAt(0));
}
}  // namespace

TEST(BuildingModels, TheToolWritesTheCommittedModelsAndEachLoadsWithItsNodes)
{
    // True only if the engine was not running before. The test then shuts it down at the end;
    // otherwise it leaves it running for whoever started it.
    const bool bStarted = !NiMainIsStarted();
    NiMainStartup();
    const std::string strRoot = std::string(QUANDOR_TEST_DATA) + "/../..";
    // The random suffix keeps test runs at the same time out of each other's directory.
    std::random_device rd;
    const std::string strOut =
        (std::filesystem::temp_directory_path() / ("quandor_buildings_" + std::to_string(rd()))).string();
    const std::string strCommand = TestPython() + " " + strRoot + "/tools/make_building_models.py " + strOut;
    ASSERT_EQ(std::system(strCommand.c_str()), 0) << strCommand;
    int iFiles = 0;
    for (const auto& kEntry : std::filesystem::directory_iterator(strOut)) {
        const std::string strName = kEntry.path().filename().string();
        // A written file with no committed counterpart is compared with an empty string and so
        // fails here.
        EXPECT_EQ(ReadModelFile(kEntry.path().string()), ReadModelFile(strRoot + "/data/models/buildings/" + strName))
            << strName;
        ++iFiles;
    }
    // The loop sees only what the tool wrote, so a model it no longer writes would go unnoticed
    // without this count.
    EXPECT_EQ(iFiles, 25);
    for (const char* pszName : {"controltower", "temple", "portal"}) {
        // Four files for each of the three buildings, the empty suffix being the plain model.
        for (const std::string strSuffix : {"", "_d1", "_d2", "_d3"}) {
            const std::string strFile = std::string(pszName) + strSuffix + ".nif";
            NiSceneStream kStream;
            NiNode* pRoot = LoadRoot(kStream, ReadModelFile(strRoot + "/data/models/buildings/" + strFile));
            ASSERT_NE(pRoot, nullptr) << strFile;
            EXPECT_NE(DynamicCast<NiTriShape>(pRoot->GetObjectByName("Body")), nullptr) << strFile;
            for (const char* pszNode : {"pt_spawn", "pt_exit", "pt_top"})
                EXPECT_NE(pRoot->GetObjectByName(pszNode), nullptr) << strFile << " " << pszNode;
        }
        // The safe area is a flat disc: 16 triangles around a centre, all at one height.
        NiSceneStream kStream;
        NiNode* pRoot = LoadRoot(kStream, ReadModelFile(strRoot + "/data/models/buildings/" + pszName + "_sfa.nif"));
        ASSERT_NE(pRoot, nullptr) << pszName;
        NiTriShape* pArea = DynamicCast<NiTriShape>(pRoot->GetObjectByName("Area"));
        ASSERT_NE(pArea, nullptr) << pszName;
        NiTriShapeData* pData = DynamicCast<NiTriShapeData>(pArea->GetModelData());
        ASSERT_NE(pData, nullptr) << pszName;
        // One centre vertex and 16 on the rim make 17. The triangles share them, one for each
        // stretch of the rim.
        EXPECT_EQ(pData->GetVertexCount(), 17u) << pszName;
        EXPECT_EQ(pData->GetTriangleCount(), 16u) << pszName;
        for (uint32_t i = 0; i < pData->GetVertexCount(); ++i)
            EXPECT_EQ(pData->GetVertices()[i].z, 1.0f) << pszName << " " << i;
    }
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(strOut, ec);
    if (bStarted)
        NiMainShutdown();
}

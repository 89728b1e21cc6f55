/*
 * Runs the scene walks over small hand-built trees and compares what the callbacks saw or changed
 * with fixed expectations. The first test drives the full and the active walk with a scripted
 * callback that records names and returns a chosen answer; the second uses the library's geometry
 * and material callbacks. State reaches a callback through the untyped last argument of the walk,
 * so the pointer passed there must match the type that the callback casts it to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/NiColor.h"
#include "engine/scene/NiMaterialProperty.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiSwitchNode.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
NiAVObject* Named(NiAVObject* pkObject, const char* pcName)
{
    pkObject->SetName(pcName);
    return pkObject;
}

// One triangle over three vertices. The arrays come from NiContainerAlloc and are handed to the
// shape; no pointer to them is kept here.
NiTriShape* Triangle()
{
    Point3* pkVertex = static_cast<Point3*>(NiContainerAlloc(sizeof(Point3) * 3));
    pkVertex[0] = Point3(0, 0, 0);
    pkVertex[1] = Point3(1, 0, 0);
    pkVertex[2] = Point3(0, 1, 0);
    uint16_t* pusList = static_cast<uint16_t*>(NiContainerAlloc(sizeof(uint16_t) * 3));
    pusList[0] = 0;
    pusList[1] = 1;
    pusList[2] = 2;
    return new NiTriShape(3, pkVertex, nullptr, nullptr, nullptr, 0, 0, 1, pusList);
}

// root [a, B [b1, C [c1]], switch (index 1) [s0, s1], d]
struct WalkScene
{
    // Children are attached in the order the expected lists name them, because the walk goes depth
    // first and reports a parent before its children.
    WalkScene()
    {
        m_spRoot = static_cast<NiNode*>(Named(new NiNode, "root"));
        m_spRoot->AttachChild(Named(new NiTriShape, "a"));
        NiNode* pkB = static_cast<NiNode*>(Named(new NiNode, "B"));
        pkB->AttachChild(Named(new NiTriShape, "b1"));
        NiNode* pkC = static_cast<NiNode*>(Named(new NiNode, "C"));
        pkC->AttachChild(Named(new NiTriShape, "c1"));
        pkB->AttachChild(pkC);
        m_spRoot->AttachChild(pkB);
        NiSwitchNode* pkSwitch = static_cast<NiSwitchNode*>(Named(new NiSwitchNode, "switch"));
        pkSwitch->AttachChild(Named(new NiTriShape, "s0"));
        pkSwitch->AttachChild(Named(new NiTriShape, "s1"));
        // Index 1 selects s1, so the active walk leaves out s0 while the full walk visits both.
        pkSwitch->SetIndex(1);
        m_spRoot->AttachChild(pkSwitch);
        m_spRoot->AttachChild(Named(new NiTriShape, "d"));
    }
    NiNodePtr m_spRoot;
};

// Records the names and answers from a script: the answer of a name, else 1.
struct Script
{
    std::vector<std::string> m_kVisited;
    std::string m_kName;
    int m_iAnswer = 1;

    static int Callback(NiAVObject* pkObject, const char*, void* pvUserData)
    {
        Script& k = *static_cast<Script*>(pvUserData);
        // The name is stored before the answer is chosen, so an object that stops the walk is
        // still the last entry.
        k.m_kVisited.push_back(pkObject->GetName());
        return k.m_kName == pkObject->GetName() ? k.m_iAnswer : 1;
    }
};

using Names = std::vector<std::string>;

// An answer of 1 goes on into the children, 2 skips the children of a node but not its siblings,
// and 0 ends the walk and makes it return false. With 2 for B, the walk goes from B straight to
// switch.
TEST(TraverseScene, DescendSkipAndStop)
{
    WalkScene kScene;
    struct Case
    {
        const char* m_pcName;
        int m_iAnswer;
        bool m_bActive;
        bool m_bCompleted;
        Names m_kVisited;
    };
    const Case aCases[] = {
        {"", 1, false, true, {"root", "a", "B", "b1", "C", "c1", "switch", "s0", "s1", "d"}},
        {"", 1, true, true, {"root", "a", "B", "b1", "C", "c1", "switch", "s1", "d"}},
        {"root", 2, false, true, {"root"}},
        {"B", 2, false, true, {"root", "a", "B", "switch", "s0", "s1", "d"}},
        {"C", 0, false, false, {"root", "a", "B", "b1", "C"}},
        {"b1", 0, false, false, {"root", "a", "B", "b1"}},
        // A leaf's answer other than 0 changes nothing.
        {"a", 7, false, true, {"root", "a", "B", "b1", "C", "c1", "switch", "s0", "s1", "d"}},
    };
    for (const Case& k : aCases)
    {
        // The first two rows give the same trace text; they differ only in m_bActive.
        SCOPED_TRACE(std::string(k.m_pcName) + " " + std::to_string(k.m_iAnswer));
        Script kScript;
        kScript.m_kName = k.m_pcName;
        kScript.m_iAnswer = k.m_iAnswer;
        const bool bCompleted = k.m_bActive ? TraverseSceneActive(kScene.m_spRoot, Script::Callback, "", &kScript)
                                            : TraverseScene(kScene.m_spRoot, Script::Callback, "", &kScript);
        EXPECT_EQ(bCompleted, k.m_bCompleted);
        EXPECT_EQ(kScript.m_kVisited, k.m_kVisited);
    }
    // A null root counts as a completed walk. The callback would dereference the null user data,
    // so this also shows that it is not called.
    EXPECT_TRUE(TraverseScene(nullptr, Script::Callback, "", nullptr));
}

TEST(TraverseScene, GeometryAndMaterialCallbacks)
{
    NiNodePtr spRoot = new NiNode;
    NiMaterialProperty* pkNodeMaterial = new NiMaterialProperty;
    pkNodeMaterial->SetName("glow");
    spRoot->AttachProperty(pkNodeMaterial);
    NiTriShape* pkFirst = Triangle();
    NiMaterialProperty* pkShapeMaterial = new NiMaterialProperty;
    pkShapeMaterial->SetName("skin");
    pkFirst->AttachProperty(pkShapeMaterial);
    // An empty node comes before the first triangle, so the search has to pass over objects that
    // are not geometry.
    spRoot->AttachChild(new NiNode);
    spRoot->AttachChild(pkFirst);
    spRoot->AttachChild(Triangle());

    NiGeometry* pkFound = nullptr;
    // Finding a shape stops the walk, hence false; the result comes back through pkFound.
    EXPECT_FALSE(TraverseScene(spRoot, FindFirstGeometryCallback, "", &pkFound));
    EXPECT_EQ(pkFound, pkFirst);

    const Color kRed(1, 0, 0);
    const uint32_t uiRevision = pkShapeMaterial->GetRevisionID();
    // Only the material with the given name changes. The colour is a const object, so the callback
    // may only read through the cast pointer.
    EXPECT_TRUE(TraverseScene(spRoot, SetEmissiveCallback, "skin", const_cast<Color*>(&kRed)));
    EXPECT_EQ(pkShapeMaterial->GetEmittance(), kRed);
    EXPECT_EQ(pkShapeMaterial->GetRevisionID(), uiRevision + 1);
    EXPECT_NE(pkNodeMaterial->GetEmittance(), kRed);
    EXPECT_TRUE(TraverseScene(spRoot, SetEmissiveCallback, "", const_cast<Color*>(&kRed)));
    EXPECT_EQ(pkNodeMaterial->GetEmittance(), kRed);

    // Diffuse only on geometry.
    const Color kGreen(0, 1, 0);
    TraverseScene(spRoot, SetDiffuseCallback, nullptr, const_cast<Color*>(&kGreen));
    EXPECT_EQ(pkShapeMaterial->GetDiffuseColor(), kGreen);
    EXPECT_NE(pkNodeMaterial->GetDiffuseColor(), kGreen);

    float fAlpha = 0.25f;
    // Alpha, unlike diffuse, does reach a material on a node. 0.25 is exact in binary, so
    // comparing with equality works.
    TraverseScene(spRoot, SetAlphaCallback, "glow", &fAlpha);
    EXPECT_EQ(pkNodeMaterial->GetAlpha(), 0.25f);
    EXPECT_EQ(pkShapeMaterial->GetAlpha(), 1.0f);
}
} // namespace

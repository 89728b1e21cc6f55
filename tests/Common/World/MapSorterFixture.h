#pragma once
// What the map's sorter tests share: a renderer that logs each drawn shape
// with the shader it was drawn with, a shader registry that hands out
// shaders by name, shapes with a render class, shader and name, and map
// objects (a wall among them) bound to them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldObjectModel.h"
#include "engine/scene/NiCamera.h"
#include "engine/scene/NiGeometryDataRecords.h"
#include "engine/scene/NiShader.h"
#include "engine/scene/NiShaderRegistry.h"
#include "engine/scene/NiTriShape.h"
#include "library/scenegraph/SceneArray.h"
#include "tests/scene/TestRecordingRenderer.h"

// A map object of the class the sorters know walls by.
class SorterTestWall : public CMapObject
{
    QCLASS_DECLARE(SorterTestWall)
};

class SorterTestRenderer : public TestRecordingRenderer
{
public:
    void RenderShape(NiTriShape* pkShape) override
    {
        const NiShader* pkShader = pkShape->GetShader();
        m_vecDrawn.push_back(std::string(pkShape->GetName() ? pkShape->GetName() : "") + ":" +
                             (pkShader && pkShader->GetName() ? pkShader->GetName() : "-"));
    }
    std::vector<std::string> m_vecDrawn;
};

// Gives a geometry a shader of the name (one shader object per name and
// implementation); releasing detaches it.
class SorterTestRegistry : public NiShaderRegistry
{
public:
    bool RetrieveGeometryShader(NiGeometry* pkGeometry, const char* pcName, uint32_t uiImplementation) override
    {
        pkGeometry->SetShader(Shader(pcName, uiImplementation));
        return true;
    }
    bool ReleaseGeometryShader(NiGeometry* pkGeometry) override
    {
        pkGeometry->SetShader(nullptr);
        ++m_iReleases;
        return true;
    }
    NiShader* Shader(const char* pcName, uint32_t uiImplementation)
    {
        for (const RefPtr<NiShader>& sp : m_vecShaders)
            if (std::string(sp->GetName()) == pcName && sp->GetImplementation() == uiImplementation)
                return sp;
        RefPtr<NiShader> spShader = new NiShader;
        spShader->SetName(pcName);
        spShader->SetImplementation(uiImplementation);
        m_vecShaders.push_back(spShader);
        return spShader;
    }
    std::vector<RefPtr<NiShader>> m_vecShaders;
    int m_iReleases = 0;
};

class MapSorterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_spRenderer = new SorterTestRenderer;
        m_spCamera = new NiCamera;
        m_spCamera->SetTranslate(Point3(0.0f, -1000.0f, 0.0f));
        m_spCamera->Update(0.0f);
        ASSERT_TRUE(m_spCamera->LookAt(Point3(0.0f, 0.0f, 0.0f), Point3::UNIT_Z));
        m_spCamera->SetRenderer(m_spRenderer);
        m_spCamera->Update(0.0f);
    }
    void TearDown() override
    {
        for (NiTriShape* p : m_vecShapes)
            p->GetModelData()->SetRendererData(nullptr);
        m_vecShapes.clear();
        // An object's own variables hold it: drop them before the last reference.
        for (CMapObject* p : m_vecObjects)
        {
            p->DropVarContext();
            p->Release();
        }
        m_vecObjects.clear();
    }

    // One triangle at distance y ahead of the camera, with the normal at
    // every vertex when one is given.
    NiTriShape* Shape(const char* pcName, int32_t iClass, const char* pcShader, float fY = 0.0f,
                      const Point3* pkNormal = nullptr)
    {
        Point3* pkVertex = NewSceneArray<Point3>(3);
        pkVertex[0] = Point3(0.0f, fY, 0.0f);
        pkVertex[1] = Point3(1.0f, fY, 0.0f);
        pkVertex[2] = Point3(0.0f, fY, 1.0f);
        uint16_t* pusList = NewSceneArray<uint16_t>(3);
        for (uint16_t i = 0; i < 3; i++)
            pusList[i] = i;
        Point3* pkNormals = nullptr;
        if (pkNormal) {
            pkNormals = NewSceneArray<Point3>(3);
            for (int i = 0; i < 3; i++)
                pkNormals[i] = *pkNormal;
        }
        RefPtr<NiTriShape> spShape = new NiTriShape(3, pkVertex, pkNormals, nullptr, nullptr, 0, 0, 1, pusList);
        spShape->SetName(pcName);
        spShape->SetRenderClass(iClass);
        if (pcShader)
            spShape->SetShader(m_kRegistry.Shader(pcShader, 0));
        spShape->Update(0.0f);
        spShape->UpdateProperties();
        m_vecShapes.push_back(spShape);
        return spShape;
    }

    // Geometry data the renderer has prepared (as trees and cliffs are).
    static NiTriShape* Prepared(NiTriShape* pkShape)
    {
        static NiGeometryRendererData s_kData;
        pkShape->GetModelData()->SetRendererData(&s_kData);
        return pkShape;
    }

    template <class T = CMapObject>
    T* Own(NiGeometry* pkGeometry)
    {
        auto* pObject = new T;
        pObject->AddRef();
        m_vecObjects.push_back(pObject);
        BindNodeToWorldObject(pObject, pkGeometry);
        return pObject;
    }

    SorterTestRegistry m_kRegistry;
    RefPtr<SorterTestRenderer> m_spRenderer;
    RefPtr<NiCamera> m_spCamera;
    std::vector<RefPtr<NiTriShape>> m_vecShapes;
    // One reference each: their variables may hold the object too.
    std::vector<CMapObject*> m_vecObjects;
};

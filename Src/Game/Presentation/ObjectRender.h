#pragma once
// CObjRenderer renders a scene through its own camera into a square texture;
// CObjectRender builds that scene from an object definition's model, places
// the portrait camera and keeps a "portrait_" animation playing. Every
// initialised renderer is listed; the application updates and renders the
// ready ones once a frame (UpdateAndRenderAll). Scene building and portrait
// choice here; the rendering in ObjectRenderDraw.cpp.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"

class BaseMap;
class NiAVObject;
class NiDX9Renderer;
class NiNode;
class NiCamera;
class NiCharacterAnimator;
class NiDirectionalLight;
class NiRenderedTexture;
class NiRenderer;
class NiTexture;
class TModelData;

class CObjRenderer : public CQObject
{
    QCLASS_DECLARE(CObjRenderer)

public:
    CObjRenderer();
    // Leaves the list; releases scene, camera and texture.
    ~CObjRenderer() override;

    // Size × size texture (the second size is stored only); joins the list.
    virtual bool Init(int iSize, int iSecondSize);
    virtual bool IsReady() const { return m_bReady; }
    virtual void SetReady(bool bReady) { m_bReady = bReady; }
    virtual void Update(float fTime);
    virtual void Render();

    NiRenderedTexture* GetTexture() const { return m_spTexture; }
    int GetSize() const { return m_iSize; }
    int GetSecondSize() const { return m_iSecondSize; }
    NiCamera* GetCamera() const { return m_spCamera; }
    NiAVObject* GetScene() const { return m_spScene; }
    // Brought up to date at the application's time and made the camera's
    // scene; nothing without a camera.
    void SetScene(NiAVObject* pkScene);

    static const std::vector<CObjRenderer*>& GetRenderers();
    // Every ready renderer with a camera: updated at the time, then rendered.
    static void UpdateAndRenderAll(float fTime);

protected:
    // What Render takes from the application and its map.
    struct TRenderHost
    {
        NiDX9Renderer* m_pkRenderer = nullptr;
        NiCamera* m_pkMainCamera = nullptr;
        BaseMap* m_pkMap = nullptr;
        NiRenderedTexture* m_pkMainTarget = nullptr;
        float m_fFogDepth = 0.0f;
        bool m_bHasMap = false;
    };
    // The application's renderer.
    virtual NiRenderer* GetTargetRenderer();
    // False without an application.
    virtual bool GetRenderHost(TRenderHost& kHost);
    // Clears the target and renders the scene; the target is set.
    virtual void DrawIntoTarget(NiDX9Renderer* pkRenderer);
    RefPtr<NiRenderedTexture> m_spTexture;
    bool m_bAnimate = false;
    int m_iSize = 0;
    int m_iSecondSize = 0;
    bool m_bReady = false;
    RefPtr<NiCamera> m_spCamera;
    RefPtr<NiAVObject> m_spScene;
};

class CObjectRender : public CObjRenderer
{
    QCLASS_DECLARE(CObjectRender)

public:
    CObjectRender();
    ~CObjectRender() override;

    bool Init(int iSize, int iSecondSize) override;
    void Update(float fTime) override;
    // False for a definition or model the database lacks and for a model
    // without animator; the id stays stored either way.
    virtual bool SetObject(const CQSID& sidDefinition, const char* pszCameraNode);
    // A negative index chooses: mostly the base animation, now and then any.
    virtual void PlayPortrait(int iIndex);
    virtual void ClearObject();

    const CQSID& GetDefinition() const { return m_sidDefinition; }
    TModelData* GetModel() const { return m_pModel; }
    const std::vector<int32_t>& GetPortraits() const { return m_aPortraits; }
    int GetBaseIndex() const { return m_iBaseIndex; }
    int GetSelectIndex() const { return m_iSelectIndex; }
    int32_t GetCurrentSequence() const { return m_iCurrentSequence; }

    // The name a portrait gives a geometry's shader: "_Shadows" dropped, one
    // "_Tint" at the end when the name had one after its first character;
    // the name itself when it begins with none of the six portrait prefixes.
    static std::string PortraitShaderName(const char* pszName);
    // The "portrait_" sequences of (id, name) pairs in their order, and the
    // positions of "portrait_base" and "portrait_select" in that table (the
    // first and the last entry when absent).
    static void ChoosePortraits(const std::vector<std::pair<int32_t, std::string>>& sequences,
                                std::vector<int32_t>& rTable, int& rBase, int& rSelect);
    // The camera at the model's camera node, or (without one) at (0, 0, 150)
    // looking along +y with the model moved to (0, 600, 80).
    void PlacePortraitCamera(NiNode* pkRoot, const char* pszCameraNode);
    static const char* const CAMERA_NODE;
    // The root lit by the portrait's light and made the scene.
    void ShowPortraitScene(NiNode* pkRoot);
    // The portrait's own light, shining from the camera on the model.
    NiDirectionalLight* GetLight() const { return m_spLight; }

protected:
    // A draw of the application's random generator.
    virtual uint32_t DrawRandom();
    virtual uint32_t DrawRandomRange(uint32_t uHigh);
    // The texture every textured geometry of a portrait gets as shader map 1.
    virtual NiTexture* GetPortraitShaderTexture();
    NiCharacterAnimator* GetAnimator() const;
    void PrepareModelScene(const char* pszCameraNode);
    bool CollectPortraits();

    CQSID m_sidDefinition;
    TModelData* m_pModel = nullptr;
    std::vector<int32_t> m_aPortraits;
    int m_iBaseIndex = -1;
    int m_iSelectIndex = -1;
    int32_t m_iCurrentSequence = -1;
    RefPtr<NiDirectionalLight> m_spLight;

private:
    class CPortraitCallback;
    CPortraitCallback* m_pCallback = nullptr;
};

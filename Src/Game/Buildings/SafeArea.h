#pragma once
// CSafeArea: the zone a building keeps clear around itself, a translucent
// model of its own (the owner model's "_sfa.nif" beside it, or the
// parameter "safe_area") taken from the model cache. Shown, its root is in
// the map's overlay render list and follows the owner in every post-update
// pass; the variable "show" shows and hides it.
//
// ISafeAreaDisplays stands for the effects' safe-area display controller on
// the model root (its bounds and its activity); the default is the scene's
// CSafeAreaController (SceneConstructionLooks.cpp).
#include "Src/Common/Controllers/WorldObjectController.h"

class NiNode;
struct TModelData;

class ISafeAreaDisplays
{
public:
    virtual ~ISafeAreaDisplays() = default;
    // The display controller attached to the root, or null.
    virtual void* AttachController(NiNode& /*kRoot*/) { return nullptr; }
    // Minimum to the largest float, maximum to its negative.
    virtual void ResetBounds(void* /*pController*/) {}
    virtual void SetActive(void* /*pController*/, bool /*bOn*/) {}
    virtual void DetachController(void* /*pController*/) {}

    static ISafeAreaDisplays& Get();
    // Not owned; null restores the default.
    static void SetCurrent(ISafeAreaDisplays* pDisplays);
    // The default: the scene's safe-area controller once installed, else
    // nothing. Not owned.
    static void SetDefault(ISafeAreaDisplays* pDisplays);
};

class CSafeArea : public CWorldObject::CController
{
    QCLASS_DECLARE(CSafeArea)

public:
    CSafeArea();
    ~CSafeArea() override;

    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void PostUpdate(float fTime) override;

    void Show(bool bOn);
    bool IsShown() const;
    // The owner's model root transform onto the safe area's root.
    void UpdateTransform();

    NiNode* GetRoot() const;
    TModelData* GetModel() const { return m_pModel; }

    // The model beside the owner definition's model: its folder, its file
    // name without extension in lower case, "_sfa.nif".
    static CQString SafeAreaModelPath(const char* pszModel);

private:
    void CopyOwnerTransform();
    void FreeModel();

    TModelData* m_pModel = nullptr;   // a clone from the model cache
    void* m_pDisplay = nullptr;
};

#pragma once
// The sorter of the map's main view and of the water reflection view:
// visible geometry is sorted into 26 buckets by its render class, each
// bucket ordered by its own rule (render state, distance, sort code, decal
// owner) and drawn in ascending order under the bucket's render states,
// each geometry framed by its own state set-up (fog colour, stencil
// reference, cull pass, lighting preset, wall clip planes). What no bucket
// takes is the water accumulator's, drawn last. A reflection view (a camera
// with "Reflection" extra data) skips decals, water, details, bucket 17 and
// 22 geometry and lines, and is clipped at the water.
#include <vector>

#include "Src/Common/Render/WaterAccumulator.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiFogProperty.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiRefPtr.h"

class BaseMap;
class NiRenderer;

class CBatchAccumulator : public CWaterAccumulator
{
    NI_DECLARE_CLASS()

public:
    enum : int
    {
        BUCKET_COUNT = 26,
        BUCKET_TRANSPARENT = 20,
        HO_DISTANCE = 3500,
    };

    // The map whose lights, patches, fog and switches the drawing follows;
    // may be null.
    explicit CBatchAccumulator(BaseMap* pMap = nullptr);
    ~CBatchAccumulator() override = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    bool StartAccumulating(NiCamera* pkCamera) override;
    bool RegisterObject(NiGeometry* pkGeometry) override;
    void FinishAccumulating() override;

    size_t GetCount(int iBucket) const { return m_avecBuckets[iBucket].size(); }
    const std::vector<NiGeometry*>& GetBucket(int iBucket) const { return m_avecBuckets[iBucket]; }
    // The buckets sorted as FinishAccumulating sorts them (E the eye).
    void SortBuckets(const Point3& kEye);

    // A fresh sorter for the current map's reflection views.
    static NiAccumulator* CreateForReflection();
    // The back-buffer copy into the application's screen texture, before
    // buckets 19 (when its water reads the screen) and 21.
    using TScreenCapture = void (*)();
    static TScreenCapture& ScreenCaptureHook();

private:
    void RegisterObjectLights(NiGeometry* pkGeometry, int32_t iClass);
    void DrawBucket(int iBucket, NiRenderer* pkRenderer);
    void BeginDrawItem(NiGeometry* pkGeometry, int iBucket, NiRenderer* pkRenderer);
    void EndDrawItem(NiGeometry* pkGeometry);

    BaseMap* m_pMap;   // not owned
    bool m_bReflectionView = false;
    float m_fReflectionHeight = 0.0f;
    // The cull mode value of the item drawn (2, or 3 for the first of the
    // two transparent draws).
    uint32_t m_uCullPass = 2;
    // The fog property of the item drawn through its own properties and
    // its colour before the item.
    RefPtr<NiFogProperty> m_spSavedFog;
    Color m_kSavedFogColor;
    // Not held: valid between the start of a cull and its finish.
    std::vector<NiGeometry*> m_avecBuckets[BUCKET_COUNT];
};

#pragma once
// Clustered smoke: the live particles grouped into a few spatial clusters,
// each particle's centre gliding toward its cluster's centre ("vCenters"
// for the smoke shader), and the particles handed to the batches farthest
// from the camera first. Presentation only.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/scene/NiPoint3.h"
#include "library/shell/scene/CNiInstancingParticleSystem.h"
#include "library/shell/scene/CNiPSysInstancingData.h"

struct TSmokeCluster
{
    Point3 m_kCenter;
    Point3 m_kMin{FLT_MAX, FLT_MAX, FLT_MAX};
    Point3 m_kMax{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    uint32_t m_uCount = 0;
    float m_fVolume = 0.0f;
    std::vector<uint16_t> m_Indices;
};

// The clustering, the centres and the draw order over a particle array.
class CSmokeClusters
{
public:
    // A limit of 0 (in its low 8 bits) reads as 1.
    void SetParams(int iLimit, float fRadius, float fInterval, float fSpeed);
    // The batch update's steps at time t over the live particles.
    void Update(float fTime, const Point3* pkPositions, uint16_t usCount, uint16_t usMax, const Point3& kCamera);
    // New particles [first, first + count): no centre yet; with an interval
    // the nearest cluster.
    void OnAdded(uint16_t usFirst, uint16_t usCount, const Point3* pkPositions);
    // The last particle moves into the removed slot.
    void OnRemoved(uint16_t usIndex, uint16_t usLast);
    // Times and parameters of another, without clusters or centres.
    void CopyParamsFrom(const CSmokeClusters& kOther);

    const std::vector<TSmokeCluster>& GetClusters() const { return m_Clusters; }
    const std::vector<Point3>& GetCenters() const { return m_Centers; }
    const std::vector<uint8_t>& GetClusterIndex() const { return m_ClusterIndex; }
    const std::vector<uint16_t>& GetOrder() const { return m_Order; }
    uint8_t GetLimit() const { return m_ucLimit; }
    float GetLastClustering() const { return m_fLastClustering; }

private:
    void Recluster(const Point3* pkPositions, uint16_t usCount, uint16_t usMax);
    void MoveCenters(float fTime, uint16_t usCount);
    void SortByDistance(const Point3* pkPositions, uint16_t usCount, const Point3& kCamera);

    uint8_t m_ucLimit = 8;
    float m_fRadius = 50.0f;
    float m_fInterval = 0.0f;
    float m_fLastClustering = -FLT_MAX;
    float m_fSpeed = FLT_MAX;
    float m_fLastUpdate = -FLT_MAX;
    std::vector<TSmokeCluster> m_Clusters;
    std::vector<Point3> m_Centers;        // x = FLT_MAX: no centre yet
    std::vector<uint8_t> m_ClusterIndex;
    std::vector<uint16_t> m_Order;
};

class CPSysSmokeData : public CNiPSysInstancingData
{
    NI_DECLARE_CLASS()
public:
    CPSysSmokeData(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                   ParticleInfo* pkInfo, uint16_t usBatchSize, NiGeometry* pkTemplate, uint32_t uiMinGeneration,
                   bool bUseRotations, bool bUseNormals, bool bCopyMode);

    NiObject* CreateClone(NiCloneContext& context) override;
    void RemoveParticle(uint16_t usParticle) override;
    void CommitAddedParticles() override;
    void BindToGeometry(NiGeometry* pkGeometry) override;
    void UpdateBatches(float fTime) override;
    virtual void SetClusterParams(int iLimit, float fRadius, float fInterval, float fSpeed);

    // Where the next batch update measures from.
    void SetCameraPosition(const Point3& kCamera) { m_kCamera = kCamera; }
    CSmokeClusters& GetClusters() { return m_kClusters; }

private:
    CPSysSmokeData() = default;

    CSmokeClusters m_kClusters;
    Point3 m_kCamera;
};

class CSmokeParticleSystem : public CNiInstancingParticleSystem
{
    NI_DECLARE_CLASS()
public:
    NiObject* CreateClone(NiCloneContext& context) override;
    void OnVisible(NiCamera* pkCamera) override;
    void InitInstancing(uint16_t usMaxCount, Point3* pkVertex, ColorA* pkColor, Quaternion* pkRotations,
                        ParticleInfo* pkInfo, uint16_t usBatchSize, NiGeometry* pkTemplate, bool bUseRotations,
                        bool bUseNormals, bool bCopyMode, bool bWorldSpace) override;
    void SetEmitter(int iLimit, float fRadius, float fInterval, float fSpeed);
};

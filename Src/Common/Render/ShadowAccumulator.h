#pragma once
// The sorter of the shadow pass: the casters of the sun's view sorted into
// ten bins by what they are (cliffs, trunks, leaves, fronds, tree
// billboards, skinned models, embellishments, walls, alpha-tested and plain
// geometry) and drawn bin by bin with the shadow technique of each kind,
// batched where geometry shares its render states. What casts no shadow
// (reflection passes, fogged-out objects, "light_range" volumes, particles,
// objects whose "shadow" is 0) is taken and never drawn.
#include <vector>

#include "engine/scene/NiAccumulator.h"

class CShadowAccumulator : public NiAccumulator
{
    NI_DECLARE_CLASS()

public:
    enum TBin
    {
        BIN_PLAIN,
        BIN_ALPHA_TEST,
        BIN_TRUNK,
        BIN_FROND,
        BIN_LEAVES,
        BIN_TREE_BILLBOARD,
        BIN_SKIN,
        BIN_WALL,
        BIN_CLIFF,
        BIN_EMBELLISHMENT,
        BIN_COUNT
    };

    CShadowAccumulator();
    ~CShadowAccumulator() override = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    // Keeps the camera it has, if any, and empties the bins.
    bool StartAccumulating(NiCamera* pkCamera) override;
    // Always true.
    bool RegisterObject(NiGeometry* pkGeometry) override;
    void FinishAccumulating() override;
    void Sort() override {}

    // The trapezoid transform of the pass (row-major 4 x 4), by which the
    // walls' planes reach the shadow camera's clip space.
    void SetTrapezoidTransform(const float afN[16]);
    size_t GetCount(TBin eBin) const { return m_avecBins[eBin].size(); }
    // Batches the last finish drew (plain, skinned and alpha-tested runs).
    size_t GetBatchCount() const { return m_uBatches; }

private:
    void DrawBatched(std::vector<NiGeometry*>& vecBin, const char* pszTechnique);
    void DrawAlphaTestedRuns();

    // Not held: valid for one pass.
    std::vector<NiGeometry*> m_avecBins[BIN_COUNT];
    float m_afTrapezoid[16];
    size_t m_uBatches = 0;
};

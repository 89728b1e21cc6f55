#pragma once
// The sorter of the main view's depth pass: every visible geometry is drawn
// with the member of the "ZShot" depth family its render class and shader
// name ask for (alpha-tested, blended, leaves, trunks, skinned, walls with
// their two clip planes), list by list. Effects that draw no depth
// ("_Part", particle systems) and culled geometry are left out.
#include <vector>

#include "engine/scene/NiAccumulator.h"

class CRenderZAccumulator : public NiAccumulator
{
    NI_DECLARE_CLASS()

public:
    enum TList
    {
        LIST_PLAIN,
        LIST_ALPHA_TEST,
        LIST_ALPHA_BLEND,
        LIST_LEAVES,
        LIST_TRUNKS,
        LIST_SKINNED,
        LIST_WALLS,
        LIST_COUNT
    };

    CRenderZAccumulator() = default;
    ~CRenderZAccumulator() override = default;

    NiObject* CreateClone(NiCloneContext& context) override;
    // Always true: what is not listed is not drawn in the depth pass.
    bool RegisterObject(NiGeometry* pkGeometry) override;
    // Plain, skinned, alpha-tested, trunks, leaves, walls, blended; every
    // list emptied and the camera forgotten.
    void FinishAccumulating() override;
    void Sort() override {}

    size_t GetCount(TList eList) const { return m_avecLists[eList].size(); }
    // The depth technique of a list.
    static const char* TechniqueOf(TList eList);

private:
    // Not held: valid between the start of a cull and its finish.
    std::vector<NiGeometry*> m_avecLists[LIST_COUNT];
};

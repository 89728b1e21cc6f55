#pragma once
// The 2D cache's texture atlas: one 1024 x 1024 render target whose cells,
// the leaves of a binary tree of inclusive pixel rectangles, each hold one
// small image or one rasterised text run. Images are copied into their
// cells by screen quads of a copy camera, rendered in one batch.
#include <cstdint>

#include "engine/scene/NiRefPtr.h"

class NiRenderer;
class NiRenderedTexture;
class NiScreenSpaceCamera;
class NiTexture;

struct CQAtlasNode
{
    CQAtlasNode* m_pParent = nullptr;
    CQAtlasNode* m_pFirst = nullptr;
    CQAtlasNode* m_pSecond = nullptr;
    int32_t m_iLeft = 0;
    int32_t m_iTop = 0;
    int32_t m_iRight = 0;
    int32_t m_iBottom = 0;
    // Held, so that a freed texture's address cannot find stale pixels.
    RefPtr<NiTexture> m_spTexture;
    bool m_bText = false;
    uint32_t m_uiRefCount = 0;

    bool IsLeaf() const { return !m_pFirst; }
    bool IsOccupied() const { return m_bText || m_spTexture; }
};

class CQTextureAtlas
{
public:
    enum : int32_t
    {
        SIZE = 1024,
        // Images must be narrower and lower than this to go into the atlas.
        MAX_IMAGE = 256,
    };

    CQTextureAtlas();
    ~CQTextureAtlas();
    CQTextureAtlas(const CQTextureAtlas&) = delete;
    CQTextureAtlas& operator=(const CQTextureAtlas&) = delete;

    // The atlas texture through the renderer; false when it cannot be made.
    bool CreateTexture(NiRenderer* pkRenderer);
    NiRenderedTexture* GetTexture() const { return m_spTexture; }
    NiScreenSpaceCamera* GetCopyCamera() const { return m_spCopyCamera; }

    CQAtlasNode* GetRoot() const { return m_pRoot; }
    // The leaf occupied by the texture, depth first; null when none.
    CQAtlasNode* Find(const NiTexture* pkTexture) const;
    // A free cell of w x h pixels for the texture (or a text run when null);
    // null when the atlas has no room. A texture's cell gets a copy quad.
    CQAtlasNode* Insert(NiTexture* pkTexture, int32_t iWidth, int32_t iHeight);
    // Count down by one; the cell stays occupied.
    static void Drop(CQAtlasNode* pkNode);
    // Count down by one; at 0 the cell is freed and free siblings merge.
    // True when the cell was freed.
    bool Release(CQAtlasNode* pkNode);
    // Back to one free cell.
    void Reset();

    uint32_t GetPendingCopies() const { return m_uiPendingCopies; }
    // Renders the pending copy quads into the atlas texture.
    void RenderCopies(NiRenderer* pkRenderer, float fTime);

private:
    static CQAtlasNode* Split(CQAtlasNode* pkNode, int32_t iWidth, int32_t iHeight);
    static void FreeTree(CQAtlasNode* pkNode);
    void AddCopy(NiTexture* pkTexture, const CQAtlasNode* pkCell);

    CQAtlasNode* m_pRoot = nullptr;
    RefPtr<NiRenderedTexture> m_spTexture;
    RefPtr<NiScreenSpaceCamera> m_spCopyCamera;
    uint32_t m_uiPendingCopies = 0;
};

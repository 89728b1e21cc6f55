#pragma once
// The scripted user interface's drawing interface. Coordinates are the
// interface's virtual units; handles name retained elements of back-ends
// that keep them (0: none yet) and are ignored by immediate ones.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/shell/CQUI.h"

class CQFont;
class CQSID;
class CQString;
class CQStringW;
class CQTexture;
class NiAVObject;
class NiGeometry;
class ColorA;

class CQUI::Draw : public CQObject
{
    QCLASS_DECLARE(CQUI::Draw)
public:
    Draw() = default;
    ~Draw() override = default;

    virtual CQTexture* CreateTexture(const CQString& strFileName) = 0;
    virtual bool Begin() = 0;
    // Null: the identity.
    virtual void SetTransform(const float* pfMatrix) = 0;
    virtual void End() = 0;
    virtual void DrawBox(int32_t& iHandle, float fLeft, float fTop, float fRight, float fBottom, float fR, float fG,
                         float fB, float fA, bool bOutline) = 0;
    // pfExtent (four floats) receives the text's extent; piOffset moves the
    // text by whole screen pixels.
    virtual void DrawText(const CQStringW& strText, int32_t iCount, float fLeft, float fTop, float fRight,
                          float fBottom, uint32_t uiFormat, CQFont* pFont, float fR, float fG, float fB, float fA,
                          float* pfExtent, const int32_t* piOffset) = 0;
    // piMargins: left, top, right, bottom source pixels of a nine-slice frame.
    virtual NiGeometry* DrawImage(int32_t& iHandle, CQTexture* pTexture, int32_t iSrcLeft, int32_t iSrcTop,
                                  int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop, float fRight,
                                  float fBottom, bool bTile, const int32_t* piMargins, const ColorA* pColor,
                                  bool bNoAtlas, const char* pcMaterial) = 0;
    // pfResult: three floats 0 to 255.
    virtual float* GetPixelColor(float* pfResult, int32_t iHandle, CQTexture* pTexture, int32_t iSrcLeft,
                                 int32_t iSrcTop, int32_t iSrcRight, int32_t iSrcBottom, float fLeft, float fTop,
                                 float fRight, float fBottom, int32_t iX, int32_t iY) = 0;
    virtual void OnScreenResize(int32_t iWidth, int32_t iHeight) = 0;
    virtual void ResetCache() = 0;
    // Kind 1 sets the value; every kind first removes the old one.
    virtual void SetExtraInt(int32_t iHandle, const CQSID& kName, int32_t iKind, const int32_t* piValue) = 0;
    virtual void SetMaterial(int32_t iHandle, const char* pcMaterial) = 0;
    virtual void AttachObject(NiAVObject* pkObject, float fX, float fY, float fScale) = 0;
    virtual void DetachObject(NiAVObject* pkObject) = 0;
    virtual void PlaceObject(NiAVObject* pkObject, float fX, float fY, float fScale) = 0;
    // Sets a float extra data on the element (an effect parameter of its
    // material); back-ends without effect parameters ignore it.
    virtual void SetExtraFloat(int32_t /*iHandle*/, const CQSID& /*kName*/, float /*fValue*/) {}

    CQUI* GetOwner() const { return m_pOwner; }
    void SetOwner(CQUI* pOwner) { m_pOwner = pOwner; }

protected:
    CQUI* m_pOwner = nullptr;
};

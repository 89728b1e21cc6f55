#pragma once
// Names the 2D cache, its accumulator and its materials share.
class CQSID;

// The element's colour, the frame of its last draw call and its handle.
const CQSID& ColorName();
const CQSID& StampName();
const CQSID& HandleName();

inline constexpr const char MATERIAL_DRAW_BOX[] = "_Misc_DrawBox";
inline constexpr const char MATERIAL_INTERFACE_DRAW[] = "_Misc_InterfaceDraw";
inline constexpr const char MATERIAL_IDBB[] = "_Misc_IDBB";
inline constexpr const char MATERIAL_IDBW[] = "_Misc_IDBW";
inline constexpr const char MATERIAL_DRAW_FONT[] = "_Misc_DrawFont";
inline constexpr const char MATERIAL_POST_DOWNSAMPLE[] = "PostDownsample";

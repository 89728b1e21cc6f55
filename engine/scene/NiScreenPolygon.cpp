#include "engine/scene/NiScreenPolygon.h"

#include "engine/scene/NiPropertySet.h"

NI_IMPLEMENT_CLASS(NiScreenPolygon, NiObject)

NiScreenPolygon::NiScreenPolygon() = default;

NiScreenPolygon::~NiScreenPolygon() = default;

void NiScreenPolygon::SetPropertySet(NiPropertySet* pkSet)
{
    m_spPropertySet = pkSet;
}

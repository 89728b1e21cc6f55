/*
 * Formats the seven frustum fields into a local string, then appends it, so text already in kText
 * is kept.
 */
#include "engine/scene/NiViewFrustum.h"

#include "library/foundation/CQString.h"

void ViewFrustum::DebugText(CQString& kText) const
{
    CQString kLine;
    kLine.Format("%s = (N=%g,F=%g,L=%g,R=%g,T=%g,B=%g,O=%u)", "m_kViewFrustum", (double)m_fNear, (double)m_fFar,
                 (double)m_fLeft, (double)m_fRight, (double)m_fTop, (double)m_fBottom, (unsigned int)m_bOrtho);
    kText.AppendString(kLine);
}

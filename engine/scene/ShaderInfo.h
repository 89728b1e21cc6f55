#pragma once
// The description of one shader: its requirements (widened over its
// implementations), one requirement record per implementation and the
// attributes it exposes.
#include <cstdint>

#include "engine/scene/ShaderAttributeInfo.h"
#include "engine/scene/ShaderRequirementInfo.h"

class ShaderInfo : public ShaderRequirementInfo
{
public:
    ShaderInfo() = default;

    uint32_t GetValue() const { return m_uiValue; }
    void SetValue(uint32_t uiValue) { m_uiValue = uiValue; }

    // Per-implementation requirements, in implementation order.
    void AddImplementation(ShaderRequirementInfo* pkRequirements) { m_kImplementations.Add(pkRequirements); }
    // At the implementation's own index; the array grows to it.
    void SetImplementationAt(uint32_t uiIndex, ShaderRequirementInfo* pkRequirements)
    {
        m_kImplementations.SetAt(uiIndex, pkRequirements);
    }
    uint32_t GetImplementationCount() const { return m_kImplementations.GetSize(); }
    ShaderRequirementInfo* GetImplementation(uint32_t uiIndex) const { return m_kImplementations.GetAt(uiIndex); }

    void AddAttribute(ShaderAttributeInfo* pkAttribute) { m_kAttributes.AddTail(pkAttribute); }
    const RefList<ShaderAttributeInfo>& GetAttributes() const { return m_kAttributes; }

private:
    uint32_t m_uiValue = 0;
    RefArray<ShaderRequirementInfo> m_kImplementations;
    RefList<ShaderAttributeInfo> m_kAttributes;
};

using ShaderInfoPtr = RefPtr<ShaderInfo>;

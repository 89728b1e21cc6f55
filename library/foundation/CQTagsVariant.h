#pragma once
// "tags": a compiled boolean expression over tags (string ids), written as
// words joined by "|" (or), "&" (and) and "," (and), as in the target rules
// of abilities, auras and buffs. "|" binds loosest, "," tightest; operators
// of equal strength group from the right.
#include <cstdint>

#include "library/foundation/CQVariant.h"

// One node of a compiled expression. Node 0 is the root; the nodes of a
// subtree are contiguous in pre-order. An operator node's first child (the
// right-hand operand in the text) is the next node, its second child (the
// left-hand operand) m_iSecond nodes after it.
struct TTagNode
{
    char m_cOperator;   // '|', '&' or ','; 0 for a tag
    int8_t m_iSecond;   // operator nodes: nodes from this one to the second child
    CQSID m_Tag;        // tag nodes
};

// What an expression is tested against: the tags an object carries.
class CQTaggedObject
{
public:
    virtual bool HasTag(const CQSID& tag) const = 0;

protected:
    ~CQTaggedObject() = default;
};

// A tag node is true when the object carries the tag; "&" and "," are true
// when both children are, "|" when either is (both are always evaluated,
// the second child first); any other operator is false. The root is a
// compiled tags array; a null root (the empty expression) gives false.
bool EvalTagExpression(const TTagNode* pRoot, const CQTaggedObject& object);

// A set of tags: a list of ids and an optional provider that is asked first.
struct TTagSet
{
    const CQSID* m_pTags = nullptr;
    int m_iCount = 0;
    const CQTaggedObject* m_pProvider = nullptr;
};
// True when the provider answers true, else whether the list holds the id.
bool TagSetHasTag(const TTagSet& kSet, const CQSID& tag);
bool EvalTagExpression(const TTagNode* pRoot, const TTagSet& kSet);

class tags : public CQVariant
{
    QCLASS_DECLARE(tags)

    tags() = default;
    ~tags() override;

    bool Equals(const CQVariant& other) const override;
    bool SetData(const void* pData, int iSize) override;
    // A malformed text (a character that is neither blank, operator nor
    // identifier character, an operator without both operands, a first child
    // of more than 126 nodes, a tag that cannot be interned) is refused:
    // false, and the expression is left empty.
    bool Parse(const CQString& source) override;
    bool AssignFrom(const CQVariant& other) override;
    bool SetDouble(double dValue) override;
    bool SetInt(int iValue) override;
    bool SetFloat(float fValue) override;
    bool SetFixp(TFixp xValue) override;
    bool GetData(void** ppBuffer, int* piSize) const override;
    CQString ToValueText() const override;
    bool GetDouble(double* pdValue) const override;
    bool GetInt(int* piValue) const override;
    bool GetFloat(float* pfValue) const override;
    bool GetFixp(TFixp* pxValue) const override;
    bool GetDoubles(int n, double* pdValues) const override;
    bool GetInts(int n, int* piValues) const override;
    bool GetFloats(int n, float* pfValues) const override;
    bool GetFixps(int n, TFixp* pxValues) const override;
    CQVariant* Clone() const override;
    void RegisterScriptType(lua_State* pState) const override;

    // Nodes of the subtree at pNode, whose array holds iAvailable nodes from
    // there on: 0 for none, 1 for a tag, otherwise 1 + both children. -1 when
    // an offset leaves that range or the subtree is not contiguous.
    static int CountNodes(const TTagNode* pNode, int iAvailable);
    // Frees the target's array, then gives it a copy of the source's nodes.
    static bool CopyTree(const tags& source, tags& target);
    // Operands in the reverse of their text order: "air & ground" gives
    // "ground & air".
    CQString TreeToText() const;
    void Free();

    const TTagNode* GetNodes() const { return m_pNodes; }
    int GetNodeCount() const { return m_iNodeCount; }

    TTagNode* m_pNodes = nullptr;
    int m_iNodeCount = 0;
};

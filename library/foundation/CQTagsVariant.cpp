/*
 * Parses tag expressions such as "a | b & c" into a flat array of nodes, evaluates them against an
 * object's tags and turns them back into text. Parse runs Tokenize, ToPostfix and BuildTree in
 * that order; in the array an operator is followed directly by its first child, and m_iSecond
 * gives the distance to its second. Copying and text output first check those offsets with
 * CountNodes, while evaluation follows them as they are. Numeric access to the variant is refused.
 */
#include "library/foundation/CQTagsVariant.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "library/foundation/CQScriptBridge.h"

namespace
{
// Loosest first: an operator's position here is its binding strength.
const char kOperators[] = "|&,";

int Strength(char cOperator)
{
    // The character must be one of kOperators, or strchr gives null. The positions are 0 for |, 1
    // for & and 2 for the comma, so "a | b & c , d" groups as a | (b & (c , d)).
    return static_cast<int>(std::strchr(kOperators, cOperator) - kOperators);
}

bool IsOperator(char c)
{
    // The zero test is needed because strchr also finds the terminator of the list.
    return c != 0 && std::strchr(kOperators, c) != nullptr;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsIdentChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The offset field is signed 8 bits.
enum : int { MAX_SECOND_OFFSET = 127 };

// Words are kept as pointers into the source text, which must stay alive until BuildTree has
// interned them.
struct TToken
{
    char cOperator;       // 0 for a tag
    const char* pBegin;   // tags: the word
    const char* pEnd;
};
using TokenVector = std::vector<TToken, CQSTLAllocator<TToken>>;

TTagNode* NewNodes(int iCount)
{
    TTagNode* pNodes = static_cast<TTagNode*>(QAlloc(static_cast<size_t>(iCount) * sizeof(TTagNode)));
    // The block is raw memory, so each node is constructed before anything is assigned to it. Tags
    // keep a second offset of 0, which Equals relies on when it compares all fields.
    if (pNodes)
        for (int i = 0; i < iCount; ++i)
            new (&pNodes[i]) TTagNode{0, 0, CQSID()};
    return pNodes;
}

void DeleteNodes(TTagNode* pNodes, int iCount)
{
    if (!pNodes)
        return;
    // The nodes were constructed in place, so they are destroyed by hand before the block goes
    // back.
    for (int i = 0; i < iCount; ++i)
        pNodes[i].~TTagNode();
    QFree(pNodes);
}

// Tag, operator, tag, ... tag: false for a stray character, a lone, leading
// or trailing operator, or two tags without an operator between them.
bool Tokenize(const char* p, TokenVector& tokens)
{
    // Flips after each token, which enforces the alternation. It is still true at the end of blank
    // text, so that fails too.
    bool bWantTag = true;
    for (;;)
    {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return !bWantTag;
        if (IsOperator(*p))
        {
            if (bWantTag)
                return false;
            tokens.push_back({*p++, nullptr, nullptr});
        }
        else if (IsIdentChar(*p))
        {
            if (!bWantTag)
                return false;
            const char* pBegin = p;
            while (IsIdentChar(*p))
                ++p;
            tokens.push_back({0, pBegin, p});
        }
        else
            return false;
        bWantTag = !bWantTag;
    }
}

// Postfix order with an operator stack: a new operator first pops those that
// bind tighter, so operators of equal strength group from the right.
void ToPostfix(const TokenVector& tokens, TokenVector& output)
{
    TokenVector stack;
    for (const TToken& token : tokens)
    {
        if (!token.cOperator)
        {
            output.push_back(token);
            continue;
        }
        // Strictly greater is what groups equal operators from the right: "a | b | c" becomes a b
        // c | |, while "a , b | c" becomes a b , c | because the comma is popped first.
        while (!stack.empty() && Strength(stack.back().cOperator) > Strength(token.cOperator))
        {
            output.push_back(stack.back());
            stack.pop_back();
        }
        stack.push_back(token);
    }
    while (!stack.empty())
    {
        output.push_back(stack.back());
        stack.pop_back();
    }
}

// Builds the subtree of the token before iEnd into the nodes from iNext on,
// none at or beyond iLimit. The first child of an operator comes from the
// list's new end (the right-hand operand); its size is bounded by the offset
// field, which also bounds the depth of this recursion.
bool BuildTree(const TokenVector& postfix, int& iEnd, TTagNode* pNodes, int& iNext, int iLimit)
{
    if (iEnd <= 0 || iNext >= iLimit)
        return false;
    const TToken& token = postfix[static_cast<size_t>(--iEnd)];
    const int iNode = iNext++;
    TTagNode& node = pNodes[iNode];
    if (!token.cOperator)
    {
        node.m_cOperator = 0;
        node.m_Tag = CQSID::FromValue(CQSID::InternRange(token.pBegin, token.pEnd, true));
        // Longer than an id can be, or the id table is full.
        return !node.m_Tag.IsNull();
    }
    node.m_cOperator = token.cOperator;
    // The first child may use at most 126 nodes, so the second starts no further than 127 from its
    // parent. Since "a | b | c" nests to the right, a chain of one operator can hold 64 tags: the
    // 63 after the first take 125 nodes. With 65 tags the child needs 127 nodes and the build
    // fails.
    const int iFirstLimit = iLimit - iNode > MAX_SECOND_OFFSET ? iNode + MAX_SECOND_OFFSET : iLimit;
    if (!BuildTree(postfix, iEnd, pNodes, iNext, iFirstLimit))
        return false;
    // The first child is complete, so iNext is where the second will start. For "a , b | c" the
    // nodes are |, c, comma, b, a, and both operators have the offset 2.
    node.m_iSecond = static_cast<int8_t>(iNext - iNode);
    return BuildTree(postfix, iEnd, pNodes, iNext, iLimit);
}

// Text of a subtree the array holds (checked by CountNodes before).
void AppendTree(const TTagNode* pNode, std::vector<char, CQSTLAllocator<char>>& out)
{
    if (!pNode->m_cOperator)
    {
        const char* pszTag = pNode->m_Tag.GetTextPointer();
        out.insert(out.end(), pszTag, pszTag + std::strlen(pszTag));
        return;
    }
    // The first child is the right-hand operand, so "a | b" is written as "b | a". No brackets are
    // needed, as Parse never places a looser operator below a tighter one.
    AppendTree(pNode + 1, out);
    const char acOperator[3] = {' ', pNode->m_cOperator, ' '};
    out.insert(out.end(), acOperator, acOperator + 3);
    AppendTree(pNode + pNode->m_iSecond, out);
}

bool Evaluate(const TTagNode* pNode, const CQTaggedObject& object)
{
    if (!pNode->m_cOperator)
        return object.HasTag(pNode->m_Tag);
    // Both operands are evaluated even when one would decide the result. The comma means the same
    // as & and differs only in binding tighter.
    const bool bSecond = Evaluate(pNode + pNode->m_iSecond, object);
    const bool bFirst = Evaluate(pNode + 1, object);
    switch (pNode->m_cOperator)
    {
    case '&':
    case ',':
        return bFirst && bSecond;
    case '|':
        return bFirst || bSecond;
    default:
        return false;
    }
}

template <class T>
bool Zeros(int n, T* pValues)
{
    // A null array or a count of 0 or less writes nothing. The result is false in every case,
    // which the array getters pass on.
    for (int i = 0; pValues && i < n; ++i)
        pValues[i] = T{};
    return false;
}
}

bool EvalTagExpression(const TTagNode* pRoot, const CQTaggedObject& object)
{
    // A null root, as an empty expression has, matches no object.
    return pRoot ? Evaluate(pRoot, object) : false;
}

bool TagSetHasTag(const TTagSet& kSet, const CQSID& tag)
{
    // A tag counts when either source has it; the provider and the list may each be null.
    if (kSet.m_pProvider && kSet.m_pProvider->HasTag(tag))
        return true;
    for (int i = 0; kSet.m_pTags && i < kSet.m_iCount; ++i)
        if (kSet.m_pTags[i] == tag)
            return true;
    return false;
}

bool EvalTagExpression(const TTagNode* pRoot, const TTagSet& kSet)
{
    // Adapts the set to the interface Evaluate expects. It only refers to the set, which is enough
    // because it lives no longer than the call below.
    class CSetTags : public CQTaggedObject
    {
    public:
        explicit CSetTags(const TTagSet& k) : m_kSet(k) {}
        bool HasTag(const CQSID& tag) const override { return TagSetHasTag(m_kSet, tag); }

    private:
        const TTagSet& m_kSet;
    };
    return EvalTagExpression(pRoot, CSetTags(kSet));
}

// ---------------------------------------------------------------- tags

tags::~tags()
{
    Free();
}

void tags::Free()
{
    // Clearing the pointer and count together makes a repeated call harmless and leaves a valid
    // empty expression.
    DeleteNodes(m_pNodes, m_iNodeCount);
    m_pNodes = nullptr;
    m_iNodeCount = 0;
}

// Returns the nodes the tree really uses, 0 for a null tree and -1 when an offset does not fit.
// For |, c, comma, b, a the root's first child fills 1 node, the second counts 3 from offset 2,
// and the total is 5.
int tags::CountNodes(const TTagNode* pNode, int iAvailable)
{
    if (!pNode)
        return 0;
    if (iAvailable < 1)
        return -1;
    if (!pNode->m_cOperator)
        return 1;
    // The first child fills the nodes up to the second, which starts inside
    // the range.
    const int iSecond = pNode->m_iSecond;
    if (iSecond < 2 || iSecond >= iAvailable)
        return -1;
    if (CountNodes(pNode + 1, iSecond - 1) != iSecond - 1)
        return -1;
    const int iRest = CountNodes(pNode + iSecond, iAvailable - iSecond);
    return iRest < 0 ? -1 : iSecond + iRest;
}

bool tags::CopyTree(const tags& source, tags& target)
{
    // Without this test a self-copy would free its own source. Any other failure leaves the target
    // empty, since its old nodes go first.
    if (&source == &target)
        return true;
    target.Free();
    const int iCount = CountNodes(source.m_pNodes, source.m_iNodeCount);
    if (iCount <= 0)
        return iCount == 0;
    TTagNode* pNodes = NewNodes(iCount);
    if (!pNodes)
        return false;
    for (int i = 0; i < iCount; ++i)
        pNodes[i] = source.m_pNodes[i];
    target.m_pNodes = pNodes;
    target.m_iNodeCount = iCount;
    return true;
}

CQString tags::TreeToText() const
{
    if (CountNodes(m_pNodes, m_iNodeCount) <= 0)
        return CQString();
    std::vector<char, CQSTLAllocator<char>> out;
    AppendTree(m_pNodes, out);
    // Keeps the size within int for the cast below; longer text comes back as an empty string.
    if (out.size() > static_cast<size_t>(INT_MAX / 2))
        return CQString();
    return CQString::FromBuffer(out.data(), static_cast<int>(out.size()));
}

bool tags::Equals(const CQVariant& other) const
{
    if (!SameClass(other))
        return false;
    const tags& that = static_cast<const tags&>(other);
    if (that.m_iNodeCount != m_iNodeCount)
        return false;
    // Compares node by node, not by meaning: "a | b" and "b | a" are different.
    for (int i = 0; i < m_iNodeCount; ++i)
    {
        const TTagNode& a = m_pNodes[i];
        const TTagNode& b = that.m_pNodes[i];
        if (a.m_cOperator != b.m_cOperator || a.m_iSecond != b.m_iSecond || a.m_Tag != b.m_Tag)
            return false;
    }
    return true;
}

bool tags::SetData(const void* pData, int iSize)
{
    // The text ends at its terminator or after iSize bytes, whichever comes
    // first: a buffer without a terminator is never read past its end.
    return Parse(CQString::FromBuffer(static_cast<const char*>(pData), iSize));
}

bool tags::Parse(const CQString& source)
{
    // The old expression is dropped first, so a failed parse leaves the object empty. Empty text
    // succeeds with no nodes, whereas text of blanks alone fails.
    Free();
    if (source.IsEmpty())
        return true;
    TokenVector tokens;
    if (!Tokenize(source.GetText(), tokens) || tokens.size() > static_cast<size_t>(INT_MAX))
        return false;
    TokenVector postfix;
    postfix.reserve(tokens.size());
    ToPostfix(tokens, postfix);

    // Postfix order keeps every token, so each one becomes exactly one node and the size check
    // above covers this cast.
    const int iCount = static_cast<int>(postfix.size());
    TTagNode* pNodes = NewNodes(iCount);
    if (!pNodes)
        return false;
    int iEnd = iCount;
    int iNext = 0;
    // The tree must use up all tokens and fill all nodes; otherwise the array is discarded whole.
    if (!BuildTree(postfix, iEnd, pNodes, iNext, iCount) || iEnd != 0 || iNext != iCount)
    {
        DeleteNodes(pNodes, iCount);
        return false;
    }
    m_pNodes = pNodes;
    m_iNodeCount = iCount;
    return true;
}

bool tags::AssignFrom(const CQVariant& other)
{
    if (const tags* pOther = tags::DynamicCast(&other))
        return CopyTree(*pOther, *this);
    // Values of other classes go through their text, so they succeed only if it parses as an
    // expression or is empty.
    return Parse(other.ToValueText());
}

bool tags::SetDouble(double)
{
    // Like the other numeric setters below, this clears the expression as well as reporting
    // failure.
    Free();
    return false;
}

bool tags::SetInt(int)
{
    Free();
    return false;
}

bool tags::SetFloat(float)
{
    Free();
    return false;
}

bool tags::SetFixp(TFixp)
{
    Free();
    return false;
}

bool tags::GetData(void** ppBuffer, int* piSize) const
{
    const CQString source = TreeToText();
    // The extra byte is the terminator, so an empty expression still gives 1 byte. SetData accepts
    // this form.
    return CopyRawData(source.GetText(), source.GetLength() + 1, ppBuffer, piSize);
}

CQString tags::ToValueText() const
{
    return TreeToText();
}

// The single-value getters write a zero before failing, so their pointer must not be null, unlike
// that of the array getters.
bool tags::GetDouble(double* pdValue) const
{
    *pdValue = 0.0;
    return false;
}

bool tags::GetInt(int* piValue) const
{
    *piValue = 0;
    return false;
}

bool tags::GetFloat(float* pfValue) const
{
    *pfValue = 0.0f;
    return false;
}

bool tags::GetFixp(TFixp* pxValue) const
{
    *pxValue = TFixp{0};
    return false;
}

bool tags::GetDoubles(int n, double* pdValues) const
{
    return Zeros(n, pdValues);
}

bool tags::GetInts(int n, int* piValues) const
{
    return Zeros(n, piValues);
}

bool tags::GetFloats(int n, float* pfValues) const
{
    return Zeros(n, pfValues);
}

bool tags::GetFixps(int n, TFixp* pxValues) const
{
    return Zeros(n, pxValues);
}

CQVariant* tags::Clone() const
{
    tags* pCopy = new tags;
    // An empty expression clones normally; a malformed tree or a failed allocation gives null
    // instead of a partial copy.
    if (pCopy && !CopyTree(*this, *pCopy))
    {
        delete pCopy;
        return nullptr;
    }
    return pCopy;
}

void tags::RegisterScriptType(lua_State* pState) const
{
    RegisterVariantScriptType(*this, pState);
}

QCLASS_REGISTER(tags, CQVariant)

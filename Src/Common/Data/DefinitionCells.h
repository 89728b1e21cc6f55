#pragma once
// The cells of definition tables that hold structure in one text: the
// model with per-node overrides, the "vars" cell with controller sections
// and the "actions" list. Each writes into a definition entry's subtree
// (the entry must have one).
struct TVarTreeItem;

// "path <Node>{k=v}..." (line breaks and '^' read as blanks): the path,
// lower-cased, with the model folder in front unless it is empty, starts
// with '=' or with "data/", as the entry's "model" `str`; each node's
// groups merged into the child of "model" named after the node.
void NormalizeModelText(const char* pszText, TVarTreeItem& entry, const char* pszModelFolder);
// From a '<': "<Node>" and its groups, repeated; a missing '>' or an empty
// node name ends it.
void ParseModelOverrides(const char* pszText, TVarTreeItem& entry);
// The groups before the first '<' merged into the subtree, then the
// controller sections "<name>{type=Class}{k=v}..." whose type is a
// controller class, each an entry of that type with its values as children.
void ParseVarsText(const char* pszText, TVarTreeItem& entry);
// "a, Class=b": a child "actions" whose children are the pieces (a type
// word before '=').
void ParseActionsText(const char* pszText, TVarTreeItem& entry);

#pragma once
// The map's vegetation: CTree, a full game object, and the decorative
// CGrass and CBush. Trees and grass answer the var queries "tree" and
// "grass" so that other code can tell them apart; bushes always cast a
// shadow, grass keeps its definition's shadow setting.
#include "Src/Common/World/DetailMapObject.h"

class CTree : public CGameObject
{
    QCLASS_DECLARE(CTree)

public:
    bool GetVar(CQSID sidName, CQVariant& out) override;
};

class CGrass : public CDetailMapObject
{
    QCLASS_DECLARE(CGrass)

public:
    bool GetVar(CQSID sidName, CQVariant& out) override;
};

class CBush : public CDetailMapObject
{
    QCLASS_DECLARE(CBush)

public:
    bool Start() override;
};

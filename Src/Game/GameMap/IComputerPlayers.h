#pragma once
// The computer-player registry of a game map: made when the map starts,
// initialised with the map, and deleted with it. The computer players
// bring their own; until then a map has none.
class IComputerPlayers
{
public:
    virtual ~IComputerPlayers() = default;
};

#pragma once
// The game console that the game-logic scripts' errors are printed to. The
// console's side defines it.
class CQConsole;

// The process's game console; null while there is none.
CQConsole* GetGameConsole();

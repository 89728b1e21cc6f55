#pragma once
// The deterministic section: logic code runs between Enter and Leave, with the
// floating-point units in the state that makes binary32 arithmetic and the
// extended-precision parser reproducible. Stands for the game application's
// EnterDeterministic / LeaveDeterministic.
#include <cstdint>

class CQDeterministic
{
public:
    // Raises this thread's nesting count, puts the units into the
    // deterministic state and remembers their control words.
    static void Enter();
    // Compares the control words with the remembered ones; the first
    // difference in the process shows "Unexpected FPU state altering!", later
    // ones stay silent. Then lowers the count.
    static void Leave();
    static int GetDepth();
    // For start-up: true when the current thread's units are deterministic.
    static bool IsDeterministicState();
};

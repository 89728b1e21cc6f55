/*
 * Sets the deterministic floating-point state, then disturbs one setting at a time and expects
 * each change to be detected. The state is set anew between steps, so that no earlier change can
 * cause a later mismatch.
 */
#include "platform/os/OSFpu.h"

#include <gtest/gtest.h>

TEST(OSFpu, DeterministicStateIsSetAndDetected)
{
    const uint32_t uSaved = OSGetMXCSR();
    OSSetDeterministicFpState();
    EXPECT_TRUE(OSIsDeterministicFpState());

    OSSetMXCSR(OSGetMXCSR() | MXCSR_FTZ);
    EXPECT_FALSE(OSIsDeterministicFpState());
    OSSetDeterministicFpState();
    OSSetMXCSR((OSGetMXCSR() & ~MXCSR_RC_MASK) | 0x6000); // round toward zero
    EXPECT_FALSE(OSIsDeterministicFpState());
    OSSetDeterministicFpState();
    OSSetMXCSR(OSGetMXCSR() | MXCSR_DAZ);
    EXPECT_FALSE(OSIsDeterministicFpState());

    OSSetX87ControlWord(0x027F); // double precision
    // With these bits clear, the x87 precision is what must give the mismatch.
    OSSetMXCSR(uSaved & ~(MXCSR_RC_MASK | MXCSR_FTZ | MXCSR_DAZ));
    EXPECT_FALSE(OSIsDeterministicFpState());
    OSSetDeterministicFpState();
    OSSetMXCSR(uSaved);
}

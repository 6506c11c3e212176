// Hooks the tests use to reset or look into the clock (api_clock.h); nothing else includes this.
#pragma once

// Forgets the clock base and the UTC correction, so the next timer start and UTC read compute them again.
void clockResetForTesting();

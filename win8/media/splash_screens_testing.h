// Hooks the tests use to reset or look into the splash screens (splash_screens.h); nothing else includes this.
#pragma once

// Forgets the queue, the hook, the begun and first-load marks (tests).
void splashResetForTesting();

// Hooks the tests use to reset or look into the pointer device's driver-version query (pointer_os_version.h); nothing
// else includes this.
#pragma once

// Tests: forgets the cached text and lets the next call start a new query. Only while no query is in flight.
void pointerResetOSVersionForTesting();
// Whether the query's continuation has run (it runs on the thread pool once a held query is released).
bool pointerOSVersionAnsweredForTesting();

// The timer device's properties, one row each: the numbers qorTimerGetInt answers and what answers them. From these
// rows come the application's names (include/qor/timer_properties.h, written by scripts/gen-property-names.py), the
// entry's dispatch and the tests' tables.
//   QOR_TIMER_INT(id, NAME, source)    QOR_TIMER_INT_<NAME> = id, answered by the expression source
//   QOR_TIMER_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// Numbers without a row read -1 with error 1. Define the macros you need before including this file (the
// others expand to nothing); it undefines them afterwards.

#ifndef QOR_TIMER_INT
#define QOR_TIMER_INT(id, Name, source)
#endif
#ifndef QOR_TIMER_INT_UNNAMED
#define QOR_TIMER_INT_UNNAMED(id, source)
#endif

// clang-format off

// 1: timers are available.
QOR_TIMER_INT(0, AVAILABLE, 1)

// clang-format on

#undef QOR_TIMER_INT
#undef QOR_TIMER_INT_UNNAMED

// The vibration device's properties, one row each: the numbers qorVibraGetInt answers and what answers them. From these
// rows come the application's names (include/qor/vibra_properties.h, written by scripts/gen-property-names.py), the
// entry's dispatch and the tests' tables.
//   QOR_VIBRA_INT(id, NAME, source)    QOR_VIBRA_INT_<NAME> = id, answered by the expression source
//   QOR_VIBRA_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry. qorVibraSetInt refuses every number: QOR_VIBRA_INT_STORED keeps its value all the
// same. Numbers without a row read -1 with error 1. Define the macros you need before including this file (the others
// expand to nothing); it undefines them afterwards.

#ifndef QOR_VIBRA_INT
#define QOR_VIBRA_INT(id, Name, source)
#endif
#ifndef QOR_VIBRA_INT_UNNAMED
#define QOR_VIBRA_INT_UNNAMED(id, source)
#endif

// clang-format off

// 0: there is no vibration hardware.
QOR_VIBRA_INT(0, AVAILABLE, 0)
// 0: nothing vibrates.
QOR_VIBRA_INT(1, VIBRATING, 0)
// The last value set.
QOR_VIBRA_INT(2, STORED, gModule.state.storedValue)

// clang-format on

#undef QOR_VIBRA_INT
#undef QOR_VIBRA_INT_UNNAMED

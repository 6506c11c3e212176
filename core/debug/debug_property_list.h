// The debug device's properties, one row each: the numbers qorDebugGetInt answers and what answers them. From these
// rows come the application's names (include/qor/debug_properties.h, written by scripts/gen-property-names.py), the
// entry's dispatch and the tests' tables.
//   QOR_DEBUG_INT(id, NAME, source)    QOR_DEBUG_INT_<NAME> = id, answered by the expression source
//   QOR_DEBUG_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry. qorDebugSetInt sets QOR_DEBUG_INT_FONT_SCALE and accepts 0-2 without effect.
// Numbers without a row read -1 with error 1. Define the macros you need before including this file (the others expand
// to nothing); it undefines them afterwards.

#ifndef QOR_DEBUG_INT
#define QOR_DEBUG_INT(id, Name, source)
#endif
#ifndef QOR_DEBUG_INT_UNNAMED
#define QOR_DEBUG_INT_UNNAMED(id, source)
#endif

// clang-format off

QOR_DEBUG_INT_UNNAMED(0, 0)
QOR_DEBUG_INT_UNNAMED(1, 0)
QOR_DEBUG_INT_UNNAMED(2, 0)
QOR_DEBUG_INT_UNNAMED(3, 0)
// The scale of on-screen text (1-40); set: the value is clamped to 1-40.
QOR_DEBUG_INT(4, FONT_SCALE, gDebug.fontScale)
// The width of one character cell of on-screen text in pixels (6 times the scale).
QOR_DEBUG_INT(5, CELL_WIDTH, gDebug.cellWidth)
// The height of one line of on-screen text in pixels (9 times the scale).
QOR_DEBUG_INT(6, LINE_HEIGHT, gDebug.lineHeight)

// clang-format on

#undef QOR_DEBUG_INT
#undef QOR_DEBUG_INT_UNNAMED

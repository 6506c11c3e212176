// The video device's properties, one row each: the numbers qorVideoGetInt answers and what answers them. From these
// rows come the application's names (include/qor/video_properties.h, written by scripts/gen-property-names.py) and the
// entry's dispatch.
//   QOR_VIDEO_INT(id, NAME, source)    QOR_VIDEO_INT_<NAME> = id, answered by the expression source
//   QOR_VIDEO_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry while the module runs (only QOR_VIDEO_INT_AVAILABLE is answered while it is down).
// Numbers without a row read -1 with error 1. Define the macros you need before including this file (the others expand
// to nothing); it undefines them afterwards.

#ifndef QOR_VIDEO_INT
#define QOR_VIDEO_INT(id, Name, source)
#endif
#ifndef QOR_VIDEO_INT_UNNAMED
#define QOR_VIDEO_INT_UNNAMED(id, source)
#endif

// clang-format off

// The volume (0-256); set: clamped to 0-256, the one property qorVideoSetInt sets.
QOR_VIDEO_INT(0, VOLUME, state().rawVolume)
// The player's status (1 playing, 2 paused; 1 without a player); -1 with error 6 when the player cannot say.
QOR_VIDEO_INT(1, STATUS, statusOrFailure())
// The playing clip's position in milliseconds; 1 without a player.
QOR_VIDEO_INT(2, POSITION, playerPosition())
// The volume configured as the default.
QOR_VIDEO_INT(3, DEFAULT_VOLUME, state().defaultVolume)
// 1 while the module runs, else 0.
QOR_VIDEO_INT(5, AVAILABLE, up() ? 1 : 0)

// clang-format on

#undef QOR_VIDEO_INT
#undef QOR_VIDEO_INT_UNNAMED

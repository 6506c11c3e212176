// The audio device's properties, one row each: the numbers qorAudioGetInt answers and what answers them. From these
// rows come the application's names (include/qor/audio_properties.h, written by scripts/gen-property-names.py) and the
// entry's dispatch.
//   QOR_AUDIO_INT(id, NAME, source)    QOR_AUDIO_INT_<NAME> = id, answered by the expression source
//   QOR_AUDIO_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry while the module runs (only QOR_AUDIO_INT_AVAILABLE is answered while it is down).
// Numbers without a row read -1 with error 1. Define the macros you need before including this file (the others expand
// to nothing); it undefines them afterwards.

#ifndef QOR_AUDIO_INT
#define QOR_AUDIO_INT(id, Name, source)
#endif
#ifndef QOR_AUDIO_INT_UNNAMED
#define QOR_AUDIO_INT_UNNAMED(id, source)
#endif

// clang-format off

// The current channel's volume (0-256); set: clamped to 0-256.
QOR_AUDIO_INT(0, VOLUME, state().rawVolume[current()])
// The playback status: 0 stopped, 1 playing, 2 paused.
QOR_AUDIO_INT(1, STATUS, state().status.load())
// The playing track's position in milliseconds (0 while nothing plays); set: seeks there.
QOR_AUDIO_INT(2, POSITION, playingPosition())
// The volume configured as the default.
QOR_AUDIO_INT(3, DEFAULT_VOLUME, state().defaultVolume)
// The current channel; set: selects another.
QOR_AUDIO_INT(4, CHANNEL, state().currentChannel)
// The number of channels.
QOR_AUDIO_INT(5, CHANNEL_COUNT, state().channelCount)
// 1 while the module runs, else 0.
QOR_AUDIO_INT(6, AVAILABLE, up() ? 1 : 0)
QOR_AUDIO_INT_UNNAMED(7, 0)
// The playing track's duration in milliseconds (0 while nothing plays).
QOR_AUDIO_INT(8, DURATION, playingDuration())
QOR_AUDIO_INT_UNNAMED(9, 0)

// clang-format on

#undef QOR_AUDIO_INT
#undef QOR_AUDIO_INT_UNNAMED

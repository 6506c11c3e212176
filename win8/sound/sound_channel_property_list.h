// The sound channels's properties, one row each: the numbers qorSoundChannelGetInt answers and what answers them. From
// these rows come the application's names (include/qor/sound_channel_properties.h, written by
// scripts/gen-property-names.py) and the entry's dispatch.
//   QOR_SOUND_CHANNEL_INT(id, NAME, source)    QOR_SOUND_CHANNEL_INT_<NAME> = id, answered by the expression source
//   QOR_SOUND_CHANNEL_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry: `mixer` is the running mixer, `c` the channel and `channel` its number. Numbers
// without a row read -1 with error 1. Define the macros you need before including this file (the others expand to
// nothing); it undefines them afterwards.

#ifndef QOR_SOUND_CHANNEL_INT
#define QOR_SOUND_CHANNEL_INT(id, Name, source)
#endif
#ifndef QOR_SOUND_CHANNEL_INT_UNNAMED
#define QOR_SOUND_CHANNEL_INT_UNNAMED(id, source)
#endif

// clang-format off

// The channel's rate relative to the default rate, in 16.16 fixed point; set: the rate becomes the default rate
// times the value.
QOR_SOUND_CHANNEL_INT(0, PITCH, channelPitch(mixer, c))
// The channel's sample rate; set: the new rate.
QOR_SOUND_CHANNEL_INT(1, RATE, c->rate.load())
// A word the application keeps with the channel; set: the new word.
QOR_SOUND_CHANNEL_INT(2, USER_WORD, c->userWord.load())
// The channel's volume (0-256); set: clamped to 0-256.
QOR_SOUND_CHANNEL_INT(3, VOLUME, c->volume.load())
// 1 while the channel is in use (playing or paused).
QOR_SOUND_CHANNEL_INT(4, IN_USE, static_cast<int32_t>((mixer->usedMask.load() >> channel) & 1u))
// 1 while the channel is paused.
QOR_SOUND_CHANNEL_INT(5, PAUSED, c->paused.load() != 0 ? 1 : 0)

// clang-format on

#undef QOR_SOUND_CHANNEL_INT
#undef QOR_SOUND_CHANNEL_INT_UNNAMED

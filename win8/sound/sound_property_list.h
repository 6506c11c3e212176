// The sound device's properties, one row each: the numbers qorSoundGetInt answers and what answers them. From these
// rows come the application's names (include/qor/sound_properties.h, written by scripts/gen-property-names.py) and the
// entry's dispatch.
//   QOR_SOUND_INT(id, NAME, source)    QOR_SOUND_INT_<NAME> = id, answered by the expression source
//   QOR_SOUND_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry while the mixer runs: `mixer` is the running mixer. Numbers without a row read -1
// with error 1. Define the macros you need before including this file (the others expand to nothing); it undefines them
// afterwards.

#ifndef QOR_SOUND_INT
#define QOR_SOUND_INT(id, Name, source)
#endif
#ifndef QOR_SOUND_INT_UNNAMED
#define QOR_SOUND_INT_UNNAMED(id, source)
#endif

// clang-format off

// The master volume (0-256); set: the new master volume.
QOR_SOUND_INT(0, VOLUME, mixer->masterVolume.load())
// The output's sample rate.
QOR_SOUND_INT(1, OUTPUT_RATE, mixer->outputRate)
// The rate a channel plays at unless it is given its own; set: the new default rate.
QOR_SOUND_INT(2, DEFAULT_RATE, mixer->defaultChannelRate.load())
// The number of channels (0 while the mixer does not run).
QOR_SOUND_INT(3, CHANNEL_COUNT, mixer->channelCount)
// A bit per channel that is in use, with the bits above the channel count set.
QOR_SOUND_INT(4, USED_CHANNELS, usedChannelBits(mixer))
// 1: sound is available (0 while the mixer does not run).
QOR_SOUND_INT(5, AVAILABLE, 1)
// The volume configured as the default.
QOR_SOUND_INT(6, DEFAULT_VOLUME, configuredDefaultVolume())
// 1 when the output is stereo.
QOR_SOUND_INT(7, STEREO, mixer->stereoOutput ? 1 : 0)

// clang-format on

#undef QOR_SOUND_INT
#undef QOR_SOUND_INT_UNNAMED

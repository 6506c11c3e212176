/* The sound device's properties (device 11) as the application sees them: the numbers that qorSoundGetInt and
   qorSoundSetInt take.

   Written by scripts/gen-property-names.py from win8/sound/sound_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_SOUND_PROPERTIES_H
#define QOR_SOUND_PROPERTIES_H

/* qorSoundGetInt properties; qorSoundSetInt sets QOR_SOUND_INT_VOLUME and QOR_SOUND_INT_DEFAULT_RATE. */
enum {
    /* The master volume (0-256); set: the new master volume. */
    QOR_SOUND_INT_VOLUME = 0,
    /* The output's sample rate. */
    QOR_SOUND_INT_OUTPUT_RATE = 1,
    /* The rate a channel plays at unless it is given its own; set: the new default rate. */
    QOR_SOUND_INT_DEFAULT_RATE = 2,
    /* The number of channels (0 while the mixer does not run). */
    QOR_SOUND_INT_CHANNEL_COUNT = 3,
    /* A bit per channel that is in use, with the bits above the channel count set. */
    QOR_SOUND_INT_USED_CHANNELS = 4,
    /* 1: sound is available (0 while the mixer does not run). */
    QOR_SOUND_INT_AVAILABLE = 5,
    /* The volume configured as the default. */
    QOR_SOUND_INT_DEFAULT_VOLUME = 6,
    /* 1 when the output is stereo. */
    QOR_SOUND_INT_STEREO = 7
};

#endif /* QOR_SOUND_PROPERTIES_H */

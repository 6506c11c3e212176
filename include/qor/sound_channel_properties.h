/* The sound channels' properties as the application sees them: the numbers that qorSoundChannelGetInt and
   qorSoundChannelSetInt take.

   Written by scripts/gen-property-names.py from win8/sound/sound_channel_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_SOUND_CHANNEL_PROPERTIES_H
#define QOR_SOUND_CHANNEL_PROPERTIES_H

/* qorSoundChannelGetInt properties; qorSoundChannelSetInt sets PITCH, RATE, USER_WORD and VOLUME. */
enum {
    /* The channel's rate relative to the default rate, in 16.16 fixed point; set: the rate becomes the default rate
       times the value. */
    QOR_SOUND_CHANNEL_INT_PITCH = 0,
    /* The channel's sample rate; set: the new rate. */
    QOR_SOUND_CHANNEL_INT_RATE = 1,
    /* A word the application keeps with the channel; set: the new word. */
    QOR_SOUND_CHANNEL_INT_USER_WORD = 2,
    /* The channel's volume (0-256); set: clamped to 0-256. */
    QOR_SOUND_CHANNEL_INT_VOLUME = 3,
    /* 1 while the channel is in use (playing or paused). */
    QOR_SOUND_CHANNEL_INT_IN_USE = 4,
    /* 1 while the channel is paused. */
    QOR_SOUND_CHANNEL_INT_PAUSED = 5
};

#endif /* QOR_SOUND_CHANNEL_PROPERTIES_H */

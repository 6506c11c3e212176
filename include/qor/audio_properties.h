/* The audio device's properties (device 3) as the application sees them: the numbers that qorAudioGetInt and
   qorAudioSetInt take.

   Written by scripts/gen-property-names.py from win8/media/audio_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_AUDIO_PROPERTIES_H
#define QOR_AUDIO_PROPERTIES_H

/* qorAudioGetInt properties; qorAudioSetInt sets VOLUME, POSITION and CHANNEL. */
enum {
    /* The current channel's volume (0-256); set: clamped to 0-256. */
    QOR_AUDIO_INT_VOLUME = 0,
    /* The playback status: 0 stopped, 1 playing, 2 paused. */
    QOR_AUDIO_INT_STATUS = 1,
    /* The playing track's position in milliseconds (0 while nothing plays); set: seeks there. */
    QOR_AUDIO_INT_POSITION = 2,
    /* The volume configured as the default. */
    QOR_AUDIO_INT_DEFAULT_VOLUME = 3,
    /* The current channel; set: selects another. */
    QOR_AUDIO_INT_CHANNEL = 4,
    /* The number of channels. */
    QOR_AUDIO_INT_CHANNEL_COUNT = 5,
    /* 1 while the module runs, else 0. */
    QOR_AUDIO_INT_AVAILABLE = 6,
    /* The playing track's duration in milliseconds (0 while nothing plays). */
    QOR_AUDIO_INT_DURATION = 8
};

#endif /* QOR_AUDIO_PROPERTIES_H */

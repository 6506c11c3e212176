/* The video device's properties (device 8) as the application sees them: the numbers that qorVideoGetInt and
   qorVideoSetInt take.

   Written by scripts/gen-property-names.py from win8/media/video_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_VIDEO_PROPERTIES_H
#define QOR_VIDEO_PROPERTIES_H

/* qorVideoGetInt properties; qorVideoSetInt sets only QOR_VIDEO_INT_VOLUME. */
enum {
    /* The volume (0-256); set: clamped to 0-256, the one property qorVideoSetInt sets. */
    QOR_VIDEO_INT_VOLUME = 0,
    /* The player's status (1 playing, 2 paused; 1 without a player); -1 with error 6 when the player cannot say. */
    QOR_VIDEO_INT_STATUS = 1,
    /* The playing clip's position in milliseconds; 1 without a player. */
    QOR_VIDEO_INT_POSITION = 2,
    /* The volume configured as the default. */
    QOR_VIDEO_INT_DEFAULT_VOLUME = 3,
    /* 1 while the module runs, else 0. */
    QOR_VIDEO_INT_AVAILABLE = 5
};

#endif /* QOR_VIDEO_PROPERTIES_H */

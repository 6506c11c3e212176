/* The debug device's properties (device 7) as the application sees them: the numbers that qorDebugGetInt and
   qorDebugSetInt take. 0-3 read 0; 0-2 can be set without effect.

   Written by scripts/gen-property-names.py from core/debug/debug_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_DEBUG_PROPERTIES_H
#define QOR_DEBUG_PROPERTIES_H

/* qorDebugGetInt properties; qorDebugSetInt sets only QOR_DEBUG_INT_FONT_SCALE. */
enum {
    /* The scale of on-screen text (1-40); set: the value is clamped to 1-40. */
    QOR_DEBUG_INT_FONT_SCALE = 4,
    /* The width of one character cell of on-screen text in pixels (6 times the scale). */
    QOR_DEBUG_INT_CELL_WIDTH = 5,
    /* The height of one line of on-screen text in pixels (9 times the scale). */
    QOR_DEBUG_INT_LINE_HEIGHT = 6
};

#endif /* QOR_DEBUG_PROPERTIES_H */

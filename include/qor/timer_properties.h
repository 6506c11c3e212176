/* The timer device's properties (device 14) as the application sees them: the numbers that qorTimerGetInt takes.

   Written by scripts/gen-property-names.py from core/events/timer_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_TIMER_PROPERTIES_H
#define QOR_TIMER_PROPERTIES_H

/* qorTimerGetInt properties. */
enum {
    /* 1: timers are available. */
    QOR_TIMER_INT_AVAILABLE = 0
};

#endif /* QOR_TIMER_PROPERTIES_H */

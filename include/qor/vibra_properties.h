/* The vibration device's properties (device 17) as the application sees them: the numbers that qorVibraGetInt and
   qorVibraSetInt take. There is no vibration hardware: every setting fails as unavailable.

   Written by scripts/gen-property-names.py from core/device/vibra_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_VIBRA_PROPERTIES_H
#define QOR_VIBRA_PROPERTIES_H

/* qorVibraGetInt properties; qorVibraSetInt keeps QOR_VIBRA_INT_STORED and still fails. */
enum {
    /* 0: there is no vibration hardware. */
    QOR_VIBRA_INT_AVAILABLE = 0,
    /* 0: nothing vibrates. */
    QOR_VIBRA_INT_VIBRATING = 1,
    /* The last value set. */
    QOR_VIBRA_INT_STORED = 2
};

#endif /* QOR_VIBRA_PROPERTIES_H */

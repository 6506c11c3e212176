/* The GL device's properties (device 20) as the application sees them: the numbers that qorGLGetInt takes.

   Written by scripts/gen-property-names.py from win8/gl/gl_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_GL_PROPERTIES_H
#define QOR_GL_PROPERTIES_H

/* qorGLGetInt properties. */
enum {
    /* The GLES library's version word (0 while no library is loaded or the module is down). */
    QOR_GL_INT_GLES_VERSION = 0,
    /* The EGL library's version word (0 while no library is loaded or the module is down). */
    QOR_GL_INT_EGL_VERSION = 1,
    /* Whether the GL library keeps its surfaces over a suspend; -1 with error 1 while the module is down. */
    QOR_GL_INT_SUSPEND_CAPABLE = 2
};

#endif /* QOR_GL_PROPERTIES_H */

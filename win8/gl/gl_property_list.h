// The GL device's properties, one row each: the numbers qorGLGetInt answers and what answers them. From these rows
// come the application's names (include/qor/gl_properties.h, written by scripts/gen-property-names.py), the entry's
// dispatch and the tests' tables.
//   QOR_GL_INT(id, NAME, source)    QOR_GL_INT_<NAME> = id, answered by the expression source
//   QOR_GL_INT_UNNAMED(id, source)  a number answered without a name (a fixed value)
// A source is read inside the entry, where `up` says whether the module runs and `s` is a snapshot of its state.
// Numbers without a row read -1 with error 1. Define the macros you need before including this file (the others expand
// to nothing); it undefines them afterwards.

#ifndef QOR_GL_INT
#define QOR_GL_INT(id, Name, source)
#endif
#ifndef QOR_GL_INT_UNNAMED
#define QOR_GL_INT_UNNAMED(id, source)
#endif

// clang-format off

// The GLES library's version word (0 while no library is loaded or the module is down).
QOR_GL_INT(0, GLES_VERSION, up ? s.glesVersionWord : 0)
// The EGL library's version word (0 while no library is loaded or the module is down).
QOR_GL_INT(1, EGL_VERSION, up ? s.eglVersionWord : 0)
// Whether the GL library keeps its surfaces over a suspend; -1 with error 1 while the module is down.
QOR_GL_INT(2, SUSPEND_CAPABLE, up ? s.suspendCapable : invalid())

// clang-format on

#undef QOR_GL_INT
#undef QOR_GL_INT_UNNAMED

#!/usr/bin/env python3
"""Writes the list of the GL and EGL functions the runtime knows, with their prototypes from the machine's Khronos
headers, and the application side's signatures generated from it:

  platform/gles/gles_functions.h   one row per function in slot order (the runtime's proc table, its forwarding
                                   entries, the package's GL libraries and the recording fake are built from it)
  include/qor/gl_entries.h         the application side's function-pointer types of entries 0-368

Types are written as plain C types (GLenum is uint32_t, EGLDisplay is void *, ...), so that neither the runtime
nor an application needs the Khronos headers to use the list.

Usage: scripts/gen-gles-list.py [--check]
  --check  write nothing; exit 1 when either file differs from what would be written."""
import os
import re
import sys

from gen_common import ROOT, formatted

LIST = os.path.join(ROOT, "platform", "gles", "gles_functions.h")
APP = os.path.join(ROOT, "include", "qor", "gl_entries.h")
HEADERS = {
    "ES1": ["/usr/include/GLES/gl.h"],
    "ES2": ["/usr/include/GLES2/gl2.h"],
    "ES3": ["/usr/include/GLES3/gl3.h"],
    "EGL": ["/usr/include/EGL/egl.h"],
}
API_BITS = {"ES1": 0x1, "ES2": 0x2, "ES3": 0x4, "EGL": 0x8}

# The slots, section by section: the name of each function and the header its prototype is read from.
SECTIONS = [
    ("ES1", "GLES 1.1, common profile (the float forms)", """
glAlphaFunc glClearColor glClearDepthf glClipPlanef glColor4f glDepthRangef glFogf glFogfv glFrustumf glGetClipPlanef
glGetFloatv glGetLightfv glGetMaterialfv glGetTexEnvfv glGetTexParameterfv glLightModelf glLightModelfv glLightf
glLightfv glLineWidth glLoadMatrixf glMaterialf glMaterialfv glMultMatrixf glMultiTexCoord4f glNormal3f glOrthof
glPointParameterf glPointParameterfv glPointSize glPolygonOffset glRotatef glScalef glTexEnvf glTexEnvfv
glTexParameterf glTexParameterfv glTranslatef"""),
    ("ES1", "GLES 1.1, common and common-lite profiles", """
glActiveTexture glAlphaFuncx glBindBuffer glBindTexture glBlendFunc glBufferData glBufferSubData glClear glClearColorx
glClearDepthx glClearStencil glClientActiveTexture glClipPlanex glColor4ub glColor4x glColorMask glColorPointer
glCompressedTexImage2D glCompressedTexSubImage2D glCopyTexImage2D glCopyTexSubImage2D glCullFace glDeleteBuffers
glDeleteTextures glDepthFunc glDepthMask glDepthRangex glDisable glDisableClientState glDrawArrays glDrawElements
glEnable glEnableClientState glFinish glFlush glFogx glFogxv glFrontFace glFrustumx glGetBooleanv
glGetBufferParameteriv glGetClipPlanex glGenBuffers glGenTextures glGetError glGetFixedv glGetIntegerv glGetLightxv
glGetMaterialxv glGetPointerv glGetString glGetTexEnviv glGetTexEnvxv glGetTexParameteriv glGetTexParameterxv glHint
glIsBuffer glIsEnabled glIsTexture glLightModelx glLightModelxv glLightx glLightxv glLineWidthx glLoadIdentity
glLoadMatrixx glLogicOp glMaterialx glMaterialxv glMatrixMode glMultMatrixx glMultiTexCoord4x glNormal3x
glNormalPointer glOrthox glPixelStorei glPointParameterx glPointParameterxv glPointSizex glPolygonOffsetx glPopMatrix
glPushMatrix glReadPixels glRotatex glSampleCoverage glSampleCoveragex glScalex glScissor glShadeModel glStencilFunc
glStencilMask glStencilOp glTexCoordPointer glTexEnvi glTexEnvx glTexEnviv glTexEnvxv glTexImage2D glTexParameteri
glTexParameterx glTexParameteriv glTexParameterxv glTexSubImage2D glTranslatex glVertexPointer glViewport"""),
    ("ES1", "GLES 1.1, the point-size-array extension", "glPointSizePointerOES"),
    ("ES2", "GLES 2.0 functions that GLES 1.1 does not have", """
glAttachShader glBindAttribLocation glBindFramebuffer glBindRenderbuffer glBlendColor glBlendEquation
glBlendEquationSeparate glBlendFuncSeparate glCheckFramebufferStatus glCompileShader glCreateProgram glCreateShader
glDeleteFramebuffers glDeleteProgram glDeleteRenderbuffers glDeleteShader glDetachShader glDisableVertexAttribArray
glEnableVertexAttribArray glFramebufferRenderbuffer glFramebufferTexture2D glGenerateMipmap glGenFramebuffers
glGenRenderbuffers glGetActiveAttrib glGetActiveUniform glGetAttachedShaders glGetAttribLocation
glGetFramebufferAttachmentParameteriv glGetProgramiv glGetProgramInfoLog glGetRenderbufferParameteriv glGetShaderiv
glGetShaderInfoLog glGetShaderPrecisionFormat glGetShaderSource glGetUniformfv glGetUniformiv glGetUniformLocation
glGetVertexAttribfv glGetVertexAttribiv glGetVertexAttribPointerv glIsFramebuffer glIsProgram glIsRenderbuffer
glIsShader glLinkProgram glReleaseShaderCompiler glRenderbufferStorage glShaderBinary glShaderSource
glStencilFuncSeparate glStencilMaskSeparate glStencilOpSeparate glUniform1f glUniform1fv glUniform1i glUniform1iv
glUniform2f glUniform2fv glUniform2i glUniform2iv glUniform3f glUniform3fv glUniform3i glUniform3iv glUniform4f
glUniform4fv glUniform4i glUniform4iv glUniformMatrix2fv glUniformMatrix3fv glUniformMatrix4fv glUseProgram
glValidateProgram glVertexAttrib1f glVertexAttrib1fv glVertexAttrib2f glVertexAttrib2fv glVertexAttrib3f
glVertexAttrib3fv glVertexAttrib4f glVertexAttrib4fv glVertexAttribPointer"""),
    ("ES3", "GLES 3.0 functions that GLES 2.0 does not have", """
glReadBuffer glDrawRangeElements glTexImage3D glTexSubImage3D glCopyTexSubImage3D glCompressedTexImage3D
glCompressedTexSubImage3D glGenQueries glDeleteQueries glIsQuery glBeginQuery glEndQuery glGetQueryiv
glGetQueryObjectuiv glUnmapBuffer glGetBufferPointerv glDrawBuffers glUniformMatrix2x3fv glUniformMatrix3x2fv
glUniformMatrix2x4fv glUniformMatrix4x2fv glUniformMatrix3x4fv glUniformMatrix4x3fv glBlitFramebuffer
glRenderbufferStorageMultisample glFramebufferTextureLayer glMapBufferRange glFlushMappedBufferRange
glBindVertexArray glDeleteVertexArrays glGenVertexArrays glIsVertexArray glGetIntegeri_v glBeginTransformFeedback
glEndTransformFeedback glBindBufferRange glBindBufferBase glTransformFeedbackVaryings glGetTransformFeedbackVarying
glVertexAttribIPointer glGetVertexAttribIiv glGetVertexAttribIuiv glVertexAttribI4i glVertexAttribI4ui
glVertexAttribI4iv glVertexAttribI4uiv glGetUniformuiv glGetFragDataLocation glUniform1ui glUniform2ui glUniform3ui
glUniform4ui glUniform1uiv glUniform2uiv glUniform3uiv glUniform4uiv glClearBufferiv glClearBufferuiv
glClearBufferfv glClearBufferfi glGetStringi glCopyBufferSubData glGetUniformIndices glGetActiveUniformsiv
glGetUniformBlockIndex glGetActiveUniformBlockiv glGetActiveUniformBlockName glUniformBlockBinding
glDrawArraysInstanced glDrawElementsInstanced glFenceSync glIsSync glDeleteSync glClientWaitSync glWaitSync
glGetInteger64v glGetSynciv glGetInteger64i_v glGetBufferParameteri64v glGenSamplers glDeleteSamplers glIsSampler
glBindSampler glSamplerParameteri glSamplerParameteriv glSamplerParameterf glSamplerParameterfv
glGetSamplerParameteriv glGetSamplerParameterfv glVertexAttribDivisor glBindTransformFeedback
glDeleteTransformFeedbacks glGenTransformFeedbacks glIsTransformFeedback glPauseTransformFeedback
glResumeTransformFeedback glGetProgramBinary glProgramBinary glProgramParameteri glInvalidateFramebuffer
glInvalidateSubFramebuffer glTexStorage2D glTexStorage3D glGetInternalformativ"""),
    ("EGL", "EGL 1.4", """
eglGetError eglGetDisplay eglInitialize eglTerminate eglQueryString eglGetConfigs eglChooseConfig eglGetConfigAttrib
eglCreateWindowSurface eglCreatePbufferSurface eglCreatePixmapSurface eglDestroySurface eglQuerySurface eglBindAPI
eglQueryAPI eglWaitClient eglReleaseThread eglCreatePbufferFromClientBuffer eglSurfaceAttrib eglBindTexImage
eglReleaseTexImage eglSwapInterval eglCreateContext eglDestroyContext eglMakeCurrent eglGetCurrentContext
eglGetCurrentSurface eglGetCurrentDisplay eglQueryContext eglWaitGL eglWaitNative eglSwapBuffers eglCopyBuffers
eglGetProcAddress"""),
]

TYPES = {
    "GLenum": "uint32_t", "GLboolean": "uint8_t", "GLbitfield": "uint32_t", "GLbyte": "int8_t", "GLshort": "int16_t",
    "GLint": "int32_t", "GLsizei": "int32_t", "GLubyte": "uint8_t", "GLushort": "uint16_t", "GLuint": "uint32_t",
    "GLfloat": "float", "GLclampf": "float", "GLfixed": "int32_t", "GLclampx": "int32_t", "GLintptr": "intptr_t",
    "GLsizeiptr": "intptr_t", "GLint64": "int64_t", "GLuint64": "uint64_t", "GLsync": "void *", "GLchar": "char",
    "GLvoid": "void", "void": "void", "char": "char",
    "EGLBoolean": "uint32_t", "EGLenum": "uint32_t", "EGLint": "int32_t", "EGLDisplay": "void *",
    "EGLConfig": "void *", "EGLSurface": "void *", "EGLContext": "void *", "EGLClientBuffer": "void *",
    "EGLNativeDisplayType": "void *", "EGLNativeWindowType": "void *", "EGLNativePixmapType": "void *",
    "__eglMustCastToProperFunctionPointerType": "qorGlesProc",
}
PROTOTYPE = re.compile(r"^\s*(?:GL_API|GL_APICALL|EGLAPI)\s+(.+?)\s*(?:GL_APIENTRY|EGLAPIENTRY)\s+(\w+)\s*\((.*)\)\s*;")


def read_prototypes(paths):
    found = {}
    for path in paths:
        for line in open(path):
            m = PROTOTYPE.match(line)
            if m:
                found.setdefault(m.group(2), (m.group(1), m.group(3)))
    return found


def plain_type(text):
    # Khronos typedef names become plain C types; pointers keep their qualifiers.
    out = []
    for token in re.findall(r"\w+|\*", text):
        if token == "*":
            out.append("*")
        elif token == "const":
            out.append("const")
        elif token in TYPES:
            out.append(TYPES[token])
        else:
            sys.exit(f"unknown type {token!r} in {text!r}")
    s = " ".join(out).replace("* *", "**").replace("* const", "*const")
    s = re.sub(r"\s+\*", " *", s)
    return s.replace("void * *", "void **").strip()


def parameters(text):
    text = text.strip()
    if text in ("", "void"):
        return "(void)", "()", []
    params, names = [], []
    for part in text.split(","):
        m = re.match(r"^(.*?)(\w+)\s*$", part.strip())
        if not m:
            sys.exit(f"parameter not understood: {part!r}")
        ctype, name = plain_type(m.group(1)), m.group(2)
        params.append(f"{ctype} {name}" if not ctype.endswith("*") else f"{ctype}{name}")
        names.append(name)
    return "(" + ", ".join(params) + ")", "(" + ", ".join(names) + ")", names


def rows():
    protos = {api: read_prototypes(paths) for api, paths in HEADERS.items()}
    out, slot, seen = [], 0, set()
    for api, title, names in SECTIONS:
        first = slot
        for name in names.split():
            if name in seen:
                sys.exit(f"{name} listed twice")
            seen.add(name)
            if name not in protos[api]:
                sys.exit(f"{name} is not declared in {HEADERS[api]}")
            ret, args = protos[api][name]
            bits = sum(bit for a, bit in API_BITS.items() if name in protos[a])
            params, call, _ = parameters(args)
            out.append((slot, bits, plain_type(ret), name, params, call))
            slot += 1
        out.append(("section", first, slot - first, title))
    return out


LIST_HEADER = """\
// The GL and EGL functions the runtime knows, one row per function in the order of the runtime's proc table
// (its slots). The forwarding entries, the proc table, the package's GL libraries and the recording fake are all
// built from these rows:
//
//   QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)
//   QOR_GLES_SECTION(firstSlot, count, title)    after the last row of each section
//
// apis: the interfaces that declare the function (QOR_GLES_API_ES1 1.1, _ES2 2.0, _ES3 3.0, _EGL EGL 1.4); the
// slot count is QOR_GLES_SLOT_COUNT.
// Types are plain C types (GLenum is uint32_t, EGLDisplay void *, the result of eglGetProcAddress qorGlesProc).
// Consumers define QOR_GLES_FUNCTION (and optionally QOR_GLES_SECTION) before including this file; it undefines
// them afterwards.
//
// Generated by scripts/gen-gles-list.py from the machine's Khronos headers; do not edit by hand.

// (Include platform/gles/gles_types.h first where the rows expand inside a declaration.)
#include "platform/gles/gles_types.h"

#ifndef QOR_GLES_SECTION
#define QOR_GLES_SECTION(firstSlot, count, title)
#endif

// One row per line, so that the build can read the export lists of the package's GL libraries from this file.
// clang-format off
"""

APP_HEADER = """\
/* Signatures of the OpenGL ES and EGL entries 0-368 as function-pointer types for the call glue, qor_<name>Fn,
   with plain C types (GLenum is uint32_t, EGLDisplay void *, ...). Call them through the table like any entry:

     QOR_GLCALL_VOID(table, 0, glClearColor, 1.0f, 0.0f, 0.0f, 1.0f);
     void *display = QOR_GLCALL(table, 1, eglGetDisplay, (void *)0);

   Entries 0-368 answer 0 while OpenGL ES is not ready (flag QOR_API_FLAG_GL).

   Generated by scripts/gen-gles-list.py; do not edit by hand. */
#ifndef QOR_GL_ENTRIES_H
#define QOR_GL_ENTRIES_H

#include <stdint.h>

#include "qor/call.h"
#include "qor/entries.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*qorGlesProc)(void);

/* The GL device's own entries (484-489). Properties: 0 the GLES version word (0x101 for 1.1, 0x200 for 2.0 and
   3.0), 1 the EGL version word (0x104), 2 whether the pause can raise the GL callbacks. The native window is what
   eglCreateWindowSurface takes. Callbacks: 0 the application is being suspended, 1 it has been resumed (raised
   around a pause when the configuration sets SysGlesSuspendWithApp). */
#define QOR_GL_CALLBACK_SUSPEND 0
#define QOR_GL_CALLBACK_RESUME 1
typedef int32_t (*qorGLGetIntFn)(int32_t property);
typedef void *(*qorGLGetNativeWindowFn)(void);
typedef int32_t (*qorGLRegisterFn)(int32_t callbackId, qorCallback fn, void *userData);
typedef int32_t (*qorGLUnregisterFn)(int32_t callbackId, qorCallback fn);

/* Entries 0-368. */

"""

APP_FOOTER = """
#ifdef __cplusplus
}
#endif

/* Calls a GL or EGL entry by name with the given lock flag. */
#define QOR_GLCALL(table, lockFlag, name, ...) QOR_CALL(table, lockFlag, qor_##name##Fn, name, ##__VA_ARGS__)
#define QOR_GLCALL_VOID(table, lockFlag, name, ...)                                                                 \\
    QOR_CALL_VOID(table, lockFlag, qor_##name##Fn, name, ##__VA_ARGS__)

#endif
"""


def render_list(rs):
    text = LIST_HEADER
    for r in rs:
        if r[0] == "section":
            text += f'QOR_GLES_SECTION({r[1]}, {r[2]}, "{r[3]}")\n\n'
            continue
        slot, bits, ret, name, params, call = r
        text += f"QOR_GLES_FUNCTION({slot}, 0x{bits:x}, {ret}, {name}, {params}, {call})\n"
    return text + "// clang-format on\n\n#undef QOR_GLES_FUNCTION\n#undef QOR_GLES_SECTION\n"


def render_app(rs):
    text = APP_HEADER
    for r in rs:
        if r[0] == "section":
            continue
        _, _, ret, name, params, _ = r
        star = "" if ret.endswith("*") else " "
        text += f"typedef {ret}{star}(*qor_{name}Fn){params};\n"
    return text + APP_FOOTER


def main():
    check = "--check" in sys.argv[1:]
    rs = rows()
    stale = []
    for path, text in ((LIST, render_list(rs)), (APP, render_app(rs))):
        text = formatted(path, text)
        current = open(path).read() if os.path.exists(path) else None
        if current == text:
            continue
        if check:
            stale.append(path)
        else:
            open(path, "w").write(text)
    for path in stale:
        print(f"{os.path.relpath(path, ROOT)} is out of date: run scripts/gen-gles-list.py")
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())

/* Draws four coloured quadrants (red, green / blue, white) with OpenGL ES through EGL on the renderer's native window
 * and swaps a few frames, as the frames application shows the same picture in its surface. GLES_APP_VERSION 2 draws
 * with a shader program, 1 with the fixed pipeline. One line goes to ram://gl.txt:
 *   egl=E gles=G swaps=S size=WxH pause=P
 * E, G: GL properties 1 and 0; S: the swaps that succeeded; W, H: the window surface's size at the last frame;
 * P: the GL callbacks heard, in order ("s" suspend, "r" resume). With GLES_APP_WAIT_FOR_PAUSE the application draws
 * until it has heard both callbacks (or a time-out) before it ends; with GLES_APP_QUEUE_SELF it queues itself once
 * (a second run sees ram://queued), so the runtime stops and starts again with its GL libraries loaded anew. */
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/gl_entries.h"
#include "qor/gl_properties.h"

#ifndef GLES_APP_VERSION
#define GLES_APP_VERSION 2
#endif

const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

#define EGL_NONE 0x3038
#define EGL_SURFACE_TYPE 0x3033
#define EGL_WINDOW_BIT 0x0004
#define EGL_RENDERABLE_TYPE 0x3040
#define EGL_OPENGL_ES_BIT 0x0001
#define EGL_OPENGL_ES2_BIT 0x0004
#define EGL_RED_SIZE 0x3024
#define EGL_GREEN_SIZE 0x3023
#define EGL_BLUE_SIZE 0x3022
#define EGL_CONTEXT_CLIENT_VERSION 0x3098
#define EGL_WIDTH 0x3057
#define EGL_HEIGHT 0x3056
#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_TRIANGLES 0x0004
#define GL_FLOAT 0x1406
#define GL_VERTEX_SHADER 0x8B31
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_VERTEX_ARRAY 0x8074

static const qorPlatformFunctionTable *T;
static char g_pause[16];

static int32_t onSuspend(void *systemData, void *userData) {
    (void)systemData;
    (void)userData;
    strncat(g_pause, "s", sizeof g_pause - strlen(g_pause) - 1);
    return 0;
}
static int32_t onResume(void *systemData, void *userData) {
    (void)systemData;
    (void)userData;
    strncat(g_pause, "r", sizeof g_pause - strlen(g_pause) - 1);
    return 0;
}

static void logLine(const char *text) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://gl.txt", "a");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, text, 1, (int32_t)strlen(text), h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

/* The four quadrants as two triangles each, in clip space: red top left, green top right, blue bottom left, white
 * bottom right. */
static const float kColours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
static void quadrant(int q, float out[12]) {
    const float x0 = (q & 1) ? 0.0f : -1.0f, y0 = (q & 2) ? -1.0f : 0.0f;
    const float v[12] = {x0, y0, x0 + 1, y0, x0 + 1, y0 + 1, x0, y0, x0 + 1, y0 + 1, x0, y0 + 1};
    memcpy(out, v, sizeof v);
}

#if GLES_APP_VERSION == 2
static uint32_t g_program;
static int32_t g_colour;

static uint32_t shader(uint32_t type, const char *source) {
    uint32_t s = QOR_GLCALL(T, 0, glCreateShader, type);
    QOR_GLCALL_VOID(T, 0, glShaderSource, s, 1, &source, NULL);
    QOR_GLCALL_VOID(T, 0, glCompileShader, s);
    return s;
}

static void prepare(void) {
    const char *vs = "attribute vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    const char *fs = "precision mediump float;\nuniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
    g_program = QOR_GLCALL(T, 0, glCreateProgram);
    QOR_GLCALL_VOID(T, 0, glAttachShader, g_program, shader(GL_VERTEX_SHADER, vs));
    QOR_GLCALL_VOID(T, 0, glAttachShader, g_program, shader(GL_FRAGMENT_SHADER, fs));
    QOR_GLCALL_VOID(T, 0, glBindAttribLocation, g_program, 0, "position");
    QOR_GLCALL_VOID(T, 0, glLinkProgram, g_program);
    QOR_GLCALL_VOID(T, 0, glUseProgram, g_program);
    g_colour = QOR_GLCALL(T, 0, glGetUniformLocation, g_program, "colour");
    QOR_GLCALL_VOID(T, 0, glEnableVertexAttribArray, 0);
}

static void draw(void) {
    for (int q = 0; q < 4; ++q) {
        float v[12];
        quadrant(q, v);
        QOR_GLCALL_VOID(T, 0, glUniform4f, g_colour, kColours[q][0], kColours[q][1], kColours[q][2], kColours[q][3]);
        QOR_GLCALL_VOID(T, 0, glVertexAttribPointer, 0, 2, GL_FLOAT, 0, 0, v);
        QOR_GLCALL_VOID(T, 0, glDrawArrays, GL_TRIANGLES, 0, 6);
    }
}
#else
static void prepare(void) { QOR_GLCALL_VOID(T, 0, glEnableClientState, GL_VERTEX_ARRAY); }

static void draw(void) {
    for (int q = 0; q < 4; ++q) {
        float v[12];
        quadrant(q, v);
        QOR_GLCALL_VOID(T, 0, glColor4f, kColours[q][0], kColours[q][1], kColours[q][2], kColours[q][3]);
        QOR_GLCALL_VOID(T, 0, glVertexPointer, 2, GL_FLOAT, 0, v);
        QOR_GLCALL_VOID(T, 0, glDrawArrays, GL_TRIANGLES, 0, 6);
    }
}
#endif

static void runMain(void) {
    QOR_CALL(T, 1, qorGLRegisterFn, qorGLRegister, QOR_GL_CALLBACK_SUSPEND, onSuspend, NULL);
    QOR_CALL(T, 1, qorGLRegisterFn, qorGLRegister, QOR_GL_CALLBACK_RESUME, onResume, NULL);
    void *display = QOR_GLCALL(T, 1, eglGetDisplay, NULL);
    int32_t major = 0, minor = 0;
    if (display == NULL || !QOR_GLCALL(T, 1, eglInitialize, display, &major, &minor)) {
        logLine("no EGL\n");
        return;
    }
    const int32_t configAttributes[] = {EGL_SURFACE_TYPE,
                                        EGL_WINDOW_BIT,
                                        EGL_RENDERABLE_TYPE,
                                        GLES_APP_VERSION == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT,
                                        EGL_RED_SIZE,
                                        8,
                                        EGL_GREEN_SIZE,
                                        8,
                                        EGL_BLUE_SIZE,
                                        8,
                                        EGL_NONE};
    void *config = NULL;
    int32_t configs = 0;
    QOR_GLCALL(T, 1, eglChooseConfig, display, configAttributes, &config, 1, &configs);
    const int32_t contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, GLES_APP_VERSION, EGL_NONE};
    void *context = QOR_GLCALL(T, 1, eglCreateContext, display, config, NULL, contextAttributes);
    void *window = QOR_CALL(T, 1, qorGLGetNativeWindowFn, qorGLGetNativeWindow);
    void *surface = QOR_GLCALL(T, 1, eglCreateWindowSurface, display, config, window, NULL);
    if (configs != 1 || context == NULL || surface == NULL ||
        !QOR_GLCALL(T, 1, eglMakeCurrent, display, surface, surface, context)) {
        logLine("no window surface\n");
        return;
    }
    prepare();
    int32_t width = 0, height = 0, swaps = 0;
#ifdef GLES_APP_WAIT_FOR_PAUSE
    const int frames = 2000;
    int afterPause = 0;
#else
    const int frames = 3;
#endif
    for (int i = 0; i < frames; ++i) {
        QOR_GLCALL(T, 1, eglQuerySurface, display, surface, EGL_WIDTH, &width);
        QOR_GLCALL(T, 1, eglQuerySurface, display, surface, EGL_HEIGHT, &height);
        QOR_GLCALL_VOID(T, 0, glViewport, 0, 0, width, height);
        QOR_GLCALL_VOID(T, 0, glClearColor, 0.0f, 0.0f, 0.0f, 1.0f);
        QOR_GLCALL_VOID(T, 0, glClear, GL_COLOR_BUFFER_BIT);
        draw();
        /* Unlocked, as a surface show is: a size change it applies calls back into the application. */
        swaps += QOR_GLCALL(T, 0, eglSwapBuffers, display, surface) ? 1 : 0;
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 5);
#ifdef GLES_APP_WAIT_FOR_PAUSE
        /* A few more frames once resumed, as an application goes on after a pause. */
        if (strcmp(g_pause, "sr") == 0 && ++afterPause == 20)
            break;
#endif
    }
    char line[256];
    snprintf(line, sizeof line, "egl=0x%x gles=0x%x swaps=%d size=%dx%d pause=%s\n",
             (unsigned)QOR_CALL(T, 1, qorGLGetIntFn, qorGLGetInt, QOR_GL_INT_EGL_VERSION),
             (unsigned)QOR_CALL(T, 1, qorGLGetIntFn, qorGLGetInt, QOR_GL_INT_GLES_VERSION), (int)swaps, (int)width,
             (int)height, g_pause[0] != '\0' ? g_pause : "-");
    logLine(line);
    QOR_GLCALL(T, 1, eglMakeCurrent, display, NULL, NULL, NULL);
    QOR_GLCALL(T, 1, eglDestroySurface, display, surface);
    QOR_GLCALL(T, 1, eglDestroyContext, display, context);
    QOR_GLCALL(T, 1, eglTerminate, display);
#ifdef GLES_APP_QUEUE_SELF
    if (!QOR_CALL(T, 1, qorFileCheckExistsFn, qorFileCheckExists, "ram://queued")) {
        QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://queued", "w"));
        QOR_CALL(T, 1, qorDeviceQueueGameFn, qorDeviceQueueGame, NULL, NULL, NULL);
    }
#endif
}

const char *_TzAppEntry(const void *argument) {
    if (!T) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    runMain();
    return NULL;
}

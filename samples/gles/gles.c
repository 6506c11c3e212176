/* Draws a turning triangle with OpenGL ES 2.0 through EGL on the renderer's native window, for 60 frames. Run it
 * with `qor-run --package <this package> --frames DIR` to see the frames its swaps put on the panel. */
#include <stddef.h>
#include <stdint.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/gl_entries.h"

/* Opens an EGL display, context and window surface, builds a small shader program and draws one
   triangle per frame at a growing angle. Every EGL and GL call goes through the function table T,
   so T has to be set before run() or compile() is entered. The first call of _TzAppEntry therefore
   only stores the table, and a later call does the drawing. run() both creates and tears down what
   it uses, whether or not the setup succeeds after eglInitialize. */
const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

/* The EGL and GL values are those of the standard Khronos headers. Two EGL bits share the value 4
   because they belong to different attributes. */
enum {
    kFrames = 60,
    EGL_NONE = 0x3038,
    EGL_SURFACE_TYPE = 0x3033,
    EGL_WINDOW_BIT = 0x0004,
    EGL_RENDERABLE_TYPE = 0x3040,
    EGL_OPENGL_ES2_BIT = 0x0004,
    EGL_CONTEXT_CLIENT_VERSION = 0x3098,
    EGL_WIDTH = 0x3057,
    EGL_HEIGHT = 0x3056,
    GL_COLOR_BUFFER_BIT = 0x4000,
    GL_TRIANGLES = 0x0004,
    GL_FLOAT = 0x1406,
    GL_VERTEX_SHADER = 0x8B31,
    GL_FRAGMENT_SHADER = 0x8B30,
};

static const qorPlatformFunctionTable *T;

/* Rotates each vertex anticlockwise about the centre: at a quarter turn, (0, 0.8) goes to (-0.8,
   0). Nothing corrects for the window's proportions, so a window that is not square stretches the
   triangle. */
static const char kVertexShader[] = "uniform float angle;\n"
                                    "attribute vec2 position;\n"
                                    "attribute vec3 colour;\n"
                                    "varying vec3 shade;\n"
                                    "void main() {\n"
                                    "    float c = cos(angle), s = sin(angle);\n"
                                    "    gl_Position = vec4(c * position.x - s * position.y,\n"
                                    "                       s * position.x + c * position.y, 0.0, 1.0);\n"
                                    "    shade = colour;\n"
                                    "}\n";
/* OpenGL ES gives fragment shaders no default float precision, so without the first line the
   shader would not compile. */
static const char kFragmentShader[] = "precision mediump float;\n"
                                      "varying vec3 shade;\n"
                                      "void main() { gl_FragColor = vec4(shade, 1.0); }\n";

static uint32_t compile(uint32_t type, const char *source) {
    uint32_t shader = QOR_GLCALL(T, 0, glCreateShader, type);
    /* With NULL for the lengths, the source must be NUL-terminated. */
    QOR_GLCALL_VOID(T, 0, glShaderSource, shader, 1, &source, NULL);
    QOR_GLCALL_VOID(T, 0, glCompileShader, shader);
    return shader;
}

static void run(void) {
    /* NULL stands for the default display. */
    void *display = QOR_GLCALL(T, 1, eglGetDisplay, NULL);
    if (display == NULL || !QOR_GLCALL(T, 1, eglInitialize, display, NULL, NULL))
        return; /* no OpenGL ES in this package */
    const int32_t configAttributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                        EGL_NONE};
    void *config = NULL;
    int32_t configs = 0;
    /* At most one config is requested. Finding no match is not an error in EGL but leaves the
       count at 0, which is why configs is tested below. */
    QOR_GLCALL(T, 1, eglChooseConfig, display, configAttributes, &config, 1, &configs);
    /* Without the version attribute EGL would create an ES 1 context, which has no shaders. */
    const int32_t contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    void *context = QOR_GLCALL(T, 1, eglCreateContext, display, config, NULL, contextAttributes);
    void *window = QOR_CALL(T, 1, qorGLGetNativeWindowFn, qorGLGetNativeWindow);
    void *surface = QOR_GLCALL(T, 1, eglCreateWindowSurface, display, config, window, NULL);
    if (configs == 1 && context != NULL && surface != NULL &&
        QOR_GLCALL(T, 1, eglMakeCurrent, display, surface, surface, context)) {
        uint32_t program = QOR_GLCALL(T, 0, glCreateProgram);
        QOR_GLCALL_VOID(T, 0, glAttachShader, program, compile(GL_VERTEX_SHADER, kVertexShader));
        QOR_GLCALL_VOID(T, 0, glAttachShader, program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
        /* Locations must be bound before linking, as they only take effect at a link. They match
           the 0 and 1 given to glVertexAttribPointer. */
        QOR_GLCALL_VOID(T, 0, glBindAttribLocation, program, 0, "position");
        QOR_GLCALL_VOID(T, 0, glBindAttribLocation, program, 1, "colour");
        QOR_GLCALL_VOID(T, 0, glLinkProgram, program);
        QOR_GLCALL_VOID(T, 0, glUseProgram, program);
        const int32_t angle = QOR_GLCALL(T, 0, glGetUniformLocation, program, "angle");
        static const float kPositions[] = {0.0f, 0.8f, -0.7f, -0.6f, 0.7f, -0.6f};
        static const float kColours[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        /* No buffer object is bound, so GL keeps the pointer and reads the array at each draw; the
           arrays must stay in place until the last one. Stride 0 means tightly packed. */
        QOR_GLCALL_VOID(T, 0, glVertexAttribPointer, 0, 2, GL_FLOAT, 0, 0, kPositions);
        QOR_GLCALL_VOID(T, 0, glVertexAttribPointer, 1, 3, GL_FLOAT, 0, 0, kColours);
        QOR_GLCALL_VOID(T, 0, glEnableVertexAttribArray, 0);
        QOR_GLCALL_VOID(T, 0, glEnableVertexAttribArray, 1);
        for (int frame = 0; frame < kFrames && !QOR_CALL(T, 1, qorDeviceCheckQuitRequestFn, qorDeviceCheckQuitRequest);
             ++frame) {
            /* Asked anew for every frame so that the viewport follows a change in the surface's
               size. */
            int32_t width = 0, height = 0;
            QOR_GLCALL(T, 1, eglQuerySurface, display, surface, EGL_WIDTH, &width);
            QOR_GLCALL(T, 1, eglQuerySurface, display, surface, EGL_HEIGHT, &height);
            QOR_GLCALL_VOID(T, 0, glViewport, 0, 0, width, height);
            QOR_GLCALL_VOID(T, 0, glClearColor, 0.1f, 0.1f, 0.2f, 1.0f);
            QOR_GLCALL_VOID(T, 0, glClear, GL_COLOR_BUFFER_BIT);
            /* Radians: the last frame, 59, stands at 2.95, a little short of half a turn. */
            QOR_GLCALL_VOID(T, 0, glUniform1f, angle, (float)frame * 0.05f);
            QOR_GLCALL_VOID(T, 0, glDrawArrays, GL_TRIANGLES, 0, 3);
            /* A swap that applies a size change from the front end shows nothing; the next frame is drawn anew. */
            QOR_GLCALL(T, 0, eglSwapBuffers, display, surface);
            QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 16);
        }
    }
    /* Released first, because EGL puts off destroying a surface or context that is still current.
       This part also runs after a failed setup, hence the NULL checks. */
    QOR_GLCALL(T, 1, eglMakeCurrent, display, NULL, NULL, NULL);
    if (surface != NULL)
        QOR_GLCALL(T, 1, eglDestroySurface, display, surface);
    if (context != NULL)
        QOR_GLCALL(T, 1, eglDestroyContext, display, context);
    QOR_GLCALL(T, 1, eglTerminate, display);
}

const char *_TzAppEntry(const void *argument) {
    /* The argument is taken as the table only while none is stored; later calls ignore it. */
    if (!T) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    run();
    return NULL;
}

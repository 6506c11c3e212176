/* Keyboard (device 13) and pointer and touch (device 6) as the application sees them: key codes, state bits,
   callback ids, event records, properties and the entries' signatures for the call glue. */
#ifndef QOR_INPUT_H
#define QOR_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- keyboard */

/* Key codes. 0 is no key; codes without a name of their own (7, 129, 130, 133-199) exist but never come from the
   front end's usual keys. 200-210 are the abstract keys that settings map onto real keys. */
typedef enum qorKey {
    QOR_KEY_NONE = 0,
    QOR_KEY_ESC = 1,
    QOR_KEY_TAB = 2,
    QOR_KEY_BACKSPACE = 3,
    QOR_KEY_ENTER = 4,
    QOR_KEY_SHIFT = 5,
    QOR_KEY_CONTROL = 6,
    QOR_KEY_SPACE = 8,
    QOR_KEY_LEFT = 9,
    QOR_KEY_UP = 10,
    QOR_KEY_RIGHT = 11,
    QOR_KEY_DOWN = 12,
    QOR_KEY_0 = 13, /* digits 0-9 follow in order up to 22 */
    QOR_KEY_9 = 22,
    QOR_KEY_A = 23, /* letters A-Z follow in order up to 48 */
    QOR_KEY_Z = 48,
    QOR_KEY_F1 = 49, /* F1-F10 follow in order up to 58 */
    QOR_KEY_F10 = 58,
    QOR_KEY_NUMPAD_0 = 59, /* numeric pad 0-9 up to 68 */
    QOR_KEY_NUMPAD_9 = 68,
    QOR_KEY_NUMPAD_PLUS = 69,
    QOR_KEY_NUMPAD_MINUS = 70,
    QOR_KEY_NUMPAD_ENTER = 71,
    QOR_KEY_RSK = 72,
    QOR_KEY_LSK = 73,
    QOR_KEY_LS = 74,
    QOR_KEY_RS = 75,
    QOR_KEY_HASH = 76,
    QOR_KEY_STAR = 77,
    QOR_KEY_OK = 78,
    QOR_KEY_CLR = 79,
    QOR_KEY_VOL_UP = 80,
    QOR_KEY_VOL_DOWN = 81,
    QOR_KEY_CAMERA = 82,
    QOR_KEY_MIC = 83,
    QOR_KEY_FN = 84,
    QOR_KEY_SYM = 85,
    QOR_KEY_ACCEPT = 86,
    QOR_KEY_END = 87,
    QOR_KEY_HOME_PAGE = 88,
    QOR_KEY_BUTTON_1 = 89, /* buttons 1-8 up to 96 */
    QOR_KEY_BUTTON_8 = 96,
    QOR_KEY_F11 = 97,
    QOR_KEY_F12 = 98,
    QOR_KEY_ALT = 99,
    QOR_KEY_RIGHT_CONTROL = 100,
    QOR_KEY_RIGHT_ALT = 101,
    QOR_KEY_RIGHT_SHIFT = 102,
    QOR_KEY_BACKTICK = 103,
    QOR_KEY_COMMA = 104,
    QOR_KEY_PERIOD = 105,
    QOR_KEY_SLASH = 106,
    QOR_KEY_BACKSLASH = 107,
    QOR_KEY_SEMICOLON = 108,
    QOR_KEY_APOSTROPHE = 109,
    QOR_KEY_LEFT_BRACKET = 110,
    QOR_KEY_RIGHT_BRACKET = 111,
    QOR_KEY_EQUALS = 112,
    QOR_KEY_MINUS = 113,
    QOR_KEY_CAPS_LOCK = 114,
    QOR_KEY_NUMPAD_PERIOD = 115,
    QOR_KEY_NUMPAD_SLASH = 116,
    QOR_KEY_NUM_LOCK = 117,
    QOR_KEY_INSERT = 118,
    QOR_KEY_HOME = 119,
    QOR_KEY_PAGE_UP = 120,
    QOR_KEY_PAGE_DOWN = 121,
    QOR_KEY_KEYBOARD_END = 122, /* a PC keyboard's End; 87 is a phone's */
    QOR_KEY_DELETE = 123,
    QOR_KEY_PAUSE = 124,
    QOR_KEY_AT = 125,
    QOR_KEY_BACK = 126,
    QOR_KEY_MENU = 127,
    QOR_KEY_SEARCH = 128,
    QOR_KEY_PRINT_SCREEN = 131,
    QOR_KEY_SCROLL_LOCK = 132,
    QOR_KEY_ABS_GAME_A = 200,
    QOR_KEY_ABS_GAME_B = 201,
    QOR_KEY_ABS_GAME_C = 202,
    QOR_KEY_ABS_GAME_D = 203,
    QOR_KEY_ABS_UP = 204,
    QOR_KEY_ABS_DOWN = 205,
    QOR_KEY_ABS_LEFT = 206,
    QOR_KEY_ABS_RIGHT = 207,
    QOR_KEY_ABS_OK = 208,
    QOR_KEY_ABS_ASK = 209,
    QOR_KEY_ABS_BSK = 210,
    QOR_KEY_LEFT_WINDOWS = 211,
    QOR_KEY_RIGHT_WINDOWS = 212,
    QOR_KEY_LEFT_BACKSLASH = 213,
    QOR_KEY_COUNT = 214
} qorKey;

/* State bits of a key, a pointer button or a touch: down; pressed and released since the last update. */
enum {
    QOR_INPUT_STATE_DOWN = 1,
    QOR_INPUT_STATE_PRESSED = 2,
    QOR_INPUT_STATE_RELEASED = 4,
    /* what a state query answers for a button or touch out of range */
    QOR_INPUT_STATE_INVALID = 5
};

/* Keyboard callback ids. */
enum { QOR_KEYBOARD_CALLBACK_KEY = 0, QOR_KEYBOARD_CALLBACK_CHAR = 1 };

/* Keyboard properties (qorKeyboardGetInt; only QOR_KEYBOARD_CHAR_INPUT can be set). */
enum {
    QOR_KEYBOARD_HAS_KEYPAD = 0,
    QOR_KEYBOARD_HAS_ALPHA_KEYS = 1,
    QOR_KEYBOARD_HAS_DIRECTION_KEYS = 2,
    QOR_KEYBOARD_DIRECTION_ROTATION = 3,
    /* character input enabled (0 or 1); turning it on shows the on-screen keyboard, off hides it */
    QOR_KEYBOARD_CHAR_INPUT = 4
};

/* The buffer qorKeyboardGetDisplayName fills must hold at least this many bytes: the longest name
   ("Print Screen") and its terminator. */
#define QOR_KEYBOARD_DISPLAY_NAME_MIN 13

/* Payload of keyboard callback 0: a real key code, or an abstract one (200-210) for each abstract key mapped onto
   the real key; pressed is 1, released 0. */
typedef struct qorKeyboardEvent {
    int32_t key;
    int32_t pressed;
} qorKeyboardEvent;

/* Payload of keyboard callback 1: one UTF-16 code unit. */
typedef struct qorKeyboardCharEvent {
    uint16_t character;
} qorKeyboardCharEvent;

/* ---- pointer and touch */

/* Pointer callback ids. */
enum {
    QOR_POINTER_CALLBACK_BUTTON = 0,
    QOR_POINTER_CALLBACK_MOTION = 1,
    QOR_POINTER_CALLBACK_TOUCH = 2,
    QOR_POINTER_CALLBACK_TOUCH_MOTION = 3,
    QOR_POINTER_CALLBACK_VALUE = 4
};

enum { QOR_POINTER_BUTTONS = 5, QOR_POINTER_TOUCHES = 10 };

/* Pointer properties. 0 and 2-4 are read only (2 and 3 read 2, 4 reads 1: fixed facts of this device); 5-12, the
   custom mapping of positions, can only be set. */
enum {
    QOR_POINTER_AVAILABLE = 0,      /* 1 while the pointer module runs */
    QOR_POINTER_FRONT_END_FLAG = 1, /* reads 1 while the front end's flag is false; set 1 to set the flag */
    QOR_POINTER_MAPPING_ENABLED = 5,
    QOR_POINTER_MAPPING_ROTATION = 6, /* quarter turns */
    QOR_POINTER_MAPPING_ORIGIN_X = 7,
    QOR_POINTER_MAPPING_ORIGIN_Y = 8,
    QOR_POINTER_MAPPING_OUTPUT_WIDTH = 9,
    QOR_POINTER_MAPPING_OUTPUT_HEIGHT = 10,
    QOR_POINTER_MAPPING_INPUT_WIDTH = 11,
    QOR_POINTER_MAPPING_INPUT_HEIGHT = 12
};

/* Payload of pointer callback 0: button 0-4. */
typedef struct qorPointerButtonEvent {
    int32_t button;
    int32_t pressed;
    int32_t x;
    int32_t y;
} qorPointerButtonEvent;

/* Payload of pointer callback 1. */
typedef struct qorPointerMotionEvent {
    int32_t x;
    int32_t y;
} qorPointerMotionEvent;

/* Payload of pointer callback 2: touchId is the touch's slot, 0-9. */
typedef struct qorPointerTouchEvent {
    int32_t touchId;
    int32_t pressed;
    int32_t x;
    int32_t y;
} qorPointerTouchEvent;

/* Payload of pointer callback 3. */
typedef struct qorPointerTouchMotionEvent {
    int32_t touchId;
    int32_t x;
    int32_t y;
} qorPointerTouchMotionEvent;

/* Payload of pointer callback 4: the value the front end passed on. */
typedef struct qorPointerValueEvent {
    int32_t value;
} qorPointerValueEvent;

/* ---- entry signatures, for the call glue */
typedef int32_t (*qorInputCallback)(void *systemData, void *userData);

typedef int32_t (*qorKeyboardAnyKeyFn)(void);
typedef void (*qorKeyboardClearStateFn)(void);
typedef uint16_t (*qorKeyboardGetCharFn)(void);
/* terminate: non-zero to end the name with a zero byte */
typedef int32_t (*qorKeyboardGetDisplayNameFn)(char *buffer, int32_t key, uint8_t terminate);
typedef int32_t (*qorKeyboardGetIntFn)(int32_t property);
typedef int32_t (*qorKeyboardGetStateFn)(int32_t key);
typedef int32_t (*qorKeyboardRegisterFn)(int32_t callbackId, qorInputCallback fn, void *userData);
typedef int32_t (*qorKeyboardSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorKeyboardUnregisterFn)(int32_t callbackId, qorInputCallback fn);
typedef int32_t (*qorKeyboardUpdateFn)(void);

typedef int32_t (*qorPointerGetIntFn)(int32_t property);
typedef int32_t (*qorPointerGetStateFn)(int32_t button);
typedef int32_t (*qorPointerGetTouchStateFn)(int32_t touchId);
typedef int32_t (*qorPointerGetTouchXFn)(int32_t touchId);
typedef int32_t (*qorPointerGetTouchYFn)(int32_t touchId);
typedef int32_t (*qorPointerGetXFn)(void);
typedef int32_t (*qorPointerGetYFn)(void);
typedef int32_t (*qorPointerRegisterFn)(int32_t callbackId, qorInputCallback fn, void *userData);
typedef int32_t (*qorPointerSetIntFn)(int32_t property, int32_t value);
typedef int32_t (*qorPointerUnregisterFn)(int32_t callbackId, qorInputCallback fn);
typedef int32_t (*qorPointerUpdateFn)(void);

#ifdef __cplusplus
}
#endif

#endif

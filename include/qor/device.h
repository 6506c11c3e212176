/* The device core's properties (device 0) as the application sees them: the numbers that
   qorDeviceGetInt, qorDeviceSetInt and qorDeviceGetString take. A number without a name answers -1
   or the empty string with error 1, or a fixed value that has no meaning to this runtime.

   Written by scripts/gen-property-names.py from core/device/device_property_list.h: change the list and run
   the script rather than editing this file. */
#ifndef QOR_DEVICE_H
#define QOR_DEVICE_H

/* qorDeviceGetInt properties; qorDeviceSetInt sets only QOR_DEVICE_INT_EXIT_CODE. */
enum {
    /* The operating system's code: 28. */
    QOR_DEVICE_INT_OS = 0,
    /* The device class's code: 3020. */
    QOR_DEVICE_INT_CLASS = 1,
    /* A hash of QOR_DEVICE_STRING_ID (djb2, no case folding); 1 when the hash is 0. */
    QOR_DEVICE_INT_ID = 2,
    /* The language's number, from QOR_DEVICE_STRING_LANGUAGE when it has two letters; 0 otherwise. */
    QOR_DEVICE_INT_LANGUAGE = 4,
    /* The application's state: 5 running, 3 paused, 4 quitting. */
    QOR_DEVICE_INT_APP_STATE = 5,
    /* Free memory in bytes (QOR_DEVICE_INT_FREE_MEMORY_KB times 1024, at most INT32_MAX). */
    QOR_DEVICE_INT_FREE_MEMORY = 6,
    /* The device's memory in bytes (QOR_DEVICE_INT_MEMORY_KB times 1024, at most INT32_MAX). */
    QOR_DEVICE_INT_MEMORY = 7,
    /* The processor architecture's code: 9 (X86). */
    QOR_DEVICE_INT_ARCHITECTURE = 8,
    /* The runtime's version: 0x42700 (4.39.0). */
    QOR_DEVICE_INT_VERSION = 9,
    /* 1 when the keyboard's back soft key is the left soft key, else 0. */
    QOR_DEVICE_INT_BACK_KEY_LEFT = 11,
    /* The front end's integer property 12, as it answers. */
    QOR_DEVICE_INT_FRONT_END_12 = 12,
    /* The operating system's version: major in the upper 16 bits, minor in the lower 16. */
    QOR_DEVICE_INT_OS_VERSION = 13,
    /* Read: the previous application's exit code. Set: this application's exit code. */
    QOR_DEVICE_INT_EXIT_CODE = 15,
    /* 1 when the keyboard's accept soft key is the left soft key, else 0. */
    QOR_DEVICE_INT_ACCEPT_KEY_LEFT = 17,
    /* 1 when the keyboard's accept soft key is the right soft key, else 0. */
    QOR_DEVICE_INT_ACCEPT_KEY_RIGHT = 18,
    /* The loader's version: 0x70402 (7.4.2). */
    QOR_DEVICE_INT_LOADER_VERSION = 19,
    /* The front end's integer property 28; 1 when it answers -1. */
    QOR_DEVICE_INT_FRONT_END_28 = 28,
    /* The device's memory in kilobytes, from the front end. */
    QOR_DEVICE_INT_MEMORY_KB = 29,
    /* Free memory in kilobytes, from the front end. */
    QOR_DEVICE_INT_FREE_MEMORY_KB = 30,
    /* The process's identifier. */
    QOR_DEVICE_INT_PROCESS_ID = 33,
    /* The renderer's Direct3D feature level: -1 in Direct3D surface mode, the GL library's answer in OpenGL ES mode, 91
       before either. */
    QOR_DEVICE_INT_DX_FEATURE_LEVEL = 35
};

/* qorDeviceGetString properties. Texts from the front end are cut to 63 bytes; every call
   overwrites the text the call before returned. */
enum {
    /* The operating system's name, from the front end. */
    QOR_DEVICE_STRING_OS = 0,
    /* The device class: "Windows Store". */
    QOR_DEVICE_STRING_CLASS = 1,
    /* The device's identifier, from the front end. */
    QOR_DEVICE_STRING_ID = 2,
    /* The language code, from the front end. */
    QOR_DEVICE_STRING_LANGUAGE = 4,
    /* The name of QOR_DEVICE_INT_ARCHITECTURE: "X86". */
    QOR_DEVICE_STRING_ARCHITECTURE = 8,
    /* The runtime's version: "4.39.0". */
    QOR_DEVICE_STRING_VERSION = 9,
    /* The device's model, from the front end. */
    QOR_DEVICE_STRING_MODEL = 13,
    /* The processor: "i386". */
    QOR_DEVICE_STRING_PROCESSOR = 14,
    /* The loader's version: "7.4.2 [409586]". */
    QOR_DEVICE_STRING_LOADER_VERSION = 19,
    /* The user's locale, from the front end. */
    QOR_DEVICE_STRING_LOCALE = 20,
    /* The host name of the sockets device; empty while it is not running. */
    QOR_DEVICE_STRING_HOST_NAME = 21
};

#endif /* QOR_DEVICE_H */

// The device core's properties, one row each: the numbers qorDeviceGetInt and qorDeviceGetString answer and what
// answers them. From these rows come the application's names (include/qor/device.h, written by
// scripts/gen-property-names.py), the two entries' dispatch and the tests' tables.
//   QOR_DEVICE_INT(id, NAME, source)     QOR_DEVICE_INT_<NAME> = id, answered by the expression source
//   QOR_DEVICE_STRING(id, NAME, source)  QOR_DEVICE_STRING_<NAME> = id, likewise
//   QOR_DEVICE_INT_UNNAMED(id, source)   a number answered without a name (a fixed value that means nothing to
//   QOR_DEVICE_STRING_UNNAMED(id, source)  this runtime, or a text it does not support)
// A source is read inside the entry, where `property` is the number asked and `s` the device-core state. Integer
// numbers without a row answer -1 with error 1; string numbers without a row are asked of the front end. The
// comment above a row, or at its end, is the name's comment in the application's header. Define the macros you
// need before including this file (the others expand to nothing); it undefines them afterwards.

#ifndef QOR_DEVICE_INT
#define QOR_DEVICE_INT(id, Name, source)
#endif
#ifndef QOR_DEVICE_STRING
#define QOR_DEVICE_STRING(id, Name, source)
#endif
#ifndef QOR_DEVICE_INT_UNNAMED
#define QOR_DEVICE_INT_UNNAMED(id, source)
#endif
#ifndef QOR_DEVICE_STRING_UNNAMED
#define QOR_DEVICE_STRING_UNNAMED(id, source)
#endif

// clang-format off

// The operating system's code: 28.
QOR_DEVICE_INT(0, OS, 28)
// The device class's code: 3020.
QOR_DEVICE_INT(1, CLASS, 3020)
// A hash of QOR_DEVICE_STRING_ID (djb2, no case folding); 1 when the hash is 0.
QOR_DEVICE_INT(2, ID, identifierHash())
// The language's number, from QOR_DEVICE_STRING_LANGUAGE when it has two letters; 0 otherwise.
QOR_DEVICE_INT(4, LANGUAGE, languageNumber())
// The application's state: 5 running, 3 paused, 4 quitting.
QOR_DEVICE_INT(5, APP_STATE, s.applicationState.load())
// Free memory in bytes (QOR_DEVICE_INT_FREE_MEMORY_KB times 1024, at most INT32_MAX).
QOR_DEVICE_INT(6, FREE_MEMORY, kilobytesAsBytes(frontEndInt(QOR_DEVICE_INT_FREE_MEMORY_KB)))
// The device's memory in bytes (QOR_DEVICE_INT_MEMORY_KB times 1024, at most INT32_MAX).
QOR_DEVICE_INT(7, MEMORY, kilobytesAsBytes(frontEndInt(QOR_DEVICE_INT_MEMORY_KB)))
// The processor architecture's code: 9 (X86).
QOR_DEVICE_INT(8, ARCHITECTURE, kArchitectureX86)
// The runtime's version: 0x42700 (4.39.0).
QOR_DEVICE_INT(9, VERSION, kRuntimeVersionCode)
QOR_DEVICE_INT_UNNAMED(10, 100)
// 1 when the keyboard's back soft key is the left soft key, else 0.
QOR_DEVICE_INT(11, BACK_KEY_LEFT, backSoftKeyIsLeft())
// The front end's integer property 12, as it answers.
QOR_DEVICE_INT(12, FRONT_END_12, frontEndInt(property))
// The operating system's version: major in the upper 16 bits, minor in the lower 16.
QOR_DEVICE_INT(13, OS_VERSION, frontEndInt(property))
// Read: the previous application's exit code. Set: this application's exit code.
QOR_DEVICE_INT(15, EXIT_CODE, s.previousExitCode)
QOR_DEVICE_INT_UNNAMED(16, 1)
// 1 when the keyboard's accept soft key is the left soft key, else 0.
QOR_DEVICE_INT(17, ACCEPT_KEY_LEFT, s.acceptKeyLeft)
// 1 when the keyboard's accept soft key is the right soft key, else 0.
QOR_DEVICE_INT(18, ACCEPT_KEY_RIGHT, s.acceptKeyRight)
// The loader's version: 0x70402 (7.4.2).
QOR_DEVICE_INT(19, LOADER_VERSION, 0x70402)
QOR_DEVICE_INT_UNNAMED(22, 0)
QOR_DEVICE_INT_UNNAMED(23, 0)
QOR_DEVICE_INT_UNNAMED(25, 0)
QOR_DEVICE_INT_UNNAMED(27, 0)
// The front end's integer property 28; 1 when it answers -1.
QOR_DEVICE_INT(28, FRONT_END_28, frontEndIntOrOne(property))
// The device's memory in kilobytes, from the front end.
QOR_DEVICE_INT(29, MEMORY_KB, frontEndInt(property))
// Free memory in kilobytes, from the front end.
QOR_DEVICE_INT(30, FREE_MEMORY_KB, frontEndInt(property))
// The process's identifier.
QOR_DEVICE_INT(33, PROCESS_ID, static_cast<int32_t>(GetCurrentProcessId()))
QOR_DEVICE_INT_UNNAMED(34, 1)
// The renderer's Direct3D feature level: -1 in Direct3D surface mode, the GL library's answer in OpenGL ES mode,
// 91 before either.
QOR_DEVICE_INT(35, DX_FEATURE_LEVEL, dxFeatureLevel())

// The operating system's name, from the front end.
QOR_DEVICE_STRING(0, OS, frontEndString(property))
// The device class: "Windows Store".
QOR_DEVICE_STRING(1, CLASS, classText())
// The device's identifier, from the front end.
QOR_DEVICE_STRING(2, ID, frontEndString(property))
QOR_DEVICE_STRING_UNNAMED(3, unsupportedText())
// The language code, from the front end.
QOR_DEVICE_STRING(4, LANGUAGE, frontEndString(property))
// The name of QOR_DEVICE_INT_ARCHITECTURE: "X86".
QOR_DEVICE_STRING(8, ARCHITECTURE, deviceArchitectureName(kArchitectureX86))
// The runtime's version: "4.39.0".
QOR_DEVICE_STRING(9, VERSION, "4.39.0")
// The device's model, from the front end.
QOR_DEVICE_STRING(13, MODEL, frontEndString(property))
// The processor: "i386".
QOR_DEVICE_STRING(14, PROCESSOR, "i386")
// The loader's version: "7.4.2 [409586]".
QOR_DEVICE_STRING(19, LOADER_VERSION, "7.4.2 [409586]")
// The user's locale, from the front end.
QOR_DEVICE_STRING(20, LOCALE, frontEndString(property))
// The host name of the sockets device; empty while it is not running.
QOR_DEVICE_STRING(21, HOST_NAME, hostName())
QOR_DEVICE_STRING_UNNAMED(26, unsupportedText())

// clang-format on

#undef QOR_DEVICE_INT
#undef QOR_DEVICE_STRING
#undef QOR_DEVICE_INT_UNNAMED
#undef QOR_DEVICE_STRING_UNNAMED

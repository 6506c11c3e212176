// The built-in extensions, one row each, in the order the extensions module's start registers them:
//
//   QOR_EXTENSION(record)
//       a built extension: its ExtBuiltInRow record (name, second name, members, flags, start, stop, globals size),
//       defined in the extension's own room
//   QOR_EXTENSION_SCAFFOLD(name, secondName, memberCount, startsAndStops, globalsSize)
//       an extension that is not built yet: each member records error 7 (unsupported) on the extension and returns
//       0; with startsAndStops its start succeeds and its stop does nothing. Replacing the row by
//       QOR_EXTENSION(record) is the whole change once the extension exists.
//
// Consumers define both macros before including this file; it undefines them afterwards.

QOR_EXTENSION(kLibraryExtension)
QOR_EXTENSION(kCameraExtension)
QOR_EXTENSION(kVfsExtension)
QOR_EXTENSION_SCAFFOLD("qorSoundRecord", nullptr, 6, true, 56)
QOR_EXTENSION(kCompassExtension)
QOR_EXTENSION(kDebugHeapExtension)
QOR_EXTENSION(kClipboardExtension)
QOR_EXTENSION(kLocationExtension)
QOR_EXTENSION(kOSExecExtension)
QOR_EXTENSION(kHighResTimerExtension)
QOR_EXTENSION(kOSReadStringExtension)
QOR_EXTENSION(kCameraCaptureExtension)
QOR_EXTENSION(kEMailExtension)
QOR_EXTENSION(kThreadExtension)
QOR_EXTENSION(kSocketOptExtension)
QOR_EXTENSION(kImagePickerExtension)
QOR_EXTENSION_SCAFFOLD("qorWindowsStoreBilling", nullptr, 15, false, 0)
QOR_EXTENSION(kTestExtension)

#undef QOR_EXTENSION
#undef QOR_EXTENSION_SCAFFOLD

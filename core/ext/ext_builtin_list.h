// The built-in extensions, one row each, in the order the extensions module's start registers them:
//
//   QOR_EXTENSION(record)
//       a built extension: its ExtBuiltInRow record (name, second name, members, flags, start, stop, globals size),
//       defined in the extension's own room
//
// Consumers define the macro before including this file; it undefines it afterwards.

QOR_EXTENSION(kLibraryExtension)
QOR_EXTENSION(kCameraExtension)
QOR_EXTENSION(kVfsExtension)
QOR_EXTENSION(kSoundRecordExtension)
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
QOR_EXTENSION(kStoreBillingExtension)
QOR_EXTENSION(kTestExtension)

#undef QOR_EXTENSION

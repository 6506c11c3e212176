// The device modules, one row each, in start order:
//
//   QOR_MODULE(name, device, bit, block, aborts, stop, pause, ops)
//
//   name    the switch setting is "Disable" + name
//   device  the device number of its error slot (kNoModuleDevice for a module without one)
//   bit     its bit in the running-modules mask
//   block   its state block (kModuleStateNoBlock when it keeps none of its own)
//   aborts  a failed start fails the start-up
//   stop    its place in the stop order (1 stops first)
//   pause   its place when a pause and a resume walk the modules (0: takes no part)
//   ops     QOR_OPS(record): the module's DeviceModuleOps, defined in its own room
//
// Consumers define QOR_MODULE and QOR_OPS before including this file; it undefines them afterwards.

QOR_MODULE(Callbacks, kNoModuleDevice, 0x1000000, kBlockCallbacks, true, 21, 0, QOR_OPS(kCallbacksModule))
QOR_MODULE(File, kDeviceFile, 0x4000, kBlockFileSystem, true, 19, 0, QOR_OPS(kFileModule))
QOR_MODULE(Debug, kDeviceDebug, 0x2000, kBlockDebug, true, 18, 0, QOR_OPS(kDebugModule))
QOR_MODULE(Fibre, kNoModuleDevice, 0x2000000, kBlockFibres, true, 23, 0, QOR_OPS(kFibreModule))
QOR_MODULE(ThreadCore, kNoModuleDevice, 0x8, kBlockThreadCore, true, 22, 0, QOR_OPS(kThreadCoreModule))
QOR_MODULE(Surface, kDeviceSurface, 0x40, kBlockSurface, true, 1, 5, QOR_OPS(kSurfaceModule))
QOR_MODULE(Ext, kNoModuleDevice, 0x8000000, kBlockExtensions, true, 16, 0, QOR_OPS(kExtModule))
QOR_MODULE(Config, kDeviceConfig, 0x10000, kBlockConfig, true, 12, 0, QOR_OPS(kConfigModule))
QOR_MODULE(Crypto, kDeviceCrypto, 0x4000000, kBlockCrypto, true, 15, 0, QOR_OPS(kCryptoModule))
QOR_MODULE(Error, kNoModuleDevice, 0x100000, kModuleStateNoBlock, true, 13, 0, QOR_OPS(kErrorModule))
QOR_MODULE(Memory, kDeviceMemory, 0x20000, kModuleStateNoBlock, true, 14, 0, QOR_OPS(kMemoryModule))
QOR_MODULE(Timer, kDeviceTimer, 0x100, kBlockTimer, true, 9, 0, QOR_OPS(kTimerModule))
QOR_MODULE(Socket, kDeviceSocket, 0x40000, kBlockSockets, false, 11, 0, QOR_OPS(kSocketModule))
QOR_MODULE(SecureStorage, kDeviceSecureStorage, 0x200, kModuleStateNoBlock, false, 10, 0, QOR_OPS(kSecureStorageModule))
QOR_MODULE(Vibra, kDeviceVibration, 0x80, kBlockVibration, false, 8, 0, QOR_OPS(kVibraModule))
QOR_MODULE(Keyboard, kDeviceKeyboard, 0x20, kBlockKeyboard, false, 17, 4, QOR_OPS(kKeyboardModule))
QOR_MODULE(Pointer, kDevicePointer, 0x10, kBlockPointer, false, 5, 0, QOR_OPS(kPointerModule))
QOR_MODULE(Accelerometer, kDeviceAccelerometer, 0x20000000, kBlockAccelerometer, false, 6, 0,
           QOR_OPS(kAccelerometerModule))
QOR_MODULE(Sound, kDeviceSound, 0x2, kBlockSound, false, 4, 1, QOR_OPS(kSoundModule))
QOR_MODULE(Audio, kDeviceAudio, 0x4, kBlockAudio, false, 3, 2, QOR_OPS(kAudioModule))
QOR_MODULE(Video, kDeviceVideo, 0x1, kBlockVideo, false, 2, 3, QOR_OPS(kVideoModule))
QOR_MODULE(GL, kDeviceGL, 0x80000, kBlockGL, false, 7, 0, QOR_OPS(kGLModule))
QOR_MODULE(Compression, kDeviceCompression, 0x200000, kBlockCompression, false, 20, 0, QOR_OPS(kCompressionModule))

#undef QOR_MODULE
#undef QOR_OPS

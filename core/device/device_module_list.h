// The module table, one row per module, in start order:
//
//   QOR_MODULE(name, bit, operations, failureAborts)
//
// name gives the switch setting "Disable" + name. operations is either
//   QOR_MODULE_OPS(start, stop)      the module's own start and stop: int32_t start(); void stop();
//   QOR_MODULE_SCAFFOLD(block)       a module that does not exist yet: its start claims an empty state block
//                                    and succeeds, its stop releases it. Replacing it by QOR_MODULE_OPS(...)
//                                    is the whole change once the module's functions exist.
// Consumers define the three macros before including this file; it undefines them afterwards.

QOR_MODULE(Callbacks, kModuleCallbacks, QOR_MODULE_OPS(callbackModuleStart, callbackModuleStop), true)
QOR_MODULE(File, kModuleFile, QOR_MODULE_OPS(vfsModuleStart, vfsModuleStop), true)
QOR_MODULE(Debug, kModuleDebug, QOR_MODULE_OPS(debugModuleStart, debugModuleStop), true)
QOR_MODULE(Fibre, kModuleFibre, QOR_MODULE_OPS(fibreModuleStart, fibreModuleStop), true)
QOR_MODULE(ThreadCore, kModuleThreadCore, QOR_MODULE_OPS(threadCoreStart, threadCoreStop), true)
QOR_MODULE(Surface, kModuleSurface, QOR_MODULE_OPS(surfaceModuleStart, surfaceModuleStop), true)
QOR_MODULE(Ext, kModuleExt, QOR_MODULE_OPS(extRegisterBuiltIns, extTerminateAll), true)
QOR_MODULE(Config, kModuleConfig, QOR_MODULE_OPS(configModuleStart, configModuleStop), true)
QOR_MODULE(Crypto, kModuleCrypto, QOR_MODULE_OPS(cryptoModuleStart, cryptoModuleStop), true)
QOR_MODULE(Error, kModuleError, QOR_MODULE_OPS(errorModuleStart, errorModuleStop), true)
QOR_MODULE(Memory, kModuleMemory, QOR_MODULE_OPS(qor::memoryModuleStart, qor::memoryModuleStop), true)
QOR_MODULE(Timer, kModuleTimer, QOR_MODULE_OPS(timerModuleStart, timerModuleStop), true)
QOR_MODULE(Socket, kModuleSocket, QOR_MODULE_SCAFFOLD(kBlockSockets), false)
QOR_MODULE(SecureStorage, kModuleSecureStorage, QOR_MODULE_OPS(secureStorageModuleStart, secureStorageModuleStop),
           false)
QOR_MODULE(Vibra, kModuleVibra, QOR_MODULE_OPS(vibraModuleStart, vibraModuleStop), false)
QOR_MODULE(Keyboard, kModuleKeyboard, QOR_MODULE_SCAFFOLD(kBlockKeyboard), false)
QOR_MODULE(Pointer, kModulePointer, QOR_MODULE_SCAFFOLD(kBlockPointer), false)
QOR_MODULE(Accelerometer, kModuleAccelerometer, QOR_MODULE_SCAFFOLD(kBlockAccelerometer), false)
QOR_MODULE(Sound, kModuleSound, QOR_MODULE_OPS(soundInit, soundTerminate), false)
QOR_MODULE(Audio, kModuleAudio, QOR_MODULE_SCAFFOLD(kBlockAudio), false)
QOR_MODULE(Video, kModuleVideo, QOR_MODULE_SCAFFOLD(kBlockVideo), false)
QOR_MODULE(GL, kModuleGL, QOR_MODULE_SCAFFOLD(kBlockGL), false)
QOR_MODULE(Compression, kModuleCompression, QOR_MODULE_OPS(compressionModuleStart, compressionModuleStop), false)

#undef QOR_MODULE
#undef QOR_MODULE_OPS
#undef QOR_MODULE_SCAFFOLD

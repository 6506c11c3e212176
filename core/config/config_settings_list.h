// Every setting the runtime reads from the configuration texts (qor.ubr, app.ubr) or writes into them, one row
// each:
//
//   QOR_SETTING(Section, Key, type, default, "what it does")
//   QOR_SETTING_SERIES(Section, Name, type, default, "pattern", "what it does")
//
//   Section  the [section] the setting is read from
//   Key      the setting's name, also the name of its constant (core/config/config_settings.h)
//   type     Int (an integer, "true"/"on" read 1 and "false"/"off" 0), Bool (the low byte of that integer is
//            not 0), String (the text, at most 255 characters) or Key (the name of a key, as keyboard settings
//            give it; the default is a key code)
//   default  the value used when the setting is missing, or kNoDefault where a missing setting has a meaning of
//            its own (the text says which)
//   Name     a series of settings whose names follow "pattern": its "%d" is a number, its "%s" a word
//
// Define QOR_SETTING (and QOR_SETTING_SERIES, which is dropped when left undefined) before including this file;
// it undefines them afterwards. scripts/gen-settings.py writes docs/settings.md from these rows.

#ifndef QOR_SETTING_SERIES
#define QOR_SETTING_SERIES(Section, Name, type, def, pattern, what)
#endif

// ---- the configuration's own values
QOR_SETTING(QOR, SCREENSIZE, Int, kNoDefault,
            "Written by the runtime before each configuration text is read: the display area, the surface's "
            "device width times its height, each first rounded up to the next common display size. A text "
            "that sets it holds only until the next text starts.")
QOR_SETTING(QOR, DispAreaQ, Int, kNoDefault, "Written by the runtime: the same value as SCREENSIZE.")
QOR_SETTING(QOR, SCREENSIZE_NQ, Int, kNoDefault,
            "Written by the runtime before each configuration text is read: the surface's device width times "
            "its height, not rounded.")
QOR_SETTING(QOR, DispArea, Int, kNoDefault, "Written by the runtime: the same value as SCREENSIZE_NQ.")

// ---- the device modules and the loader
QOR_SETTING_SERIES(QOR, ModuleSwitch, Bool, false, "Disable%s",
                   "Disable followed by a device module's name (DisableSocket, DisableSound, ...): true keeps "
                   "that module from starting. The first start pass reads them before any text is parsed, so "
                   "only the modules of the second pass can be switched off.")
QOR_SETTING(QOR, GameExecutable, String, kNoDefault,
            "The application binary to load; \".qbx\" is added to a name without an extension. Missing, or "
            "naming no file, the first .qbx file of the data folder is loaded.")
QOR_SETTING(QOR, SysAppVersionPermitNewer, Bool, false,
            "Skips the version check: no message warns of an application binary made for a newer minor or "
            "another major version of the runtime.")
QOR_SETTING(QOR, MemRequiredToRunApp, Int, 0x10000,
            "Bytes of free memory the application needs; compared in kilobytes with the device's free memory "
            "before the binary is loaded, and too little ends the start-up with a message.")
QOR_SETTING(QOR, MemTooSmallSkipCheck, Bool, false, "Skips the free-memory check of MemRequiredToRunApp.")
QOR_SETTING(QOR, MemTooSmallToLoadApp, String, kNoDefault,
            "The message shown when the free-memory check fails, in place of the built-in \"Insufficient "
            "memory to start application...\".")

// ---- memory
QOR_SETTING(QOR, MemNoMsgOnFail, Bool, false,
            "Read from [QOR] only. Gives every game heap the NO_MSG_ON_FAIL flag and silences the message "
            "about an invalid pointer handed to a reallocation.")
QOR_SETTING(QOR, MemSize, Int, kNoDefault,
            "Heap 0's size when MemSize0 is missing from both [QOR] and [CORE]; out-of-memory messages for "
            "heap 0 name this setting.")
QOR_SETTING_SERIES(QOR, MemSizeN, Int, kNoDefault, "MemSize%d",
                   "Size in bytes of game heap 0 to 7, read from [QOR] and else from [CORE], rounded up to a "
                   "multiple of 4. A heap whose size is not positive is not made, except heap 0 (missing or "
                   "not positive: 3145728) and heap 7 (51200).")
QOR_SETTING_SERIES(QOR, MemFlagsN, String, kNoDefault, "MemFlags%d",
                   "Flags of game heap 0 to 7, read from [QOR] and else from [CORE]: NO_MSG_ON_FAIL, "
                   "USE_STACK_ALLOCATOR, INACTIVE and OS_DIRECT in any case, separated by \",\" or \"|\". A "
                   "token that names no flag is reported and skipped.")
QOR_SETTING(QOR, MemSizeDebugDevice, Int, 0x100000, "Size in bytes of the debug heap, allocated on its first request.")

// ---- threads
QOR_SETTING(QOR, DisableThreads, Bool, false,
            "Makes the thread extension's start fail, so that looking up the qorThread extension fails.")
QOR_SETTING(QOR, SysStackSize, Int, 0x8000,
            "The stack size recorded for a thread created with size 0; it is not applied to the thread.")

// ---- messages and quitting
QOR_SETTING(QOR, SysErrorDontStop, Int, -1,
            "0 shows error messages through the front end's debug dialog; any other value shows none.")
QOR_SETTING(QOR, SysQuitAfterTime, Int, -1,
            "Arms the device's quit time this many milliseconds after the application's main starts; the "
            "larger of it and AutoStop counts, and a negative one arms nothing. With a quit time armed and "
            "SysErrorDontStop 0, an error message ends the process instead of being shown.")
QOR_SETTING(QOR, AutoStop, Int, -1, "A quit time in milliseconds, read like SysQuitAfterTime.")

// ---- files
QOR_SETTING_SERIES(QOR, FileExtraDriveId, String, kNoDefault, "FileExtraDrive%dID",
                   "The prefix of extra drive n (n = 0, 1, ...), for example \"sd://\". The drives are read "
                   "from 0 up to the first n whose ID or Prefix setting is missing.")
QOR_SETTING_SERIES(QOR, FileExtraDrivePrefix, String, kNoDefault, "FileExtraDrive%dPrefix",
                   "The native folder extra drive n is mounted on, writable.")
QOR_SETTING(QOR, DataDirIsRAM, Bool, false, "ram:// takes the installed folder as its root and rom:// is unmounted.")

// ---- the surface and GL
QOR_SETTING(QOR, DispFixRot, String, "Free",
            "The orientation lock: Free, Portrait, Landscape, FixedPortrait or FixedLandscape in any case, or "
            "a number of which only 1 and 2 count; anything else is Free.")
QOR_SETTING(QOR, DoubleBuffer, Bool, false,
            "The application draws into a separate double buffer of the device's format.")
QOR_SETTING(GL, DXFeatureLevel, Int, kNoDefault,
            "The Direct3D feature levels asked for (91, 92, 93, 100, 101, 110, 111 for 9_1 ... 11_1): one of "
            "those asks for exactly that level, -1 for Direct3D's own set; missing or any other value asks for "
            "11_1, 11_0, 10_1, 10_0, 9_2, 9_1, 9_3. The GL device hands the same list to its library.")
QOR_SETTING(QOR, SysGlesVersion, Int, 2,
            "The OpenGL ES version asked for, 1, 2 or 3; when its libraries do not load or lack the version's "
            "functions, version 2 is tried (version 1 when 2 was asked for).")
QOR_SETTING_SERIES(QOR, SimulGles1Lib, String, kNoDefault, "SimulGles1Lib%d",
                   "The GL libraries 1 to 3 loaded, in order, for OpenGL ES versions 1 and 3. Missing: none "
                   "for version 1; libEGL.dll and libGLESv2.dll for version 3.")
QOR_SETTING_SERIES(QOR, SimulGles2Lib, String, kNoDefault, "SimulGles2Lib%d",
                   "The GL libraries 1 to 3 loaded, in order, for OpenGL ES version 2. Missing: libEGL.dll, "
                   "libGLESv2.dll and none.")
QOR_SETTING(QOR, SysGlesSuspendWithApp, Bool, false,
            "The GL device takes part in suspension: the pause raises GL callbacks 0 before it and 1 after.")

// ---- the splash screen
QOR_SETTING(QOR, SplashScreenFile, String, kNoDefault,
            "The splash screen's JPEG files, separated by \";\"; the one whose size is nearest the "
            "application's surface is shown. Without it and without a background colour there is no splash "
            "screen.")
QOR_SETTING(QOR, SplashScreenWidth, String, kNoDefault,
            "The width each file of SplashScreenFile is meant for, separated by \";\".")
QOR_SETTING(QOR, SplashScreenHeight, String, kNoDefault,
            "The height each file of SplashScreenFile is meant for, separated by \";\".")
QOR_SETTING(QOR, SplashScreenMinTime, Int, 2000, "The splash screen's minimum display time in milliseconds.")
QOR_SETTING(QOR, SplashScreenBkR, Int, 0,
            "The red part of the splash screen's background colour; setting any of the three parts turns the "
            "background on.")
QOR_SETTING(QOR, SplashScreenBkG, Int, 0, "The green part of the splash screen's background colour.")
QOR_SETTING(QOR, SplashScreenBkB, Int, 0, "The blue part of the splash screen's background colour.")
QOR_SETTING(QOR, SplashScreenScale, String, "none",
            "How the splash image is scaled to the surface: none, letterBox (the smaller factor), zoomEven "
            "(the larger) or zoomStretch (to the surface's size), in any case; any other text is reported and "
            "read as none.")
QOR_SETTING(QOR, SplashScreenAlignmentHor, String, "Center",
            "Where the splash image sits across: Left, Center or Right, in any case; any other text is "
            "reported and read as Center.")
QOR_SETTING(QOR, SplashScreenAlignmentVer, String, "Middle",
            "Where the splash image sits down: Top, Middle or Bottom, in any case; any other text is reported "
            "and read as Middle.")

// ---- sound
QOR_SETTING(QOR, SoundSampleRate, Int, 44100,
            "The sample rate of the sound output stream; a value that is not positive counts as the default.")
QOR_SETTING(QOR, SoundStereo, Bool, false, "The sound output is stereo, interleaved left and right, not mono.")
QOR_SETTING(QOR, SoundVolDefault, Int, 256,
            "The master volume the sound device starts with, 0 to 256 (larger values count as 256); sound "
            "property 6 reports the setting itself.")
QOR_SETTING(QOR, SoundFadingDuration, Int, kNoDefault,
            "The length of the sound device's volume fades: clamped to 0-2500 and divided by 20, it gives the "
            "steps of 20 output frames. Missing: 15 steps. Read when the sound device starts.")
QOR_SETTING(QOR, AudioAllowBackground, Bool, false,
            "Suspension leaves the sound output running and the audio device's tracks alone.")

// ---- audio and video playback
QOR_SETTING(QOR, AudioVolDefault, Int, 256,
            "The volume every audio channel starts with (not clamped); audio property 3 reports it.")
QOR_SETTING(QOR, AudioVolScale, Int, 100, "A percentage applied to the volumes the application sets for audio.")
QOR_SETTING(QOR, DefaultAudioFormat, Int, kNoDefault,
            "The codec code assumed for an audio file whose format is not recognised; must be above 0. "
            "Missing, such a file is refused.")
QOR_SETTING(QOR, WinMobAudioSupportMIDI, Bool, false, "Whether audio codec 1 (MIDI) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportMP3, Bool, true, "Whether audio codec 2 (MP3) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportAAC, Bool, true, "Whether audio codec 3 (AAC) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportAACPLUS, Bool, true, "Whether audio codec 4 (AAC+) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportQCP, Bool, false, "Whether audio codec 5 (QCP) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportPCM, Bool, true, "Whether audio codec 6 (PCM in WAV) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportSPF, Bool, false, "Whether audio codec 7 (SPF) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportAMR, Bool, false, "Whether audio codec 8 (AMR) counts as supported.")
QOR_SETTING(QOR, WinMobAudioSupportMP4, Bool, true, "Whether audio codec 9 (MP4) counts as supported.")
QOR_SETTING(QOR, VideoVolDefault, Int, 256, "The volume video starts with (not clamped, the scale not applied).")
QOR_SETTING(QOR, VideoVolScale, Int, 100,
            "A percentage applied to the volume that later video plays hand to the player.")
QOR_SETTING(QOR, VideoAllowBackground, Bool, false, "Suspension does not ask the player whether video was playing.")
QOR_SETTING(QOR, DefaultVideoFormat, Int, kNoDefault,
            "The format code assumed for a video file whose container is not recognised; must be above 0. "
            "Missing, such a file is not played.")

// ---- the keyboard
QOR_SETTING(QOR, KeyCharDisable, Bool, true,
            "Character input starts disabled (keyboard property 4 turns it on); false starts it enabled.")
QOR_SETTING(QOR, KeyDpadRotWithSur, Bool, false,
            "Turns the direction keys by keyboard property 3's rotation; that property is always 0, so "
            "every key stays as it is.")
QOR_SETTING(QOR, KeyHasKeypad, Int, kNoDefault,
            "Overrides keyboard property 0, whether a keypad is present (not 0: present). Missing: present.")
QOR_SETTING(QOR, KeyHasAlphaKeys, Int, kNoDefault,
            "Overrides keyboard property 1, whether alphabetic keys are present. Missing: present.")
QOR_SETTING(QOR, KeyHasDirnKeys, Int, kNoDefault,
            "Overrides keyboard property 2, whether direction keys are present. Missing: present.")
QOR_SETTING(QOR, KeyAbsGameA, Key, 14,
            "The real key of abstract key 200 (default: the digit 1). The same name followed by 2, 3, ... "
            "maps further real keys, up to the first number missing; so do the other KeyAbs settings.")
QOR_SETTING(QOR, KeyAbsGameB, Key, 15, "The real key of abstract key 201 (default: the digit 2).")
QOR_SETTING(QOR, KeyAbsGameC, Key, 16, "The real key of abstract key 202 (default: the digit 3).")
QOR_SETTING(QOR, KeyAbsGameD, Key, 17, "The real key of abstract key 203 (default: the digit 4).")
QOR_SETTING(QOR, KeyAbsUp, Key, 10, "The real key of abstract key 204 (default: Up).")
QOR_SETTING(QOR, KeyAbsDown, Key, 12, "The real key of abstract key 205 (default: Down).")
QOR_SETTING(QOR, KeyAbsLeft, Key, 9, "The real key of abstract key 206 (default: Left).")
QOR_SETTING(QOR, KeyAbsRight, Key, 11, "The real key of abstract key 207 (default: Right).")
QOR_SETTING(QOR, KeyAbsOk, Key, 4, "The real key of abstract key 208 (default: Enter).")
QOR_SETTING(QOR, KeyAbsASK, Key, 72,
            "The real key of abstract key 209, the accepting soft key (default: the right soft key). When it "
            "is the left soft key, device properties 17 and 18 say the left soft key accepts.")
QOR_SETTING(QOR, KeyAbsBSK, Key, 126, "The real key of abstract key 210, the back soft key (default: Back).")

// ---- pointer and touch
QOR_SETTING(QOR, PointCapTouchArea, Bool, false,
            "Incoming pointer coordinates are clamped to the device buffer before rotation.")
QOR_SETTING(QOR, PointNonZeroTouchIds, Bool, false,
            "Touches take slots from 1 up, so slot 0 (and the mouse emulation through it) is never a touch.")

// ---- the accelerometer and location
QOR_SETTING(QOR, AccelFlipX, Bool, false, "Negates the accelerometer's x axis after scaling.")
QOR_SETTING(QOR, AccelFlipY, Bool, false, "Negates the accelerometer's y axis after scaling.")
QOR_SETTING(QOR, AccelFlipZ, Bool, false, "Negates the accelerometer's z axis after scaling.")
QOR_SETTING(QOR, AccelDampingFactor, Int, kNoDefault,
            "The weight in percent of the previous accelerometer value, clamped to 0-99. Missing, the "
            "module keeps the value it had (0 once its state is new).")
QOR_SETTING(QOR, AccelScaleFactor, Int, kNoDefault,
            "The accelerometer's scale in percent; 0 leaves readings unscaled. Missing, the module keeps the "
            "value it had (0 once its state is new).")
QOR_SETTING(QOR, AccelRot, Int, kNoDefault,
            "Quarter turns added to the view rotation for the accelerometer, until the accelerometer's native "
            "interface is given a rotation. Missing, the module keeps the value it had (0 once its state is "
            "new).")
QOR_SETTING(QOR, AccelShiftX, Int, 0,
            "Added to each raw x reading of the accelerometer object that receives the process's first "
            "reading (later objects keep no shift); outside -1000..1000 it counts as 0. Read when the module "
            "starts.")
QOR_SETTING(QOR, AccelShiftY, Int, 0, "Added to each raw y reading, like AccelShiftX.")
QOR_SETTING(QOR, AccelShiftZ, Int, 0, "Added to each raw z reading, like AccelShiftX.")
QOR_SETTING(QOR, LocUpdateInterval, Int, 5000,
            "The location service's report interval in milliseconds (negative values count as 0).")
QOR_SETTING(QOR, LocUpdateDistance, Int, 2, "The location service's movement threshold in metres.")
QOR_SETTING(QOR, LocUseHighPositionAccuracy, Int, 0,
            "1 asks the location service for high accuracy; any other value for its default accuracy.")

// ---- the network and the Store
QOR_SETTING(QOR, SockNoDelay, Int, -1,
            "When not -1, every new socket is given TCP_NODELAY with this value; the socket library refuses "
            "that option, so it has no effect.")
QOR_SETTING(QOR, UsageReportHost, String, kNoDefault,
            "The analytics host of the usage report, a host name or a dotted IPv4 address. The report is sent "
            "only when it and UsageReportTrackingId are both set and well formed.")
QOR_SETTING(QOR, UsageReportTrackingId, String, kNoDefault,
            "The usage report's tracking identifier: two capital letters, \"-\", seven digits, \"-\", two "
            "digits.")
QOR_SETTING(InAppBilling, Win8BillingSimulateModeConfig, String, kNoDefault,
            "When not empty, handed unchanged to the front end's Store as its simulator configuration when "
            "the Store extension starts.")

#undef QOR_SETTING
#undef QOR_SETTING_SERIES

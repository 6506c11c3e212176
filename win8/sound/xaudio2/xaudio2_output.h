// Sound output: one audio engine with a mastering voice and one source voice, streaming the mixer's 16-bit
// PCM through a single 8192-byte buffer that the voice callback renders and resubmits each time it ends.
// Start and destroy run on application threads (the sound device decides when); the render function runs
// on the engine's voice thread.
#pragma once

#include <cstdint>

constexpr int32_t kSoundOutputBufferBytes = 8192;

using SoundRenderFunction = void (*)(void *argument, int16_t *buffer, int32_t frameCount);

// Stores the source and forgets any output pointer (it is called only while there is no output). The rate is
// the output sample rate the mixer computes its steps for; the output streams at that same rate.
bool soundOutputSetSource(SoundRenderFunction render, void *argument, bool stereo, int32_t sampleRate);
// Creates the output and submits the first buffer (silence); failures leave no output and are not reported.
void soundOutputStart();
// Refills the buffer (rendering only on the callback thread), submits it and starts the voice.
bool soundOutputRefill();
void soundOutputDestroy();
bool soundOutputExists();
int32_t soundGetOutputRate();
int32_t soundGetOutputChannels();
// 1 only while the calling thread runs the voice callback.
bool soundInCallbackThread();

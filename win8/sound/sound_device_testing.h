// Hooks the tests use to look into the sound device (sound_device.h); nothing else includes this.
#pragma once

struct SoundMixer;

// The mixer while the module runs, else null.
SoundMixer *soundMixerForTesting();

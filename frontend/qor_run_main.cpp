// qor-run: runs one package through the runtime, as the platform's front end would.
#include <cstdio>
#include <memory>
#include <string>

#include "frontend/file_reader.h"
#include "frontend/frame_writer.h"
#include "frontend/front_end.h"
#include "frontend/input_script.h"
#include "frontend/run_options.h"
#include "frontend/store_file.h"
#include "platform/audio_sink/audio_sink.h"
#include "platform/xaudio2/host.h"

namespace {

int usageError(const std::string &message) {
    std::fprintf(stderr, "qor-run: %s\n%s", message.c_str(), frontend::runUsage().c_str());
    return frontend::kExitUsage;
}

} // namespace

int main(int argc, char **argv) {
    frontend::RunOptions options;
    std::string message;
    switch (frontend::parseRunOptions(argc, argv, &options, &message)) {
    case frontend::RunOptionsParse::Help:
        std::fputs(frontend::runUsage().c_str(), stdout);
        return frontend::kExitOk;
    case frontend::RunOptionsParse::UsageError:
        return usageError(message);
    case frontend::RunOptionsParse::Run:
        break;
    }
    frontend::applyNetOptions(options.network);
    if (!options.audioPath.empty()) {
        xaudio2_host::Config audio;
        audio.sink = xaudio2_host::Sink::AudioSink;
        xaudio2_host::configure(audio);
    }
    frontend::FrameWriterOptions &frames = options.frames;
    if (!options.servicesScript.empty() || !options.storeFile.empty()) {
        auto script = std::make_shared<frontend::ServicesScript>();
        std::string error;
        frontend::StoreDescription store;
        if ((!options.storeFile.empty() && !frontend::readStoreFile(options.storeFile, &store, &error)) ||
            (!options.servicesScript.empty() && !script->load(options.servicesScript, &error)) ||
            (!options.servicesLog.empty() && !script->openLog(options.servicesLog, &error))) {
            std::fprintf(stderr, "qor-run: %s\n", error.c_str());
            return frontend::kExitUsage;
        }
        if (!options.storeFile.empty())
            script->setStoreDescription(std::move(store));
        options.services = std::move(script);
    }
    if (!options.inputScript.empty()) {
        // Parsed whole before anything runs: a bad line ends the run here, named.
        std::string text, error;
        if (!frontend::readFrontEndFile(options.inputScript, frontend::FileKind::Script, &text, &error))
            return usageError(error);
        if (!frontend::parseInputScript(text, &options.input, &error))
            return usageError("input script " + options.inputScript + " " + error);
        options.playInput = true;
    }
    if (options.capture.enabled) {
        wasapi_host::Device device;
        std::string error;
        if (!frontend::captureDevice(options.capture, &device, &error)) {
            std::fprintf(stderr, "qor-run: %s\n", error.c_str());
            return frontend::kExitUsage;
        }
        options.captureDevice = device;
    }
    if (!options.audioPath.empty()) {
        // The mixed sound and the Media Engine's tracks meet in the audio sink, on the run's clock.
        audio_sink::Config sink;
        sink.output = audio_sink::Output::WavFile;
        sink.wavPath = options.audioPath;
        audio_sink::configure(sink);
    }
    frontend::FrameWriter writer(frames);
    if (!frames.directory.empty()) {
        std::string error;
        if (!writer.start(&error)) {
            std::fprintf(stderr, "qor-run: %s\n", error.c_str());
            return frontend::kExitSetupFailed;
        }
    }
    frontend::FrontEnd frontEnd(options);
    int status = frontEnd.run();
    if (!options.audioPath.empty()) {
        audio_sink::finish();
        std::printf("qor-run: sound written to %s\n", options.audioPath.c_str());
    }
    if (!frames.directory.empty())
        std::printf("qor-run: %d frame(s) written to %s\n", writer.written(), frames.directory.c_str());
    return status;
}

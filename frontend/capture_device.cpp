// The capture options' texts, the device they install, and the state log.
#include "frontend/capture_device.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "frontend/file_reader.h"

namespace frontend {

namespace {

// Accepts a finite number only when the whole text is the number: "440" passes, "440Hz" leaves end
// on the H and fails. strtod would skip leading blanks by itself, hence the search for them first.
// On false, *out keeps its old value.
bool parseDouble(const std::string &text, double *out) {
    if (text.empty() || text.find_first_of(" \t\n") != std::string::npos)
        return false;
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // make a good number fail below.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != 0 || errno != 0 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool parseUnsigned(const std::string &text, unsigned long low, unsigned long high, unsigned long *out) {
    // The first character must be a digit because strtoul also takes blanks and signs, and turns
    // "-1" into a huge value. Nine digits at most, 999999999, fit even a 32-bit unsigned long, so
    // no overflow check is needed.
    if (text.empty() || text[0] < '0' || text[0] > '9' || text.size() > 9)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (*end != 0 || v < low || v > high)
        return false;
    *out = v;
    return true;
}

// Returns false so that a parser can set the reason and leave in one statement.
bool fail(std::string *error, const std::string &text) {
    *error = text;
    return false;
}

} // namespace

// Fills a local source and copies it out only at the end, so a refused text leaves *source as it
// was. For "tone:440:0.5" the rest is "440:0.5", the colon is at 3, and the two halves give
// frequency 440 and level 0.5.
bool parseCaptureSource(const std::string &text, wasapi_host::Source *source, std::string *error) {
    wasapi_host::Source s;
    if (text == "silence") {
        s.kind = wasapi_host::SourceKind::Silence;
    } else if (text.rfind("tone:", 0) == 0) {
        s.kind = wasapi_host::SourceKind::Tone;
        const std::string rest = text.substr(5);
        const size_t colon = rest.find(':');
        // Without a second colon the position is npos, so this takes the whole rest, and the level
        // keeps its default. With a colon the level must be there: "tone:440:" is refused for its
        // empty number.
        const std::string hz = rest.substr(0, colon);
        if (!parseDouble(hz, &s.frequency) || s.frequency < 1.0)
            return fail(error, "--capture tone needs a frequency of at least 1 Hz, such as tone:440");
        if (colon != std::string::npos) {
            if (!parseDouble(rest.substr(colon + 1), &s.level) || s.level < 0.0 || s.level > 1.0)
                return fail(error, "--capture tone's level is a number from 0 to 1, such as tone:440:0.5");
        }
    } else if (text.rfind("wav:", 0) == 0 && text.size() > 4) {
        s.kind = wasapi_host::SourceKind::WavFile;
        // The run moves into the package folder: a relative name means the folder it was given in.
        std::error_code ec;
        s.path = std::filesystem::absolute(text.substr(4), ec).string();
        // The error code form does not throw for a failed lookup, and the path is then kept as it
        // was given.
        if (ec)
            s.path = text.substr(4);
    } else {
        return fail(error, "--capture needs silence, tone:HZ[:LEVEL] or wav:FILE");
    }
    *source = s;
    return true;
}

bool parseCaptureFormat(const std::string &text, wasapi_host::MixFormat *mix, std::string *error) {
    const char *usage = "--capture-format needs RATE,CHANNELS,pcm16 or RATE,CHANNELS,float, such as 48000,2,float";
    const size_t first = text.find(',');
    // A missing first comma carries npos over, so the one test below catches both missing commas.
    // In "48000,2,float" the commas are at 5 and 7, which gives the rate from 0, the channels from
    // 6 and the type from 8.
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos)
        return fail(error, usage);
    unsigned long rate = 0, channels = 0;
    if (!parseUnsigned(text.substr(0, first), 8000, 192000, &rate) ||
        !parseUnsigned(text.substr(first + 1, second - first - 1), 1, 8, &channels))
        return fail(error, usage);
    // Takes everything after the second comma, so a fourth field becomes part of the type and
    // matches neither name. The comparison is case-sensitive.
    const std::string type = text.substr(second + 1);
    wasapi_host::MixFormat m;
    if (type == "pcm16")
        m.type = wasapi_host::SampleType::Pcm16;
    else if (type == "float")
        m.type = wasapi_host::SampleType::Float32;
    else
        return fail(error, usage);
    m.rate = static_cast<uint32_t>(rate);
    m.channels = static_cast<uint16_t>(channels);
    *mix = m;
    return true;
}

// Works on a copy of the configured source: the loaded bytes go into the device, and the
// configuration stays unchanged. *device is written only on success.
bool captureDevice(const CaptureConfig &config, wasapi_host::Device *device, std::string *error) {
    wasapi_host::Device d;
    d.source = config.source;
    d.pacing = wasapi_host::Pacing::RealTime;
    // A source that already carries its bytes is not read again.
    if (d.source.kind == wasapi_host::SourceKind::WavFile && !d.source.bytes) {
        // Read once, here, before the run: the capture then plays these bytes and opens no file of its own.
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (!readFrontEndFile(d.source.path, FileKind::Media, bytes.get(), error))
            return false;
        d.source.bytes = std::move(bytes);
    }
    // A mix given in the configuration wins even for a WAV file; wavFormat is asked only when
    // there is none. It comes after the read above because it works from the source that now holds
    // the bytes.
    if (config.mix) {
        d.mix = *config.mix;
    } else if (d.source.kind == wasapi_host::SourceKind::WavFile) {
        std::string why;
        if (!wasapi_host::wavFormat(d.source, &d.mix, &why))
            return fail(error, "cannot read the capture file " + config.source.path + ": " + why);
    }
    *device = d;
    return true;
}

// Mode "w" empties a log left by an earlier run. The constructor is private, so an object made
// here starts with an open file.
rt::ComPtr<CaptureStateLog> CaptureStateLog::open(const std::string &path, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        *error = "cannot write the capture log " + path;
        return nullptr;
    }
    return rt::ComPtr<CaptureStateLog>::attach(new CaptureStateLog(file));
}

CaptureStateLog::~CaptureStateLog() { close(); }

// Writes -1 when there is no sender or its state cannot be read, so each event still gets its line
// while the log is open. It answers S_OK in every case.
HRESULT CaptureStateLog::Invoke(__IDeviceStateChangedEventPublicNonVirtuals *sender,
                                __IDeviceStateChangedEventArgsPublicNonVirtuals *) {
    int32_t state = -1;
    // The state is set again here because a failing get_State may already have written to it. The
    // sender is asked before the lock is taken, so its code does not run under mutex_.
    if (sender == nullptr || FAILED(sender->get_State(&state)))
        state = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ != nullptr) {
        std::fprintf(file_, "%d\n", state);
        // Flushed line by line, so the states so far can be read during the run and do not depend
        // on close().
        std::fflush(file_);
    }
    return S_OK;
}

// The lock keeps the file from closing in the middle of a line. The null pointer afterwards makes
// later events skip the write, and makes a second close, such as the destructor's, do nothing.
void CaptureStateLog::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
}

} // namespace frontend

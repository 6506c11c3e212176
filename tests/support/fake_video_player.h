// A front-end video player for tests: it records every call with its arguments, answers with settable results and
// status, fails on demand, and reports the end of a playback when the test says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/runtime_class.h"
#include "platform/text/utf8.h"
#include "qor_native/front_end.h"

namespace testsupport {

// Keeps a small playback state in status: an accepted Play or Resume sets 1, Pause sets 2 and Stop
// sets 0. The call lists sit behind mutex_ and are handed out as copies, so a test can inspect
// them while the runtime keeps calling.
template <class Derived> class FakeVideoPlayerBase : public rt::RuntimeClass<Derived, IFrontEndVideoPlayer> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.FakeVideoPlayer"; }

    struct PlayCall {
        std::string path;
        int32_t repeat, x, y, width, height, volume;
    };

    // A test may store here directly, for instance 0 to make a playback end without a Stop call.
    std::atomic<int32_t> status{0};
    std::atomic<int32_t> position{0};
    // These steer the bool a call hands back while its HRESULT stays S_OK, so a refusal can be
    // tested apart from a failure.
    std::atomic<bool> acceptPlay{true}, answerStop{true}, answerPause{true}, answerResume{true};
    std::atomic<bool> failAll{false}; // every call returns E_FAIL
    // stops, pauses and resumes count the calls that get past failAll, whatever they answer;
    // statusQueries also counts the ones that fail.
    std::atomic<int> stops{0}, pauses{0}, resumes{0}, statusQueries{0};

    std::vector<PlayCall> plays() {
        std::lock_guard<std::mutex> lock(mutex_);
        return plays_;
    }
    std::vector<std::pair<int32_t, int32_t>> resizes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return resizes_;
    }
    std::vector<int32_t> volumes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return volumes_;
    }

    HRESULT Play(HSTRING path, int32_t repeat, int32_t x, int32_t y, int32_t w, int32_t h, int32_t volume,
                 bool *accepted) override {
        // Returns before anything is logged and leaves *accepted unwritten, so callers must look
        // at the HRESULT first.
        if (failAll)
            return E_FAIL;
        uint32_t length = 0;
        const char16_t *raw = WindowsGetStringRawBuffer(path, &length);
        std::string text;
        // Unpaired surrogates are replaced rather than rejected, so a malformed path still reaches
        // the log.
        qor::text::utf16ToUtf8(std::u16string_view(raw, length), qor::text::OnInvalid::Replace, text);
        {
            // Recorded before the answer is chosen, so plays() includes refused calls.
            std::lock_guard<std::mutex> lock(mutex_);
            plays_.push_back({text, repeat, x, y, w, h, volume});
        }
        *accepted = acceptPlay.load();
        // A refused Play leaves status as it was, so an earlier playback still counts as running.
        if (*accepted)
            status = 1;
        return S_OK;
    }
    // Images are refused with a successful result, and the call leaves no trace in plays() or
    // status.
    HRESULT PlayImage(HSTRING, int32_t, int32_t, int32_t, int32_t, bool *accepted) override {
        *accepted = false;
        return failAll ? E_FAIL : S_OK;
    }
    HRESULT Stop(bool *stopped) override {
        if (failAll)
            return E_FAIL;
        // Counted before the outcome is known. After an accepted Play, the first Stop sees 1,
        // answers true and sets 0; a second one sees 0 and answers false, yet stops is 2.
        ++stops;
        // As a player does: true only when something played or was paused.
        const int32_t was = status.load();
        *stopped = answerStop.load() && (was == 1 || was == 2);
        if (*stopped)
            status = 0;
        return S_OK;
    }
    HRESULT Pause(bool *paused) override {
        if (failAll)
            return E_FAIL;
        // Pause does not consult status: with answerPause set it moves even an idle player to 2,
        // after which Stop answers true.
        ++pauses;
        *paused = answerPause.load();
        if (*paused)
            status = 2;
        return S_OK;
    }
    HRESULT Resume(bool *resumed) override {
        if (failAll)
            return E_FAIL;
        ++resumes;
        *resumed = answerResume.load();
        if (*resumed)
            status = 1;
        return S_OK;
    }
    HRESULT GetStatus(int32_t *value) override {
        ++statusQueries;
        if (failAll)
            return E_FAIL;
        *value = status.load();
        return S_OK;
    }
    // Gives 0 whatever SetVolume was told; the volumes that were set are found in volumes().
    HRESULT GetVolume(int32_t *value) override {
        *value = 0;
        return failAll ? E_FAIL : S_OK;
    }
    HRESULT GetPosition(int32_t *value) override {
        if (failAll)
            return E_FAIL;
        *value = position.load();
        return S_OK;
    }
    HRESULT Resize(int32_t w, int32_t h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        resizes_.emplace_back(w, h);
        return S_OK;
    }
    HRESULT SetVolume(int32_t volume) override {
        if (failAll)
            return E_FAIL;
        // Reached only when the call succeeds, so volumes() holds the accepted values in call
        // order.
        std::lock_guard<std::mutex> lock(mutex_);
        volumes_.push_back(volume);
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::vector<PlayCall> plays_;
    std::vector<std::pair<int32_t, int32_t>> resizes_;
    std::vector<int32_t> volumes_;
};

class FakeVideoPlayer final : public FakeVideoPlayerBase<FakeVideoPlayer> {};

// Matches the declaration in the other fake headers; the full specialisation must be visible
// before FakeService<IFrontEndVideoPlayer> is first used, or the general template would be chosen.
template <class I> class FakeService;
template <>
class FakeService<IFrontEndVideoPlayer> final : public FakeVideoPlayerBase<FakeService<IFrontEndVideoPlayer>> {};

} // namespace testsupport

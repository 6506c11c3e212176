// The Media Engine stand-in on its own, on manual clocks: each cut or damaged media fixture either plays to its end,
// breaks part-way with the decode error event where its data stops (the sound heard up to there), or is refused at
// the load with "source not supported"; the error reads back through GetError. A track's sound runs on across a late
// write of its frames and breaks where it was paused.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_sink/audio_sink.h"
#include "platform/mf/com_object.h"
#include "platform/mf/host.h"
#include "platform/mf/mfapi.h"
#include "platform/mf/mfmediaengine.h"
#include "platform/rt/com_ptr.h"
#include "support/manual_media_host.h"
#include "support/tone_measure.h"

namespace {

class RecordingNotify final : public mf::ComObject<IMFMediaEngineNotify> {
public:
    HRESULT EventNotify(DWORD event, DWORD_PTR param1, DWORD param2) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (event == MF_MEDIA_ENGINE_EVENT_ERROR)
            errors_.push_back({static_cast<USHORT>(param1), static_cast<HRESULT>(param2)});
        events_.push_back(event);
        return S_OK;
    }
    struct Error {
        USHORT code;
        HRESULT extended;
    };
    std::vector<DWORD> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<Error> errors() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::vector<DWORD> events_;
    std::vector<Error> errors_;
};

enum class Outcome { Ends, Breaks, Refused };

struct EngineRow {
    const char *file;
    Outcome outcome;
    double heardFrom, heardTo; // seconds of sound the sink gets
};

// An engine on the host's manual clock, its sound captured by the sink on its own manual clock.
class ManualEngine : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::resetManualMediaHost();
        ASSERT_GE(MFStartup(MF_VERSION, MFSTARTUP_FULL), 0);
        notify_ = rt::ComPtr<RecordingNotify>::attach(new RecordingNotify());
        rt::ComPtr<IMFAttributes> attributes;
        ASSERT_GE(MFCreateAttributes(attributes.put(), 1), 0);
        ASSERT_GE(attributes->SetUnknown(MF_MEDIA_ENGINE_CALLBACK, notify_.get()), 0);
        MULTI_QI query{&IMFMediaEngineClassFactory::kIid, nullptr, S_OK};
        ASSERT_GE(
            CoCreateInstanceFromApp(CLSID_MFMediaEngineClassFactory, nullptr, CLSCTX_INPROC_SERVER, nullptr, 1, &query),
            0);
        auto factory =
            rt::ComPtr<IMFMediaEngineClassFactory>::attach(static_cast<IMFMediaEngineClassFactory *>(query.pItf));
        ASSERT_GE(factory->CreateInstance(MF_MEDIA_ENGINE_AUDIOONLY, attributes.get(), engine_.put()), 0);
    }
    void TearDown() override {
        if (engine_)
            engine_->Shutdown();
        engine_ = nullptr;
        MFShutdown();
        mf_host::reset();
        audio_sink::reset();
    }

    void load(const char *file) {
        const std::string path = std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + file;
        std::u16string url(path.begin(), path.end());
        ASSERT_EQ(engine_->SetSource(url.data()), S_OK);
        mf_host::waitIdle();
    }

    rt::ComPtr<RecordingNotify> notify_;
    rt::ComPtr<IMFMediaEngine> engine_;
};

class MediaEngineBadInput : public ManualEngine, public ::testing::WithParamInterface<EngineRow> {};

TEST_P(MediaEngineBadInput, EndsBreaksWhereItsDataStopsOrIsRefused) {
    const EngineRow &row = GetParam();
    load(row.file);
    ASSERT_EQ(engine_->Play(), S_OK);
    for (int ms = 0; ms < 3000; ms += 50)
        mf_host::advance(50);
    mf_host::waitIdle();
    const std::vector<DWORD> events = notify_->events();
    const auto errors = notify_->errors();
    const bool ended = std::count(events.begin(), events.end(), MF_MEDIA_ENGINE_EVENT_ENDED) == 1;
    rt::ComPtr<IMFMediaError> error;
    ASSERT_EQ(engine_->GetError(error.put()), S_OK);
    switch (row.outcome) {
    case Outcome::Ends:
        EXPECT_TRUE(ended);
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(error);
        break;
    case Outcome::Breaks:
    case Outcome::Refused: {
        EXPECT_FALSE(ended);
        ASSERT_EQ(errors.size(), 1u);
        const bool breaks = row.outcome == Outcome::Breaks;
        EXPECT_EQ(errors[0].code, breaks ? MF_MEDIA_ENGINE_ERR_DECODE : MF_MEDIA_ENGINE_ERR_SRC_NOT_SUPPORTED);
        EXPECT_EQ(errors[0].extended, breaks ? MF_E_INVALID_STREAM_DATA : MF_E_UNSUPPORTED_BYTESTREAM_TYPE);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->GetErrorCode(), errors[0].code);
        EXPECT_EQ(error->GetExtendedErrorCode(), errors[0].extended);
        // Refused at the load: the engine never says it can play.
        EXPECT_EQ(std::count(events.begin(), events.end(), MF_MEDIA_ENGINE_EVENT_CANPLAY), breaks ? 1 : 0);
        break;
    }
    }
    audio_sink::finish();
    const double heard = static_cast<double>(audio_sink::captured().size()) / 2 / audio_sink::kRate;
    EXPECT_GE(heard, row.heardFrom);
    EXPECT_LE(heard, row.heardTo);
}

// A cut movie's sound stops where its data does (about 52 % of the track for a cut at 60 % of the bytes, the
// movie box taking its share); cut ADTS frames are a shorter track; a damaged frame is concealed.
INSTANTIATE_TEST_SUITE_P(Fixtures, MediaEngineBadInput,
                         ::testing::Values(EngineRow{"tone1k_truncated.aac", Outcome::Ends, 1.1, 1.3},
                                           EngineRow{"tone1k_truncated.m4a", Outcome::Breaks, 1.0, 1.3},
                                           EngineRow{"clip_truncated.mp4", Outcome::Breaks, 0.9, 1.2},
                                           EngineRow{"clip_truncated.3gp", Outcome::Breaks, 0.9, 1.2},
                                           EngineRow{"tone1k_corrupt.aac", Outcome::Ends, 1.9, 2.1},
                                           EngineRow{"tone1k_corrupt.m4a", Outcome::Ends, 1.9, 2.1},
                                           EngineRow{"clip_corrupt.mp4", Outcome::Ends, 1.9, 2.1},
                                           EngineRow{"clip_late_moov_truncated.mp4", Outcome::Refused, 0, 0},
                                           EngineRow{"video_only_truncated.mp4", Outcome::Refused, 0, 0},
                                           EngineRow{"not_audio.bin", Outcome::Refused, 0, 0}),
                         [](const ::testing::TestParamInfo<EngineRow> &info) {
                             std::string name = info.param.file;
                             for (char &c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

} // namespace

namespace {

using MediaEngineSound = ManualEngine;

// The engine's thread may write its frames late (the system ran other threads meanwhile); what it plays still runs
// on in the sound without a break, and breaks only where the track was paused.
TEST_F(MediaEngineSound, ALateWriteRunsOnAndAPauseLeavesItsGap) {
    load("tone1k.m4a");
    ASSERT_EQ(engine_->Play(), S_OK);
    mf_host::advance(100);
    audio_sink::advance(100);
    audio_sink::advance(150); // the engine's next 150 ms are written 150 ms late
    mf_host::advance(150);
    ASSERT_EQ(engine_->Pause(), S_OK);
    audio_sink::advance(300);
    ASSERT_EQ(engine_->Play(), S_OK);
    mf_host::advance(200);
    audio_sink::advance(200);
    ASSERT_EQ(engine_->Pause(), S_OK);
    audio_sink::finish();
    const auto stretches =
        testsupport::toneStretches(testsupport::channelOf(audio_sink::captured(), 2, 0), audio_sink::kRate);
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_NEAR(stretches[0].start, 0.0, 0.025);
    EXPECT_NEAR(stretches[0].seconds, 0.25, 0.025);
    // Played again at the sink's 550 ms, after the 300 ms the engine was paused on top of the late 150 ms.
    EXPECT_NEAR(stretches[1].start, 0.55, 0.025);
    EXPECT_NEAR(stretches[1].seconds, 0.2, 0.025);
}

} // namespace

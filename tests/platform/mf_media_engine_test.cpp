// The Media Engine stand-in on its own, on manual clocks: each cut or damaged media fixture either plays to its end,
// breaks part-way with the decode error event where its data stops (the sound heard up to there), or is refused at
// the load with "source not supported"; the error reads back through GetError.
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

class MediaEngineBadInput : public ::testing::TestWithParam<EngineRow> {
protected:
    void SetUp() override {
        mf_host::reset();
        mf_host::configure({mf_host::Clock::Manual});
        audio_sink::reset();
        audio_sink::Config sink;
        sink.clock = audio_sink::Clock::Manual;
        sink.output = audio_sink::Output::Capture;
        audio_sink::configure(sink);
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

    rt::ComPtr<RecordingNotify> notify_;
    rt::ComPtr<IMFMediaEngine> engine_;
};

TEST_P(MediaEngineBadInput, EndsBreaksWhereItsDataStopsOrIsRefused) {
    const EngineRow &row = GetParam();
    const std::string path = std::string(QOR_MEDIA_FIXTURES_DIR) + "/" + row.file;
    std::u16string url(path.begin(), path.end());
    ASSERT_EQ(engine_->SetSource(url.data()), S_OK);
    mf_host::waitIdle();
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

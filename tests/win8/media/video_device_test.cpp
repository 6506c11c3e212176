// The video device through its entries: JPEG stills drawn by the runtime, video handed to the front end's player,
// the format checks, the temporary files of plays from memory, volumes, the player's stop, the front end's report
// of an ended playback, and the player across the application's pause.
#include "win8/media/video_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bridge/video_classes.h"
#include "core/device/device_pause.h"
#include "support/box_builder.h"
#include "support/media_fixture.h"
#include "win8/media/jpeg_image.h"

namespace {

using media_test::MediaFixture;
using media_test::StoppedCounter;

class VideoDeviceTest : public MediaFixture {};

class VideoWithDefaultFormat : public MediaFixture {
    Settings settings() const override { return {{"DefaultVideoFormat", "1"}, {"VideoVolScale", "50"}}; }
};

class VideoWithoutPlayer : public MediaFixture {
    bool registerPlayer() const override { return false; }
};

std::vector<uint8_t> mp4() { return testsupport::movie({"isom"}, {"avc1", "mp4a"}); }

bool surfaceHasPixels() {
    const auto *p = static_cast<const uint8_t *>(qorSurfacePtr());
    const int32_t bytes = qorSurfaceGetInt(QOR_SURFACE_INT_PITCH) * qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT);
    for (int32_t i = 0; i < bytes; ++i)
        if (p[i] != 0)
            return true;
    return false;
}

TEST_F(VideoDeviceTest, AJpegFileIsDrawnPresentedAndReportedOnce) {
    StoppedCounter stopped;
    stopped.listen();
    qor::surfaceClear(0);
    const std::string path = packageFixture("gradient.jpg");
    EXPECT_EQ(qorVideoPlay(path.c_str(), 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(qorVideoGetError(), 0);
    EXPECT_TRUE(surfaceHasPixels());
    EXPECT_EQ(surfaceFrontEnd.presents, 1);
    EXPECT_TRUE(player->plays().empty()); // stills never go to the front end
    // The play's own stop cleared the callback mark: the end of the still is queued for the yield.
    EXPECT_EQ(stopped.video, 0);
    pump();
    EXPECT_EQ(stopped.video, 1);
    EXPECT_EQ(mediaBusyFlag().load(), 0);
}

TEST_F(VideoDeviceTest, AJpegFromMemoryReportsBeforeTheEntryReturnsAndRedrawsAfterASizeChange) {
    StoppedCounter stopped;
    stopped.listen();
    const std::vector<uint8_t> jpeg = fixture("pattern320.jpg");
    // A size change waits: the first show applies it instead of presenting, the image is drawn again on the new
    // surface.
    surfaceFrontEnd.width = 200;
    qor::surfaceFrontEndChanged();
    EXPECT_EQ(qorVideoPlayFromBuffer(jpeg.data(), static_cast<int32_t>(jpeg.size()), 0, 0, 0, 320, 240), 0);
    EXPECT_EQ(qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), 200);
    EXPECT_EQ(surfaceFrontEnd.presents, 1);
    EXPECT_EQ(stopped.video, 1);
}

TEST_F(VideoDeviceTest, ABadJpegFailsWithoutAStoppedCallback) {
    StoppedCounter stopped;
    stopped.listen();
    for (const char *file : {"truncated.jpg", "corrupted.jpg"}) {
        std::vector<uint8_t> bad = fixture(file);
        // The JFIF header is intact, so the data is taken for a still and then fails to decode.
        EXPECT_EQ(qorVideoPlayFromBuffer(bad.data(), static_cast<int32_t>(bad.size()), 0, 0, 0, 10, 10), 1) << file;
    }
    pump();
    EXPECT_EQ(stopped.video, 0);
    EXPECT_EQ(mediaBusyFlag().load(), 0);
}

TEST_F(VideoWithDefaultFormat, SwfIsRefusedThoughADefaultFormatIsSet) {
    const std::vector<uint8_t> swf = {'F', 'W', 'S', 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    packageFile("movie.swf", swf);
    EXPECT_EQ(qorVideoPlay("rom://movie.swf", 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(qorVideoGetError(), kMediaErrorFormat);
    EXPECT_EQ(qorVideoPlayFromBuffer(swf.data(), static_cast<int32_t>(swf.size()), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(qorVideoGetError(), kMediaErrorFormat);
    EXPECT_TRUE(player->plays().empty());
}

TEST_F(VideoWithDefaultFormat, AnUnrecognisedFileTakesTheDefaultFormatOnlyFromAPath) {
    std::vector<uint8_t> junk(64, 0x11);
    packageFile("clip.bin", junk);
    EXPECT_EQ(qorVideoPlay("rom://clip.bin", 2, 5, 6, 70, 80), 0);
    ASSERT_EQ(player->plays().size(), 1u);
    const auto call = player->plays()[0];
    EXPECT_NE(call.path.find("clip.bin"), std::string::npos);
    EXPECT_EQ(call.repeat, 2);
    EXPECT_EQ(call.x, 5);
    EXPECT_EQ(call.width, 70);
    EXPECT_EQ(call.height, 80);
    // From memory there is no default: unrecognised data fails.
    EXPECT_EQ(qorVideoPlayFromBuffer(junk.data(), static_cast<int32_t>(junk.size()), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(player->plays().size(), 1u);
}

TEST_F(VideoWithDefaultFormat, VolumeIsClampedForThePlayerNowAndScaledAtTheNextPlay) {
    EXPECT_EQ(qorVideoSetInt(QOR_VIDEO_INT_VOLUME, 300), 0);
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_VOLUME), 256);
    EXPECT_EQ(player->volumes(), std::vector<int32_t>{256});
    const std::vector<uint8_t> data = mp4();
    EXPECT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0);
    ASSERT_EQ(player->plays().size(), 1u);
    EXPECT_EQ(player->plays()[0].volume, 128);
}

TEST_F(VideoDeviceTest, TenPlaysFromMemoryTurnThroughNineTemporaryFiles) {
    const std::vector<uint8_t> data = mp4();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0) << i;
        EXPECT_EQ(qorVideoIsPlaying(), 1);
    }
    const auto plays = player->plays();
    ASSERT_EQ(plays.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const std::string name = "qorvideo" + std::to_string(i % 9) + ".mp4";
        std::string path = plays[i].path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(path, localPath(name)) << i; // tmp:// is not mounted: the writable drive
    }
    std::ifstream written(localPath("qorvideo0.mp4"), std::ios::binary);
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
}

TEST_F(VideoDeviceTest, ARectangleOutsideTheSurfaceEndsAtOnceAndBadArgumentsAreRefused) {
    StoppedCounter stopped;
    stopped.listen();
    const std::vector<uint8_t> data = mp4();
    const int32_t size = static_cast<int32_t>(data.size());
    EXPECT_EQ(qorVideoPlayFromBuffer(data.data(), size, 1, 321, 0, 10, 10), 0);
    EXPECT_EQ(stopped.video, 1); // raised under the play's mark
    EXPECT_EQ(qorVideoPlayFromBuffer(data.data(), size, 1, 0, -20, 10, 10), 0);
    EXPECT_EQ(stopped.video, 2);
    EXPECT_TRUE(player->plays().empty());
    struct Bad {
        const void *data;
        int32_t size, w, h;
    };
    for (const Bad b : {Bad{nullptr, size, 0, 0}, Bad{data.data(), 0, 0, 0}, Bad{data.data(), -5, 0, 0},
                        Bad{data.data(), size, -1, 0}, Bad{data.data(), size, 0, -1}}) {
        EXPECT_EQ(qorVideoPlayFromBuffer(b.data, b.size, 1, 0, 0, b.w, b.h), 1);
        EXPECT_EQ(qorVideoGetError(), kErrorBadParameter);
    }
    EXPECT_EQ(qorVideoPlay(nullptr, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(qorVideoGetError(), kErrorBadParameter);
}

TEST_F(VideoDeviceTest, PauseResumeAndStopFollowThePlayersState) {
    StoppedCounter stopped;
    stopped.listen();
    EXPECT_EQ(qorVideoPause(), 1);
    EXPECT_EQ(qorVideoGetError(), kMediaErrorState);
    const std::vector<uint8_t> data = mp4();
    ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(qorVideoResume(), 1);
    EXPECT_EQ(qorVideoGetError(), kMediaErrorState);
    EXPECT_EQ(qorVideoPause(), 0);
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_STATUS), 2);
    EXPECT_EQ(qorVideoResume(), 0);
    EXPECT_EQ(qorVideoIsPlaying(), 1);
    stopped.video = 0;
    qorVideoStop();
    EXPECT_EQ(stopped.video, 1);
    // Nothing to stop: the player says so, and nothing is reported.
    qorVideoStop();
    EXPECT_EQ(stopped.video, 1);
}

TEST_F(VideoDeviceTest, AFailingPlayerGivesTheFailureValueAndError6) {
    player->failAll = true;
    EXPECT_EQ(qorVideoIsPlaying(), 0);
    EXPECT_EQ(qorVideoGetError(), kErrorFailed);
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_STATUS), -1);
    EXPECT_EQ(qorVideoGetError(), kErrorFailed);
    const std::vector<uint8_t> data = mp4();
    EXPECT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(qorVideoGetError(), kErrorFailed);
    EXPECT_EQ(qorVideoSetInt(QOR_VIDEO_INT_VOLUME, 100), 1);
    EXPECT_EQ(qorVideoGetError(), kErrorFailed);
}

TEST_F(VideoDeviceTest, AFullScreenPlayFollowsTheSurfaceAndAPartialOneDoesNot) {
    const std::vector<uint8_t> data = mp4();
    ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 100), 0);
    EXPECT_EQ(player->plays().back().width, 320); // width 0 takes the surface's
    surfaceFrontEnd.width = 400;
    qor::surfaceFrontEndChanged();
    EXPECT_EQ(qorSurfaceShow(), 1);
    pump();
    EXPECT_TRUE(player->resizes().empty());
    ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0);
    surfaceFrontEnd.width = 360;
    qor::surfaceFrontEndChanged();
    EXPECT_EQ(qorSurfaceShow(), 1);
    pump();
    ASSERT_EQ(player->resizes().size(), 1u);
    EXPECT_EQ(player->resizes()[0], std::make_pair(360, 240));
}

TEST_F(VideoDeviceTest, ThePlayersEndReportedFromItsOwnThreadRunsInTheApplicationsYield) {
    StoppedCounter stopped;
    stopped.listen();
    auto native = rt::ComPtr<qor_native::qorVideoNativeInterface>::attach(new qor_native::qorVideoNativeInterface());
    std::thread playerThread([&] { EXPECT_EQ(native->VideoStopped(), S_OK); });
    playerThread.join();
    EXPECT_EQ(stopped.video, 0);
    pump();
    EXPECT_EQ(stopped.video, 1);
}

TEST_F(VideoDeviceTest, SupportFollowsTheFormatTable) {
    EXPECT_EQ(qorVideoIsCodecSupported(3), 1);
    for (int32_t code : {1, 2, 4, 5, 7, 8, 9, 10})
        EXPECT_EQ(qorVideoIsCodecSupported(code), 1) << code; // not an emulator
    for (int32_t code : {0, 6, 11, 12, -1})
        EXPECT_EQ(qorVideoIsCodecSupported(code), 0) << code;
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_AVAILABLE), 1);
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_DEFAULT_VOLUME), 256);
    EXPECT_EQ(qorVideoGetInt(9), -1);
    EXPECT_EQ(qorVideoGetError(), kErrorBadParameter);
}

TEST_F(VideoWithoutPlayer, WithoutAPlayerTheDeviceIsUnavailable) {
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_AVAILABLE), 0);
    EXPECT_EQ(qorVideoPause(), 1);
    EXPECT_EQ(qorVideoGetError(), kErrorUnavailable);
    EXPECT_EQ(qorVideoIsCodecSupported(3), 0);
    EXPECT_EQ(qorVideoGetError(), kErrorUnavailable);
}

// Across the application's pause (the modules told of it as the last pausing thread parks and once it is released)
// the device only asks the player how it stands, unless video may play in the background: the front end's playback
// is neither paused, resumed nor stopped.
struct PlayerAtThePause {
    const char *name;
    int32_t status; // 0 nothing played, 1 playing, 2 paused
    bool failing;   // every call of the player fails while the pause is handled
    const char *allowBackground;
    int statusQueries; // made by the suspension
};

class VideoAcrossAPause : public MediaFixture, public ::testing::WithParamInterface<PlayerAtThePause> {
    Settings settings() const override { return {{"VideoAllowBackground", GetParam().allowBackground}}; }
};

TEST_P(VideoAcrossAPause, ThePlayerIsLeftAsItStood) {
    const PlayerAtThePause row = GetParam();
    StoppedCounter stopped;
    stopped.listen();
    const std::vector<uint8_t> data = mp4();
    if (row.status != 0) {
        ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0);
    }
    if (row.status == 2) {
        ASSERT_EQ(qorVideoPause(), 0);
    }
    qorVideoGetError(); // the play's tmp:// attempt leaves a file-system error
    const int stops = player->stops, pauses = player->pauses, resumes = player->resumes;
    player->failAll = row.failing;
    const int queries = player->statusQueries;
    deviceEnterPause();
    EXPECT_EQ(player->statusQueries - queries, row.statusQueries);
    EXPECT_EQ(player->status.load(), row.status);
    deviceLeavePause();
    EXPECT_EQ(player->statusQueries - queries, row.statusQueries);
    player->failAll = false;
    EXPECT_EQ(player->stops.load(), stops);
    EXPECT_EQ(player->pauses.load(), pauses);
    EXPECT_EQ(player->resumes.load(), resumes);
    EXPECT_EQ(qorVideoGetError(), 0); // a failing player is not the application's error
    EXPECT_EQ(qorVideoGetInt(QOR_VIDEO_INT_STATUS), row.status);
    EXPECT_EQ(qorVideoIsPlaying(), row.status == 1 ? 1 : 0);
    pump();
    EXPECT_EQ(stopped.video, 0);
}

INSTANTIATE_TEST_SUITE_P(States, VideoAcrossAPause,
                         ::testing::Values(PlayerAtThePause{"Playing", 1, false, "0", 1},
                                           PlayerAtThePause{"Paused", 2, false, "0", 1},
                                           PlayerAtThePause{"NothingPlayed", 0, false, "0", 1},
                                           PlayerAtThePause{"PlayingWithAFailingPlayer", 1, true, "0", 1},
                                           PlayerAtThePause{"PlayingAllowedInTheBackground", 1, false, "1", 0}),
                         [](const ::testing::TestParamInfo<PlayerAtThePause> &info) { return info.param.name; });

TEST_F(VideoDeviceTest, AVideoThatEndsDuringThePauseIsReportedOnceAfterIt) {
    StoppedCounter stopped;
    stopped.listen();
    const std::vector<uint8_t> data = mp4();
    ASSERT_EQ(qorVideoPlayFromBuffer(data.data(), static_cast<int32_t>(data.size()), 1, 0, 0, 0, 0), 0);
    deviceEnterPause();
    // The player plays on while the application is parked, and its end comes from its own thread.
    auto native = rt::ComPtr<qor_native::qorVideoNativeInterface>::attach(new qor_native::qorVideoNativeInterface());
    std::thread playerThread([&] {
        player->status = 0;
        EXPECT_EQ(native->VideoStopped(), S_OK);
    });
    playerThread.join();
    deviceLeavePause();
    EXPECT_EQ(stopped.video, 0);
    pump();
    EXPECT_EQ(stopped.video, 1);
    EXPECT_EQ(qorVideoIsPlaying(), 0);
}

} // namespace

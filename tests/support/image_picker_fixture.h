// The image picker extension over the service fixture with files: the front end's scripted picker registered and
// attached to a qorImagePickerNativeInterface of the runtime, the extension started by its lookup on the calling
// thread (the application's main thread), and what the application's pick and save callbacks saw.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "bridge/image_picker_classes.h"
#include "core/device/device_yield.h"
#include "core/ext/ext_entries.h"
#include "ext/image_picker/image_picker_extension.h"
#include "frontend/image_picker.h"
#include "support/service_fixture.h"

namespace picker_test {

class PickerFixture : public service_test::ServiceFixture {
protected:
    void SetUp() override {
        startRuntime(true);
        picker_ = rt::ComPtr<frontend::ImagePicker>::attach(new frontend::ImagePicker(&log_));
        native_ = rt::ComPtr<qor_native::qorImagePickerNativeInterface>::attach(
            new qor_native::qorImagePickerNativeInterface());
        picker_->attach(native_);
        ASSERT_TRUE(frontEndSlot<IFrontEndImagePicker>().registerObject(picker_.get()));
        void *members[QOR_IMAGE_PICKER_MEMBER_COUNT] = {};
        ASSERT_TRUE(lookUp("qorImagePicker", members));
        {
            std::lock_guard lock(seenMutex());
            picks().clear();
            saves().clear();
        }
    }
    void TearDown() override {
        picker_->shutdown();
        ServiceFixture::TearDown(); // the extension's stop runs with the picker still registered
        frontEndSlot<IFrontEndImagePicker>().unregister();
        picker_->attach(nullptr);
    }

    static ImagePickerResults &results() {
        return *static_cast<ImagePickerResults *>(qorExtGetGlobals(image_picker::kImagePickerHash));
    }
    // Runs this thread's queued events.
    static void dispatch() { qorDeviceYield(0); }

public:
    // What the application's callbacks saw, kept across the fixture's threads.
    struct SeenSave {
        void *item;
        int32_t result;
    };
    static std::mutex &seenMutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<int32_t> &picks() {
        static std::vector<int32_t> v;
        return v;
    }
    static std::vector<SeenSave> &saves() {
        static std::vector<SeenSave> v;
        return v;
    }
    static int32_t onPick(void *payload, void *) {
        std::lock_guard lock(seenMutex());
        picks().push_back(*static_cast<int32_t *>(payload));
        return 0;
    }
    static int32_t onSave(void *item, void *payload, void *) {
        std::lock_guard lock(seenMutex());
        saves().push_back({item, *static_cast<int32_t *>(payload)});
        return 0;
    }
    static std::vector<int32_t> seenPicks() {
        std::lock_guard lock(seenMutex());
        return picks();
    }
    static std::vector<SeenSave> seenSaves() {
        std::lock_guard lock(seenMutex());
        return saves();
    }

protected:
    frontend::ServiceLog log_;
    rt::ComPtr<frontend::ImagePicker> picker_;
    rt::ComPtr<qor_native::qorImagePickerNativeInterface> native_;
};

} // namespace picker_test

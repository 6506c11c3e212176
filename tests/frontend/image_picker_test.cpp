// The front end's scripted picker: what a pick delivers into the native interface and from which thread, what a
// save records, and the log.
#include "frontend/image_picker.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/text.h"

namespace {

using Result = frontend::ImagePicker::Result;

// Records what reaches it, and on which thread.
class RecordingNative final
    : public rt::RuntimeClass<RecordingNative, __IqorImagePickerNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.RecordingNative"; }
    HRESULT AddResultPath(std::int32_t type, HSTRING path) override {
        return note("path " + std::to_string(type) + " " + frontend::toUtf8(rt::HString::copyOf(path).view()));
    }
    // Turns the bytes into text during the call, so the record does not depend on the picker's
    // buffer afterwards.
    HRESULT AddResultBytes(std::int32_t type, std::int32_t, std::uint32_t length, const std::uint8_t *bytes) override {
        return note("bytes " + std::to_string(type) + " " + std::string(bytes, bytes + length));
    }
    HRESULT SetError(std::int32_t code) override { return note("error " + std::to_string(code)); }
    HRESULT Finished(std::int32_t status) override { return note("finished " + std::to_string(status)); }

    // Returns a copy taken under the lock, since a pick may be delivering from another thread.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // The text and the thread id are added under one lock, so entry i of both lists belongs to the
    // same call even when calls come from different threads.
    HRESULT note(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        threads_.push_back(std::this_thread::get_id());
        return S_OK;
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::thread::id> threads_;
};

class FrontEndPicker : public ::testing::Test {
protected:
    void SetUp() override {
        picker_ = rt::ComPtr<frontend::ImagePicker>::attach(new frontend::ImagePicker(&log_));
        native_ = rt::ComPtr<RecordingNative>::attach(new RecordingNative());
        picker_->attach(native_);
    }
    // Shuts the picker down before the members it uses are destroyed, as a delivery may be running
    // on its own thread.
    void TearDown() override { picker_->shutdown(); }
    // Plans a path, then bytes, then an error, then the finish. The flag in each Result chooses
    // between the two forms: true delivers the path and false the bytes.
    void planDelivery() {
        picker_->addResult(Result{7, true, u"x.jpg", {}});
        picker_->addResult(Result{2, false, {}, {'a', 'b'}});
        picker_->setError(4);
        picker_->setFinished(9);
    }
    frontend::ServiceLog log_;
    rt::ComPtr<frontend::ImagePicker> picker_;
    rt::ComPtr<RecordingNative> native_;
};

// What planDelivery() must produce, in order; a change to one needs the same change to the other.
const std::vector<std::string> kDelivered{"path 7 x.jpg", "bytes 2 ab", "error 4", "finished 9"};

TEST_F(FrontEndPicker, ASynchronousPickDeliversInsideThePickOnTheCallingThread) {
    picker_->setPick(5, false);
    planDelivery();
    int32_t answer = 0;
    ASSERT_EQ(picker_->Pick(1, 3, &answer), S_OK);
    EXPECT_EQ(answer, 5);
    // Read straight after Pick with no waiting, which only works because everything was delivered
    // before it returned.
    EXPECT_EQ(native_->calls(), kDelivered);
    for (const auto &id : native_->threads())
        EXPECT_EQ(id, std::this_thread::get_id());
    // The delivery was the next pick's: a second pick delivers nothing.
    ASSERT_EQ(picker_->PickAlternate(1, 3, &answer), S_OK);
    EXPECT_EQ(native_->calls().size(), kDelivered.size());
    // The pick's own line comes before its deliveries although they happen inside it. For bytes
    // only the type and the count are logged, not the content.
    EXPECT_EQ(log_.lines()[0], "picker Pick 1 3 -> 5 sync");
    EXPECT_EQ(log_.lines()[1], "picker AddResultPath 7 \"x.jpg\" -> ok");
    EXPECT_EQ(log_.lines()[2], "picker AddResultBytes 2 2 bytes -> ok");
    EXPECT_EQ(log_.lines().back(), "picker PickAlternate 1 3 -> 5 sync");
}

TEST_F(FrontEndPicker, AnAsynchronousPickDeliversFromItsOwnThreadAfterItReturned) {
    // The delay gives Pick time to return before the delivery begins.
    picker_->setPick(6, true, std::chrono::milliseconds(10));
    planDelivery();
    int32_t answer = 0;
    ASSERT_EQ(picker_->Pick(1, 3, &answer), S_OK);
    EXPECT_EQ(answer, 6);
    // The shutdown waits for the pending delivery instead of dropping it, so the complete list can
    // be checked right after it without polling.
    picker_->shutdown();
    EXPECT_EQ(native_->calls(), kDelivered);
    // No call may have come in on the test's own thread, the reverse of the synchronous case.
    for (const auto &id : native_->threads())
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(FrontEndPicker, SaveItemRecordsTheItemAndTheResetsAreCounted) {
    // Only one answer is queued for two saves; the second gets the same 3 again.
    picker_->queueSaveResult(3);
    const uint8_t bytes[] = {1, 2, 3};
    int32_t result = 0;
    ASSERT_EQ(picker_->SaveItem(2, 3, bytes, rt::HString(u"x.png").get(), &result), S_OK);
    EXPECT_EQ(result, 3);
    // No bytes and no name are allowed. The missing name is kept as no value, not as an empty
    // string, and is logged as null.
    ASSERT_EQ(picker_->SaveItem(4, 0, nullptr, nullptr, &result), S_OK);
    ASSERT_EQ(picker_->saved().size(), 2u);
    EXPECT_EQ(picker_->saved()[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(picker_->saved()[0].fileName, std::optional<std::string>("x.png"));
    EXPECT_FALSE(picker_->saved()[1].fileName.has_value());
    picker_->Reset();
    picker_->Reset();
    EXPECT_EQ(picker_->resetCount(), 2);
    const auto lines = log_.lines();
    EXPECT_EQ(lines[0], "picker SaveItem 2 3 bytes \"x.png\" -> 3");
    EXPECT_EQ(lines[1], "picker SaveItem 4 0 bytes null -> 3");
    EXPECT_EQ(lines.back(), "picker Reset -> 2");
}

TEST_F(FrontEndPicker, WithoutANativeInterfaceThePushesFail) {
    picker_->attach(nullptr);
    picker_->setPick(0, false);
    picker_->setFinished(1);
    int32_t answer = 0;
    // The pick still answers S_OK, since a push that cannot be made is not the pick's failure. It
    // shows only in the log, as E_FAIL in hex.
    ASSERT_EQ(picker_->Pick(1, 1, &answer), S_OK);
    EXPECT_EQ(log_.lines().back(), "picker Finished 1 -> 0x80004005");
}

} // namespace

// The image picker's members against the front end's scripted picker: classification of picked paths, the
// result list's bounds, one callback per pick in both delivery modes, saves of bytes and of files, and the pick
// function that a new pick drops.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ext/image_picker/image_picker_results.h"
#include "support/image_picker_fixture.h"

namespace {

using picker_test::PickerFixture;
using Result = frontend::ImagePicker::Result;

struct ClassifyCase {
    const char *name;
    int32_t type;
};

// The suffix must stand at the very end with its dot, in upper or lower case. "x.jpgx" and
// "dir.jpg/file" fall back to the 7 passed in, and so does "jpg", which has no dot. Nothing is
// needed before the dot, so ".jpeg" gives 1, and only the last suffix counts, so "x.tar.gz" gives
// 7.
const ClassifyCase kClassify[] = {
    {"photo.jpg", 1}, {"photo.JPEG", 1}, {".jpeg", 1},    {"image.Png", 2},    {"x.bmp", 3},
    {"x.gif", 4},     {"x.3gp", 5},      {"clip.mp4", 5}, {"x.AVI", 5},        {"x.m4v", 5},
    {"a.Divx", 5},    {"notes.txt", 7},  {"jpg", 7},      {"dir.jpg/file", 7}, {"", 7},
    {".", 7},         {"x.jpgx", 7},     {"pg", 7},       {"a/b/c.gif", 4},    {"x.tar.gz", 7},
};

TEST(ImagePickerClassify, SuffixTable) {
    for (const ClassifyCase &c : kClassify) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(image_picker::imagePickerClassify(c.name, 7), c.type);
    }
    // A function that always fell back to a fixed 7 would pass the table above; 42 shows that the
    // fallback is the caller's argument.
    EXPECT_EQ(image_picker::imagePickerClassify("notes.txt", 42), 42) << "the default when nothing matches";
}

using ImagePickerTest = PickerFixture;

TEST_F(ImagePickerTest, TheStartClearsAndResetsTheFrontEnd) {
    EXPECT_EQ(picker_->resetCount(), 1);
    EXPECT_EQ(qorImagePickerGetResultCount(), 0);
}

TEST_F(ImagePickerTest, PathResultsAreClassifiedAndCountTheirUtf8BytesAndZero) {
    const struct {
        int32_t type;
        const char16_t *path;
        int32_t typeAfter;
        const char *utf8;
    } cases[] = {
        {7, u"C:/Pictures/photo.JPEG", 1, "C:/Pictures/photo.JPEG"},
        {7, u"clip.mp4", 5, "clip.mp4"},
        {7, u"notes.txt", 7, "notes.txt"},
        {7, u"jpg", 7, "jpg"},
        {2, u"really.gif", 2, "really.gif"}, // a type given is kept
        {7, u"caf\u00E9.png", 2, "caf\xC3\xA9.png"},
    };
    for (const auto &c : cases)
        ASSERT_EQ(native_->AddResultPath(c.type, rt::HString(c.path).get()), S_OK);
    // Must hold before the loop, which indexes cases by the number of results.
    ASSERT_EQ(qorImagePickerGetResultCount(), static_cast<int32_t>(std::size(cases)));
    for (int32_t i = 0; i < qorImagePickerGetResultCount(); ++i) {
        SCOPED_TRACE(cases[i].utf8);
        const qorImagePickerItem *item = qorImagePickerGetResult(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->type, cases[i].typeAfter);
        EXPECT_EQ(item->isPath, 1);
        EXPECT_EQ(item->length, static_cast<int32_t>(std::strlen(cases[i].utf8) + 1));
        EXPECT_STREQ(static_cast<const char *>(item->data), cases[i].utf8);
    }
}

TEST_F(ImagePickerTest, ByteResultsAreCopiesAndKeepTheirType) {
    // The zero in the middle shows that the given length decides how much is copied, not the first
    // zero. Type 7 stays 7 here, as only paths are classified.
    std::vector<uint8_t> bytes{1, 2, 3, 0, 5};
    ASSERT_EQ(native_->AddResultBytes(7, 99, static_cast<uint32_t>(bytes.size()), bytes.data()), S_OK);
    ASSERT_EQ(native_->AddResultBytes(4, 0, 0, nullptr), S_OK);
    // Changes the caller's buffer after the add; the record must still begin with 1.
    bytes[0] = 42;
    ASSERT_EQ(qorImagePickerGetResultCount(), 2);
    const qorImagePickerItem *item = qorImagePickerGetResult(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, 7);
    EXPECT_EQ(item->isPath, 0);
    ASSERT_EQ(item->length, 5);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(item->data), static_cast<uint8_t *>(item->data) + 5),
              (std::vector<uint8_t>{1, 2, 3, 0, 5}));
    const qorImagePickerItem *empty = qorImagePickerGetResult(1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    EXPECT_NE(empty->data, nullptr) << "an item of no bytes still has data";
}

TEST_F(ImagePickerTest, GetResultOutsideTheListIsNullWithError1) {
    // The list is empty here, so even index 0 lies outside it.
    for (int32_t index : {0, -1, 1}) {
        EXPECT_EQ(qorImagePickerGetResult(index), nullptr);
        EXPECT_EQ(qorImagePickerGetError(), kErrorBadParameter);
    }
    native_->AddResultPath(7, rt::HString(u"a.png").get());
    EXPECT_NE(qorImagePickerGetResult(0), nullptr);
    // A successful read also sets the error back to 0, so the failure from the loop above does not
    // linger.
    EXPECT_EQ(qorImagePickerGetError(), 0);
    for (int32_t index : {-1, 1, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(qorImagePickerGetResult(index), nullptr);
        EXPECT_EQ(qorImagePickerGetError(), kErrorBadParameter);
    }
}

TEST_F(ImagePickerTest, ARecordHandedOutStaysReadableWhileTheListGrows) {
    native_->AddResultPath(7, rt::HString(u"first.jpg").get());
    const qorImagePickerItem *first = qorImagePickerGetResult(0);
    ASSERT_NE(first, nullptr);
    // The list must end up holding 41 entries, so a table that began smaller has had to grow. The
    // pointer taken before that must still lead to the same record and the same text.
    for (int i = 0; i < 40; ++i)
        native_->AddResultPath(7, rt::HString(u"more.png").get());
    EXPECT_EQ(qorImagePickerGetResultCount(), 41);
    EXPECT_EQ(first->type, 1);
    EXPECT_STREQ(static_cast<const char *>(first->data), "first.jpg");
    EXPECT_GE(results().capacity, 41);
}

TEST_F(ImagePickerTest, ClearingEmptiesTheListAndResetsTheFrontEndOnce) {
    native_->AddResultPath(7, rt::HString(u"a.png").get());
    native_->AddResultPath(7, rt::HString(u"b.png").get());
    // Read before clearing because the extension's start has already caused one reset.
    const int resets = picker_->resetCount();
    EXPECT_EQ(qorImagePickerClearResults(), 0);
    EXPECT_EQ(qorImagePickerGetResultCount(), 0);
    EXPECT_EQ(picker_->resetCount(), resets + 1);
    // Clearing gives the table up altogether and does not just set the count to 0 for reuse.
    EXPECT_EQ(results().table, nullptr);
    EXPECT_EQ(results().count, 0);
    EXPECT_EQ(results().capacity, 0);
    EXPECT_EQ(qorImagePickerReserved(), 0);
}

// Finished(11) is sent while the pick is still running, so its event comes ahead of the one for
// the answer 3. The first event dispatched uses up the function, so 11 is seen and the second
// dispatch brings nothing more.
TEST_F(ImagePickerTest, ASynchronousPickCallsBackOnceWithTheFinishedStatus) {
    picker_->setPick(3, false);
    picker_->addResult(Result{7, true, u"one.jpg", {}});
    picker_->addResult(Result{7, false, {}, {9, 9}});
    picker_->setFinished(11);
    EXPECT_EQ(qorImagePickerPick(1, 2, 0, 0, 0, 0, onPick), 3);
    EXPECT_EQ(qorImagePickerGetResultCount(), 2) << "the results came inside the pick";
    EXPECT_TRUE(seenPicks().empty()) << "callbacks run in the thread's yields";
    dispatch();
    dispatch();
    EXPECT_EQ(seenPicks(), (std::vector<int32_t>{11}));
    // The registration is gone after its one call, so a later pick event finds no function to run.
    EXPECT_EQ(qorExtIsCallbackRegistered(static_cast<int32_t>(image_picker::kImagePickerHash),
                                         QOR_IMAGE_PICKER_CALLBACK_PICK, nullptr),
              0);
}

TEST_F(ImagePickerTest, AnAsynchronousPickCallsBackOnceWithTheAnswer) {
    // The delay holds the delivery back so that the answer 4 can be dispatched first and use up
    // the function. The later Finished(12) then finds none.
    picker_->setPick(4, true, std::chrono::milliseconds(20));
    picker_->addResult(Result{7, true, u"late.gif", {}});
    picker_->setFinished(12);
    EXPECT_EQ(qorImagePickerPickAlternate(1, 1, 0, 0, 0, 0, onPick), 4);
    EXPECT_EQ(picker_->calls().callCount("PickAlternate"), 1);
    dispatch();
    picker_->shutdown(); // the delivery has been made
    EXPECT_EQ(qorImagePickerGetResultCount(), 1);
    dispatch();
    qorDeviceYield(20);
    EXPECT_EQ(seenPicks(), (std::vector<int32_t>{4}));
}

// Both bad arguments are caught before anything happens: the front end is not called, and no
// function stays behind that a later pick event could run.
TEST_F(ImagePickerTest, APickOfType7OrANegativeCountRegistersNothing) {
    EXPECT_EQ(qorImagePickerPick(7, 1, 0, 0, 0, 0, onPick), -1);
    EXPECT_EQ(qorImagePickerGetError(), kErrorBadParameter);
    EXPECT_EQ(qorImagePickerPickAlternate(1, -1, 0, 0, 0, 0, onPick), -1);
    EXPECT_EQ(qorImagePickerGetError(), kErrorBadParameter);
    EXPECT_EQ(picker_->calls().callCount("Pick") + picker_->calls().callCount("PickAlternate"), 0);
    EXPECT_EQ(qorExtIsCallbackRegistered(static_cast<int32_t>(image_picker::kImagePickerHash),
                                         QOR_IMAGE_PICKER_CALLBACK_PICK, nullptr),
              0);
}

// Sees what onPick sees, marked by 100.
int32_t otherPick(void *payload, void *userData) {
    // The mark is added to a local copy, so the payload stays as it was. The copy lives only for
    // the call, so onPick must have read it by the time it returns.
    int32_t marked = *static_cast<int32_t *>(payload) + 100;
    return PickerFixture::onPick(&marked, userData);
}

// Both picks queue their answers before the first dispatch. By then only otherPick is registered,
// so the answer 1 reaches it and is recorded as 1 + 100 = 101. The answer 2 comes next and finds
// no function left.
TEST_F(ImagePickerTest, ANewPickDropsTheFunctionOfAnEarlierOneThatHasNotRun) {
    picker_->setPick(1, false);
    EXPECT_EQ(qorImagePickerPick(1, 1, 0, 0, 0, 0, onPick), 1);
    picker_->setPick(2, false);
    EXPECT_EQ(qorImagePickerPick(1, 1, 0, 0, 0, 0, otherPick), 2);
    dispatch();
    dispatch();
    // The first function never runs. The second runs once, for the first pick event dispatched after its pick
    // started: here the first pick's answer, already queued.
    EXPECT_EQ(seenPicks(), (std::vector<int32_t>{101}));
    dispatch();
    EXPECT_EQ(seenPicks().size(), 1u);
}

// Passing no function still counts as a new pick: it removes onPick, so neither of the two queued
// answers is reported.
TEST_F(ImagePickerTest, APickWithoutAFunctionDropsTheEarlierOne) {
    picker_->setPick(1, false);
    qorImagePickerPick(1, 1, 0, 0, 0, 0, onPick);
    qorImagePickerPick(1, 1, 0, 0, 0, 0, nullptr);
    dispatch();
    EXPECT_TRUE(seenPicks().empty());
}

TEST_F(ImagePickerTest, AFailedOrThrowingPickLeavesNoFunctionRegistered) {
    // A returned failure and a thrown exception must look the same to the application: -1 with
    // kErrorFailed. The exception must not leave the extension's call. In both cases the function
    // registered for the pick has to be taken back.
    picker_->calls().failNext("Pick", E_FAIL);
    picker_->calls().throwNext("PickAlternate");
    EXPECT_EQ(qorImagePickerPick(1, 1, 0, 0, 0, 0, onPick), -1);
    EXPECT_EQ(qorImagePickerGetError(), kErrorFailed);
    EXPECT_EQ(qorImagePickerPickAlternate(1, 1, 0, 0, 0, 0, onPick), -1);
    EXPECT_EQ(qorImagePickerGetError(), kErrorFailed);
    EXPECT_EQ(qorExtIsCallbackRegistered(static_cast<int32_t>(image_picker::kImagePickerHash),
                                         QOR_IMAGE_PICKER_CALLBACK_PICK, nullptr),
              0);
    // A Finished the front end sends anyway reaches no one.
    native_->Finished(3);
    dispatch();
    EXPECT_TRUE(seenPicks().empty());
}

// In the first pick the front end sets the error on the application's own thread, inside the call,
// so the application can read 1234. In the second the picker's thread sets it, and the
// application's error stays 0.
TEST_F(ImagePickerTest, SetErrorCountsOnlyInsideThePick) {
    picker_->setPick(0, false);
    picker_->setError(1234);
    qorImagePickerPick(1, 1, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(qorImagePickerGetError(), 1234);
    picker_->setPick(0, true);
    picker_->setError(4321);
    qorImagePickerPick(1, 1, 0, 0, 0, 0, nullptr);
    // Waits for the picker's thread to finish its delivery; without this, an error of 0 could
    // simply mean that SetError had not been called yet.
    picker_->shutdown();
    EXPECT_EQ(qorImagePickerGetError(), 0) << "a front-end thread has no error slot of its own";
}

class ImagePickerSave : public PickerFixture {
protected:
    void SetUp() override {
        PickerFixture::SetUp();
        std::filesystem::create_directories(localDir() / "dir");
        std::ofstream(localDir() / "dir" / "x.png", std::ios::binary) << kFile;
        std::ofstream(packageDir() / "bare.png", std::ios::binary) << kFile;
    }
    // Contains no zero byte, so streaming it as a C string writes the whole text to the file.
    static constexpr const char *kFile = "\x89PNG file bytes";
};

struct SaveCase {
    const char *label;
    int32_t type;
    const char *data; // null: no data
    int32_t length;   // -1: the text's length and its zero
    bool isPath;
    int32_t frontEndSays; // SaveItem's result
    // Expected:
    int32_t result;
    int32_t error;
    bool frontEndCalled;
    const char *bytesSaved; // null: the item's own bytes
    const char *nameSaved;  // null: no name
    bool callback;
};

const SaveCase kSaves[] = {
    {"bytes", 2, "raw image", 9, false, 0, 0, 0, true, "raw image", nullptr, true},
    {"a file with a drive and folders", 2, "ram://dir/x.png", -1, true, 0, 0, 0, true, "\x89PNG file bytes", "x.png",
     true},
    {"a bare file name", 2, "bare.png", -1, true, 0, 0, 0, true, "\x89PNG file bytes", "bare.png", true},
    {"a path read only within its length", 2, "ram://dir/x.pngGARBAGE", 15, true, 0, 0, 0, true, "\x89PNG file bytes",
     "x.png", true},
    {"a missing file", 2, "ram://dir/none.png", -1, true, 0, 1, 1, false, nullptr, nullptr, false},
    {"the front end fails the save", 3, "raw", 3, false, 17, 1, 1, true, "raw", nullptr, false},
    {"null data", 2, nullptr, 4, false, 0, 1, 1, false, nullptr, nullptr, false},
    {"length 0", 2, "raw", 0, false, 0, 1, 1, false, nullptr, nullptr, false},
    {"a negative length", 2, "raw", -5, false, 0, 1, 1, false, nullptr, nullptr, false},
    {"an empty path", 2, "", 1, true, 0, 1, 1, false, nullptr, nullptr, false},
};

TEST_F(ImagePickerSave, OneTableOfSaves) {
    // SaveItem's answers are taken in order, one a call.
    for (const SaveCase &c : kSaves)
        if (c.frontEndCalled)
            picker_->queueSaveResult(c.frontEndSays);
    // Counts the front-end calls expected so far, so that a row which must not reach the front end
    // can check that the list of saves has not grown.
    size_t frontEndSaves = 0;
    for (const SaveCase &c : kSaves) {
        SCOPED_TRACE(c.label);
        // The value -1 is a mark in the table and never reaches the extension, which is why the
        // row for a negative length uses -5. Rows marked -1 need a text, because strlen must not
        // be given null; the row without data states its length outright.
        const int32_t length = c.length == -1   ? static_cast<int32_t>(std::strlen(c.data) + 1)
                               : c.length == -5 ? -5
                                                : c.length;
        qorImagePickerItem item{c.type, const_cast<char *>(c.data), length, static_cast<uint8_t>(c.isPath)};
        const size_t seenBefore = seenSaves().size();
        EXPECT_EQ(qorImagePickerSaveItem(&item, onSave), c.result);
        EXPECT_EQ(qorImagePickerGetError(), c.error);
        const auto saved = picker_->saved();
        if (c.frontEndCalled) {
            ASSERT_EQ(saved.size(), ++frontEndSaves);
            EXPECT_EQ(saved.back().type, c.type);
            EXPECT_EQ(std::string(saved.back().bytes.begin(), saved.back().bytes.end()), c.bytesSaved);
            EXPECT_EQ(saved.back().fileName, c.nameSaved ? std::optional<std::string>(c.nameSaved) : std::nullopt);
        } else {
            EXPECT_EQ(saved.size(), frontEndSaves);
        }
        // The callback is handed the address of item, which lives only for this pass of the loop,
        // so it has to be dispatched before the pass ends. The second dispatch would bring out a
        // callback made twice.
        dispatch();
        dispatch();
        const auto seen = seenSaves();
        ASSERT_EQ(seen.size(), seenBefore + (c.callback ? 1 : 0));
        if (c.callback) {
            EXPECT_EQ(seen.back().item, &item) << "the save callback gets its item";
            EXPECT_EQ(seen.back().result, 0);
        }
        // Whatever happened, nothing stays registered for the item.
        EXPECT_EQ(qorExtIsCallbackRegistered(static_cast<int32_t>(image_picker::kImagePickerHash),
                                             QOR_IMAGE_PICKER_CALLBACK_SAVE, &item),
                  0);
    }
}

TEST_F(ImagePickerSave, ANullItemIsRefused) {
    // There is no item to read or to register a function for, so the call ends with
    // kErrorBadParameter before the front end is asked.
    EXPECT_EQ(qorImagePickerSaveItem(nullptr, onSave), 1);
    EXPECT_EQ(qorImagePickerGetError(), kErrorBadParameter);
    EXPECT_TRUE(picker_->saved().empty());
}

} // namespace

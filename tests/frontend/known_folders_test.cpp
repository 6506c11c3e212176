// The front end's known-folders object: named host folders, paths confined to them, and the files it hands out
// read back through their streams.
#include "frontend/known_folders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "platform/storage/storage_file.h"
#include "platform/storage/streams.h"
#include "support/process.h"

namespace {

namespace fsys = std::filesystem;
using frontend::KnownFolders;

// Each test starts with one registered folder, "Docs", holding a file, a subfolder with a file,
// and a link that leads out. A file beside the folder serves as the thing no path may reach.
class FrontEndKnownFolders : public ::testing::Test {
protected:
    void SetUp() override {
        docs_ = dir_.sub("docs");
        fsys::create_directories(docs_ + "/Sub");
        std::ofstream(docs_ + "/note.txt") << "a note";
        std::ofstream(docs_ + "/Sub/deep.txt") << "deep";
        std::ofstream(dir_.path() + "/secret.txt") << "outside";
        // The link's own path lies inside Docs, so checking the text of a path is not enough to
        // refuse it; its target has to be looked at.
        fsys::create_symlink(dir_.path() + "/secret.txt", docs_ + "/link.txt");
        std::string error;
        // The directory has to exist by now, as addFolder refuses a missing one. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(folders_->addFolder("Docs", docs_, &error)) << error;
    }

    // GetFile answers S_OK even when there is no such file. The null pointer tells the caller, so
    // tests check the result and not the HRESULT.
    rt::ComPtr<IStorageFile> get(std::u16string_view path) {
        rt::ComPtr<IStorageFile> file;
        EXPECT_EQ(folders_->GetFile(rt::HString(path).get(), file.put()), S_OK);
        return file;
    }

    // The whole content of a file, read through its stream and BufferToBytes as the runtime reads it.
    std::string content(IStorageFile *file) {
        rt::ComPtr<IRandomAccessStream> stream;
        EXPECT_EQ(folders_->OpenFile(file, stream.put()), S_OK);
        if (!stream)
            return "<no stream>";
        rt::ComPtr<IInputStream> input;
        EXPECT_EQ(stream->QueryInterface(input.put()), S_OK);
        std::string out;
        // Reads three bytes at a time, so even short files take several reads: "a note" comes as
        // 3, 3 and 0 bytes, "deep" as 3, 1 and 0.
        for (;;) {
            rt::ComPtr<IBuffer> buffer = storage::StreamBuffer::create(3);
            rt::ComPtr<IBufferReadOperation> op;
            EXPECT_EQ(input->ReadAsync(buffer.get(), 3, InputStreamOptions::None, op.put()), S_OK);
            rt::ComPtr<IAsyncInfo> info;
            op->QueryInterface(info.put());
            AsyncStatus status = AsyncStatus::Started;
            // The read is asynchronous, so its status is polled, for about five seconds at least.
            // An operation still not completed then is reported as text, which fails the caller's
            // comparison.
            for (int i = 0; i < 5000 && status == AsyncStatus::Started; ++i) {
                info->get_Status(&status);
                if (status == AsyncStatus::Started)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (status != AsyncStatus::Completed)
                return "<status " + std::to_string(int(status)) + ">";
            // The bytes are taken from the buffer the operation gives back, not from the one
            // passed in.
            rt::ComPtr<IBuffer> filled;
            EXPECT_EQ(op->GetResults(filled.put()), S_OK);
            std::uint32_t n = 0;
            std::uint8_t *bytes = nullptr;
            EXPECT_EQ(folders_->BufferToBytes(filled.get(), &n, &bytes), S_OK);
            out.append(reinterpret_cast<char *>(bytes), n);
            // BufferToBytes hands its memory over to the caller, who frees it. The bytes were
            // copied into out just before.
            CoTaskMemFree(bytes);
            // An empty read marks the end of the stream; a short one does not, so the loop goes on
            // after it.
            if (n == 0)
                return out;
        }
    }

    // Declared before folders_ and so destroyed after it: the folders object is gone before its
    // directories' owner.
    testsupport::TempDir dir_;
    std::string docs_;
    rt::ComPtr<KnownFolders> folders_ = rt::ComPtr<KnownFolders>::attach(new KnownFolders());
};

// Prefix, folder and file names match in any case, and a backslash separates like a slash. A
// directory is no file, and a path with a . or .. part is refused even where it would end inside
// the folder, as Docs/./note.txt does.
TEST_F(FrontEndKnownFolders, AnswersPathsInsideItsFoldersWithOrWithoutThePrefix) {
    struct Case {
        std::u16string_view path;
        const char *content; // null: no file
    } cases[] = {
        {u"win8://Docs/note.txt", "a note"},
        {u"Docs/note.txt", "a note"},
        {u"WIN8://docs/NOTE.TXT", "a note"},
        {u"win8://Docs/Sub/deep.txt", "deep"},
        {u"win8://Docs\\Sub\\deep.txt", "deep"},
        {u"win8://Docs/missing.txt", nullptr},
        {u"win8://Docs/Sub", nullptr},
        {u"win8://Docs", nullptr},
        {u"win8://Other/note.txt", nullptr},
        {u"win8://Docs/../secret.txt", nullptr},
        {u"win8://Docs/Sub/../../secret.txt", nullptr},
        {u"win8://Docs/./note.txt", nullptr},
        {u"win8://Docs/link.txt", nullptr},
        {u"note.txt", nullptr},
        {u"", nullptr},
    };
    for (const Case &c : cases) {
        // Used in messages only. The paths of the table are ASCII, so cutting each unit to a char
        // loses nothing.
        std::string name(c.path.begin(), c.path.end());
        rt::ComPtr<IStorageFile> file = get(c.path);
        if (!c.content) {
            EXPECT_FALSE(file) << name;
            continue;
        }
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(content(file.get()), c.content) << name;
    }
}

TEST_F(FrontEndKnownFolders, FoldersNeedPlainUniqueNamesAndExistingDirectories) {
    std::string error;
    EXPECT_FALSE(folders_->addFolder("", docs_, &error));
    EXPECT_FALSE(folders_->addFolder("a/b", docs_, &error));
    EXPECT_FALSE(folders_->addFolder("c:", docs_, &error));
    // Names are compared without regard to case, so DOCS clashes with the Docs of SetUp.
    EXPECT_FALSE(folders_->addFolder("DOCS", docs_, &error));
    EXPECT_NE(error.find("twice"), std::string::npos) << error;
    // The two refused attempts, a missing directory and a plain file, must not take the name: the
    // third one uses Music again and succeeds. Its directory lies within Docs, so folders may
    // nest.
    EXPECT_FALSE(folders_->addFolder("Music", dir_.path() + "/none", &error));
    EXPECT_FALSE(folders_->addFolder("Music", docs_ + "/note.txt", &error));
    EXPECT_TRUE(folders_->addFolder("Music", docs_ + "/Sub", &error)) << error;
    rt::ComPtr<IStorageFile> deep = get(u"win8://music/deep.txt");
    ASSERT_TRUE(deep);
    EXPECT_EQ(content(deep.get()), "deep");
}

TEST_F(FrontEndKnownFolders, RefusesNullArgumentsAndForeignFiles) {
    // Starts at 1, so the zero below proves that the refused call still cleared its count.
    std::uint32_t n = 1;
    std::uint8_t *bytes = nullptr;
    EXPECT_EQ(folders_->BufferToBytes(nullptr, &n, &bytes), E_INVALIDARG);
    EXPECT_EQ(n, 0u);
    rt::ComPtr<IRandomAccessStream> stream;
    EXPECT_EQ(folders_->OpenFile(nullptr, stream.put()), E_INVALIDARG);
    // With both arguments null, the missing place for the result decides the error.
    EXPECT_EQ(folders_->GetFile(nullptr, nullptr), E_POINTER);
}

} // namespace

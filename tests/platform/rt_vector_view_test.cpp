// Read-only vector views of strings and of interfaces: copies handed out, bounds, lookups and what the view
// holds on to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/rt/vector_view.h"
#include "platform/storage/storage_file.h"

namespace {

TEST(VectorView, StringsAreHandedOutAsCopiesAndLookedUpByTheirCharacters) {
    rt::HString a(u"alpha"), b(u"beta");
    auto view = rt::VectorView<HSTRING>::make({a.get(), nullptr, b.get()});
    ASSERT_TRUE(view);
    uint32_t size = 0;
    ASSERT_EQ(view->get_Size(&size), S_OK);
    EXPECT_EQ(size, 3u);
    rt::HString got;
    ASSERT_EQ(view->GetAt(0, got.put()), S_OK);
    EXPECT_EQ(got, u"alpha");
    ASSERT_EQ(view->GetAt(1, got.put()), S_OK);
    EXPECT_EQ(got.get(), nullptr) << "a null entry stays the null string";
    EXPECT_EQ(view->GetAt(3, got.put()), E_BOUNDS);
    EXPECT_EQ(got.get(), nullptr);
    uint32_t index = 9;
    bool found = false;
    ASSERT_EQ(view->IndexOf(rt::HString(u"beta").get(), &index, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(view->IndexOf(rt::HString(u"gamma").get(), &index, &found), S_OK);
    EXPECT_FALSE(found);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(view->GetAt(0, nullptr), E_POINTER);
}

TEST(VectorView, InterfacesAreHeldWithAReferenceAndFoundByIdentity) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qor_vector_view_file.txt";
    std::ofstream(path) << "x";
    rt::ComPtr<IStorageFile> file = storage::StorageFile::fromPath(path.string());
    ASSERT_TRUE(file);
    auto references = [&] {
        file->AddRef();
        return file->Release();
    };
    const uint32_t alone = references();
    auto view = rt::VectorView<IStorageFile *>::make({file.get()});
    EXPECT_EQ(references(), alone + 1);
    {
        rt::ComPtr<IStorageFile> got;
        ASSERT_EQ(view->GetAt(0, got.put()), S_OK);
        EXPECT_EQ(got.get(), file.get());
        EXPECT_EQ(references(), alone + 2);
    }
    uint32_t index = 0;
    bool found = false;
    ASSERT_EQ(view->IndexOf(file.get(), &index, &found), S_OK);
    EXPECT_TRUE(found);
    view = nullptr;
    EXPECT_EQ(references(), alone);

    // A list made from owning pointers keeps one reference per item and no more.
    auto taken = rt::VectorView<IStorageFile *>::create({file, file});
    EXPECT_EQ(references(), alone + 2);
    ASSERT_EQ(taken->IndexOf(file.get(), &index, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 0u);
    taken = nullptr;
    EXPECT_EQ(references(), alone);
    std::filesystem::remove(path);
}

} // namespace

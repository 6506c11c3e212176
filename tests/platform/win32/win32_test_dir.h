#pragma once
// A temporary folder for the Win32 file stand-in tests, with helpers that work on it through POSIX calls
// (so the checks do not depend on the functions under test).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/win32/path_fold.h"

namespace qor::win32::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qor_win32_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string at(const std::string &relative) const { return path_ + "/" + relative; }

    // The UTF-16 form of a path below the folder, written with backslashes as the runtime passes them.
    std::u16string wide(const std::string &relative) const { return widen(at(relative), true); }

    void write(const std::string &relative, const std::string &content) const {
        std::ofstream(at(relative), std::ios::binary) << content;
    }
    std::string read(const std::string &relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string &relative) const {
        struct stat st;
        return ::lstat(at(relative).c_str(), &st) == 0;
    }
    void mkdir(const std::string &relative) const { std::filesystem::create_directories(at(relative)); }

    static std::u16string widen(const std::string &utf8, bool backslashes = false) {
        std::u16string out;
        if (!utf16FromUtf8(utf8, out))
            std::abort();
        if (backslashes)
            for (char16_t &c : out)
                if (c == u'/')
                    c = u'\\';
        return out;
    }

private:
    std::string path_;
};

// Waits until the folder's last change lies well in the past, so that its table of folded names may be kept.
inline void settle(const std::string &folder) {
    for (int i = 0; i < 500; ++i) {
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const double age = static_cast<double>(now.tv_sec - st.st_ctim.tv_sec) +
                           static_cast<double>(now.tv_nsec - st.st_ctim.tv_nsec) * 1e-9;
        // A time kept in whole seconds may hide a change made within the same second.
        const bool wholeSeconds = st.st_ctim.tv_nsec == 0 && st.st_mtim.tv_nsec == 0;
        if (age > (wholeSeconds ? 2.5 : 0.25))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    FAIL() << "the folder's change time never fell behind the clock";
}

// Names parameterised cases after their `name` field.
struct CaseName {
    template <class Info> std::string operator()(const Info &info) const { return info.param.name; }
};

} // namespace qor::win32::test

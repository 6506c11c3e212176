// The runtime library must export exactly the activation entry points and nothing else.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

TEST(RuntimeLibraryExports, OnlyTheTwoActivationFunctions) {
    std::string cmd = std::string("nm -D --defined-only ") + QOR_BUILD_DIR + "/libqor_native.so";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (fgets(line.data(), line.size(), p)) {
        std::string s(line.data());
        // "address type name": keep only text/data symbols, not version nodes.
        auto last = s.find_last_of(' ');
        auto name = s.substr(last + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        char type = s.size() > 17 ? s[17] : '?';
        if (type == 'A')
            continue;
        names.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetActivationFactory"}));
}

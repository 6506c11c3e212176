// The debug device: the error modes, the application's debug callback, the dialog, the output line.
#include "core/debug/debug_device.h"

#include "core/device/device_core.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/shim_classes.h"
#include "core/config/config_store.h"
#include "core/device/device_modules.h"
#include "core/events/event_callback_entries.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "frontend/debug_dialog.h"

namespace {

// Stands in for the front end's device object. Answering 0 lets the core start go through; another
// answer would make deviceModulesStart in SetUp fail.
int32_t frontEndStarted() { return 0; }

// The modules a message passes through, started the way the start-up starts them, on this thread.
class DebugDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The heap comes up before the modules and goes down after them, so it is there for their
        // whole life.
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        // Static storage keeps the rows valid after SetUp returns, because TearDown still stops
        // the modules through this table.
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleDebug, "DisableDebug", debugModuleStart, debugModuleStop, true},
            {kModuleFibre, "DisableFibre", fibreModuleStart, fibreModuleStop, true},
            {kModuleThreadCore, "DisableThreadCore", threadCoreStart, threadCoreStop, true},
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
        };
        // Set before deviceModulesStart, which fails when no front-end start is installed.
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        ASSERT_EQ(
            deviceModulesStart(kModuleCallbacks | kModuleDebug | kModuleFibre | kModuleThreadCore | kModuleConfig), 0);
        dialog_ = rt::ComPtr<frontend::DebugDialog>::attach(new frontend::DebugDialog(nullptr));
        ASSERT_TRUE(qor_native::qorDebugShim::registerObject(dialog_.get()));
    }
    // Undoes SetUp in reverse: the dialog goes first, then the modules while their table is still
    // injected, then the hooks. The process-end and output hooks are global, so one left by a test
    // would still act in the next.
    void TearDown() override {
        qor_native::qorDebugShim::unregisterObject();
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        debugSetProcessEnd(nullptr);
        debugSetOutputSink(nullptr);
        qor::loaderHeapDestroy();
    }

    // Writes each pair under the QOR section, then makes the debug device read them. Without that
    // last call the device would go on with the mode it had before.
    void settings(std::initializer_list<std::pair<const char *, const char *>> values) {
        for (const auto &[key, value] : values)
            configSetValue("QOR", key, value, true);
        debugReadSettings();
    }

    rt::ComPtr<frontend::DebugDialog> dialog_;
};

// The code the replaced process end was given; -1 means it was not called.
int gEnded = -1;
void recordEnd(int32_t code) { gEnded = code; }

struct ModeCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> values;
    bool shown;
    int ended; // -1: the process goes on
};

// Runs one message through each mode and checks three results: whether the dialog saw it, what the
// call returned and whether the process would have ended. A mode of 0 shows the message, unless
// AutoStop or a quit time is set as well; then nothing is shown and the process ends with code 1.
TEST_F(DebugDevice, ErrorModes) {
    const ModeCase cases[] = {
        {"absent", {}, false, -1},
        {"minus one", {{"SysErrorDontStop", "-1"}}, false, -1},
        {"zero", {{"SysErrorDontStop", "0"}}, true, -1},
        {"zero with AutoStop", {{"SysErrorDontStop", "0"}, {"AutoStop", "60000"}}, false, 1},
        {"zero with quit time", {{"SysErrorDontStop", "0"}, {"SysQuitAfterTime", "5"}}, false, 1},
        {"not zero with quit time", {{"SysErrorDontStop", "1"}, {"SysQuitAfterTime", "5"}}, false, -1},
    };
    // Records the code instead of ending the process, so the rows after an ending one still run.
    debugSetProcessEnd(recordEnd);
    // A nonzero answer tells a shown message (4) from one that was not shown (0).
    dialog_->setAnswer(4);
    for (const ModeCase &c : cases) {
        // Each row begins with a restarted configuration, so that AutoStop from one row does not
        // decide the next.
        configModuleStop();
        configModuleStart();
        for (const auto &[key, value] : c.values)
            configSetValue("QOR", key, value, true);
        debugReadSettings();
        gEnded = -1;
        // The dialog keeps the messages of all rows, so a row is judged by how many it adds.
        size_t before = dialog_->messages().size();
        int32_t result = qorDebugErrorShow(0, "boom");
        EXPECT_EQ(dialog_->messages().size() - before, c.shown ? 1u : 0u) << c.name;
        EXPECT_EQ(result, c.shown ? 4 : 0) << c.name;
        EXPECT_EQ(gEnded, c.ended) << c.name;
    }
    // The last row does not end the process, yet its quit time has still been read and stored.
    EXPECT_EQ(debugState().quitTimeMs, 5);
}

// No settings are read here, so the device is in the state its start gave it, and messages reach
// the dialog. The result is 0 because no answer was set on the dialog.
TEST_F(DebugDevice, MessagesShowUntilTheConfigurationIsRead) {
    int32_t result = qorDebugErrorShow(2, nullptr);
    ASSERT_EQ(dialog_->messages().size(), 1u);
    EXPECT_EQ(dialog_->messages()[0].text, "<null text pointer>");
    EXPECT_EQ(dialog_->messages()[0].type, 2);
    EXPECT_EQ(result, 0);
    loaderReportError("");
    EXPECT_EQ(dialog_->messages().back().text, "Error");
    // The argument contains percent signs of its own. It must come out unchanged: a second
    // formatting pass would look for arguments that were not given.
    loaderReportError("%s", "kept %s%n%d");
    EXPECT_EQ(dialog_->messages().back().text, "kept %s%n%d");
    loaderReportError("value %d of %s", 7, "x");
    EXPECT_EQ(dialog_->messages().back().text, "value 7 of x");
}

// Answers 0, which takes the message away from the dialog. The user pointer given at registration
// carries the list of texts.
int32_t swallow(void *text, void *seen) {
    static_cast<std::vector<std::string> *>(seen)->push_back(static_cast<const char *>(text));
    return 0;
}
int32_t passOn(void *text, void *seen) {
    static_cast<std::vector<std::string> *>(seen)->push_back(static_cast<const char *>(text));
    return 1;
}

TEST_F(DebugDevice, TheApplicationsCallbackSeesEveryMessageFirst) {
    // Mode 0 would show the message, so an empty dialog can only be the callback's doing.
    settings({{"SysErrorDontStop", "0"}});
    std::vector<std::string> seen;
    ASSERT_EQ(qorDebugRegister(kDebugMessageCallback, swallow, &seen), 0);
    EXPECT_EQ(qorDebugErrorShow(0, "taken"), 0);
    EXPECT_EQ(seen, std::vector<std::string>{"taken"});
    EXPECT_TRUE(dialog_->messages().empty()) << "a callback answering 0 takes the message";

    // A thread the runtime does not know skips the callback.
    std::thread frontEnd([] { qorDebugErrorShow(0, "from the front end"); });
    // Joined before the checks, because the other thread adds to the dialog's messages.
    frontEnd.join();
    EXPECT_EQ(seen.size(), 1u);
    ASSERT_EQ(dialog_->messages().size(), 1u);

    ASSERT_EQ(qorDebugUnregister(kDebugMessageCallback, swallow), 0);
    ASSERT_EQ(qorDebugRegister(kDebugMessageCallback, passOn, &seen), 0);
    qorDebugErrorShow(0, "offered");
    EXPECT_EQ(seen.back(), "offered");
    EXPECT_EQ(dialog_->messages().back().text, "offered") << "a callback answering 1 lets the mode decide";
}

// A dialog that raises another message while it shows one.
class ReentrantDialog final : public rt::RuntimeClass<ReentrantDialog, IFrontEndDebugDialog> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.ReentrantDialog"; }
    // Calls back into the device while the outer call is still waiting for this answer. The inner
    // call has to return without reaching the dialog, or the two would call each other without
    // end.
    HRESULT ShowMessage(HSTRING, std::int32_t, std::int32_t *result) override {
        ++shown;
        innerResult = qorDebugErrorShow(0, "inner");
        *result = 1;
        return S_OK;
    }
    int shown = 0;
    // Starts at -1, so the 0 of a dropped message proves that the inner call returned.
    int32_t innerResult = -1;
};

TEST_F(DebugDevice, AMessageRaisedWhileOneIsShownIsDropped) {
    // The fixture's dialog makes way, so that messages go to the reentrant one.
    qor_native::qorDebugShim::unregisterObject();
    auto dialog = rt::ComPtr<ReentrantDialog>::attach(new ReentrantDialog());
    ASSERT_TRUE(qor_native::qorDebugShim::registerObject(dialog.get()));
    EXPECT_EQ(qorDebugErrorShow(0, "outer"), 1);
    EXPECT_EQ(dialog->shown, 1);
    EXPECT_EQ(dialog->innerResult, 0);
    EXPECT_EQ(qorDebugErrorShow(0, "again"), 1) << "the guard is cleared afterwards";
    // Unregistered while the local pointer still holds the dialog.
    qor_native::qorDebugShim::unregisterObject();
}

std::vector<std::string> gLines;
void captureLine(const char *line) { gLines.emplace_back(line); }

// A line holds at most 512 characters, line break included. 511 letters just fit with the added
// break, 600 are cut to 511 plus the break, and an empty text becomes a lone break. Nine letters
// that already end in a break stay at 10, with no second one added.
TEST_F(DebugDevice, OutputLinesAreBoundedAndEndInOneLineBreak) {
    debugSetOutputSink(captureLine);
    gLines.clear();
    struct Case {
        size_t length;
        bool endsInBreak;
        size_t expected;
    };
    const Case cases[] = {{0, false, 1}, {510, false, 511}, {511, false, 512}, {600, false, 512}, {9, true, 10}};
    for (const Case &c : cases) {
        std::string text(c.length, 'x');
        if (c.endsInBreak)
            text += '\n';
        qorDebugOutputString(text.c_str());
        ASSERT_FALSE(gLines.empty());
        EXPECT_EQ(gLines.back().size(), c.expected) << c.length;
        EXPECT_EQ(gLines.back().back(), '\n');
        // The first break found is also the last character, so there is no other in the line.
        EXPECT_EQ(gLines.back().find('\n'), gLines.back().size() - 1);
    }
    size_t count = gLines.size();
    {
        // Output is held back for as long as this object lives, which is to the end of the block.
        ErrorInternalSection internal;
        qorDebugOutputString("inside");
    }
    EXPECT_EQ(gLines.size(), count) << "runtime-internal work prints nothing";
}

TEST_F(DebugDevice, PropertiesAndFontScale) {
    errorRecordingResume(); // as while the application's main runs
    EXPECT_EQ(qorDebugGetInt(QOR_DEBUG_INT_FONT_SCALE), 1);
    EXPECT_EQ(qorDebugSetInt(QOR_DEBUG_INT_FONT_SCALE, 100), 0);
    // The scale is kept within 1 to 40: 100 becomes 40 and, below, -3 becomes 1. The call still
    // answers 0 for a value it had to limit. Cell width and line height follow the scale: 6 x 40 =
    // 240 and 9 x 40 = 360.
    EXPECT_EQ(qorDebugGetInt(QOR_DEBUG_INT_FONT_SCALE), 40);
    EXPECT_EQ(qorDebugGetInt(QOR_DEBUG_INT_CELL_WIDTH), 240);
    EXPECT_EQ(qorDebugGetInt(QOR_DEBUG_INT_LINE_HEIGHT), 360);
    EXPECT_EQ(qorDebugSetInt(QOR_DEBUG_INT_FONT_SCALE, -3), 0);
    EXPECT_EQ(qorDebugGetInt(QOR_DEBUG_INT_FONT_SCALE), 1);
    EXPECT_EQ(qorDebugSetInt(1, 5), 0);
    // A property number that cannot be set answers 1 and records the error; reading an unknown one
    // answers -1 and records the same error.
    EXPECT_EQ(qorDebugSetInt(3, 5), 1);
    EXPECT_EQ(qorDebugGetError(), kErrorBadParameter);
    EXPECT_EQ(qorDebugGetInt(7), -1);
    EXPECT_EQ(qorDebugGetError(), kErrorBadParameter);
    EXPECT_EQ(qorDebugGetInt(2), 0);
    EXPECT_EQ(qorDebugReservedFalse(), 0);
    // Pairs with the resume at the top, so recording is not left on for TearDown.
    errorRecordingSuspend();
}

TEST_F(DebugDevice, DebugHeapIsKeptAndSized) {
    configSetValue("QOR", "MemSizeDebugDevice", "4096", true);
    EXPECT_EQ(qorDebugHeapGetSize(), 4096);
    void *block = qorDebugHeapGet();
    ASSERT_NE(block, nullptr);
    // The block is allocated once and kept; a second call hands out the same pointer.
    EXPECT_EQ(qorDebugHeapGet(), block);
    qor::qorFreeOS(block);
    // The kept pointer is cleared along with the block, or a later qorDebugHeapGet would return
    // freed memory.
    debugHeapBlock() = nullptr;
}

using DebugDeviceDeathTest = DebugDevice;

// No process-end hook is set here, so the real ending runs, in the child process of the death
// test.
TEST_F(DebugDeviceDeathTest, AutoStopEndsTheProcessWithCodeOne) {
    // In this style the child runs the test from its beginning, SetUp included, instead of going
    // on from a copy of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    settings({{"SysErrorDontStop", "0"}, {"AutoStop", "60000"}});
    EXPECT_EXIT(qorDebugErrorShow(0, "fatal"), ::testing::ExitedWithCode(1), "");
}

} // namespace

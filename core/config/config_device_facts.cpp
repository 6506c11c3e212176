#include "core/config/config_device_facts.h"

#include <atomic>

namespace {

// Facts of no device: what the configuration sees until a device provider is installed.
class NoDeviceFacts final : public ConfigDeviceFacts {
public:
    void osName(char *out, int32_t size) const override { clear(out, size); }
    void deviceClass(char *out, int32_t size) const override { clear(out, size); }
    int32_t identifier() const override { return 0; }
    void identifierText(char *out, int32_t size) const override { clear(out, size); }
    int32_t osVersion() const override { return 0; }
    void surfaceDeviceSize(int32_t *width, int32_t *height) const override {
        *width = 0;
        *height = 0;
    }

private:
    static void clear(char *out, int32_t size) {
        if (size > 0)
            out[0] = '\0';
    }
};

const NoDeviceFacts kNoDeviceFacts;
// Installed by the start-up or a test, read on the loader thread: atomic, no lock.
std::atomic<const ConfigDeviceFacts *> gFacts{nullptr};

} // namespace

void configSetDeviceFacts(const ConfigDeviceFacts *facts) { gFacts.store(facts); }

const ConfigDeviceFacts &configDeviceFacts() {
    const ConfigDeviceFacts *facts = gFacts.load();
    return facts != nullptr ? *facts : kNoDeviceFacts;
}

// The WASAPI stand-in's host surface: installing and removing the default capture device, driving its clients
// (pump, pushed packets, signals, discontinuities, a disconnection), failure injection, the call log and counters.
#include <mutex>

#include "platform/rt/host_calls.h"
#include "platform/wasapi/host.h"
#include "platform/wasapi/wasapi_internal.h"

namespace wasapi {

namespace {

// The process-wide state behind both namespaces here. The mutex covers only the device pointer;
// calls is used without taking it.
struct Host {
    std::mutex mutex; // guards device
    std::shared_ptr<DeviceInstance> device;
    rt::HostCalls<wasapi_host::Call> calls;
};

// Outlives clients released at exit.
Host &host() { return rt::processSingleton<Host>(); }

// The device's clients, driven under its clientsMutex so that none of them goes while it is driven.
template <class Body> void forEachClient(const std::shared_ptr<DeviceInstance> &device, Body body) {
    if (!device)
        return;
    // Not recursive, so a body must not lock clientsMutex again or call anything here that does,
    // such as state().
    std::lock_guard<std::mutex> lock(device->clientsMutex);
    for (AudioClient *client : device->clients)
        body(client);
}

// Disconnects the clients of a device that is no longer the default one.
void retire(const std::shared_ptr<DeviceInstance> &device) {
    if (!device)
        return;
    // Set before the clients are visited, so the device already reads as invalidated when each of
    // them is told.
    device->invalidated.store(true);
    forEachClient(device, [](AudioClient *client) { clientInvalidate(client); });
}

} // namespace

void logCall(const std::string &line) { host().calls.log(line); }

HRESULT injected(wasapi_host::Call call) { return host().calls.injected(call); }

std::shared_ptr<DeviceInstance> currentDevice() {
    Host &h = host();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.device;
}

// Installs, replaces or, given null, removes the default device. The previous one is retired, but
// its session handlers are not called from here; disconnect() does that.
void setCurrentDevice(std::shared_ptr<DeviceInstance> device) {
    std::shared_ptr<DeviceInstance> old;
    {
        Host &h = host();
        std::lock_guard<std::mutex> lock(h.mutex);
        old = std::exchange(h.device, std::move(device));
    }
    // Runs after the host mutex is released, so that mutex is never held while clientsMutex is
    // taken. The local pointer keeps the old device alive until its clients have been told.
    retire(old);
}

} // namespace wasapi

namespace wasapi_host {

// Checks stop at the first failure, and a refused device leaves the installed one in place. On
// success error is not written.
bool installDevice(const Device &device, std::string *error) {
    std::string reason;
    const wasapi::Format mix = wasapi::formatOf(device.mix);
    if (mix.rate < wasapi::kMinRate || mix.rate > wasapi::kMaxRate)
        reason = "the capture rate must lie between 8000 and 192000 Hz";
    else if (mix.channels < 1 || mix.channels > wasapi::kMaxChannels)
        reason = "the capture device has 1 to 8 channels";
    else if (device.id.empty())
        reason = "the capture device needs an identifier";
    else
        wasapi::checkSource(device.source, mix.rate, &reason);
    // An empty reason is what marks success. The result of checkSource is not looked at, so a
    // refusal there counts through the text it supplies.
    if (!reason.empty()) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    // A new instance for each installation, even with identical settings: packet counts start at
    // zero and the session is fresh, with volume 1 and no handlers.
    auto instance = std::make_shared<wasapi::DeviceInstance>();
    instance->config = device;
    instance->mix = mix;
    wasapi::setCurrentDevice(std::move(instance));
    return true;
}

void removeDevice() { wasapi::setCurrentDevice(nullptr); }

int completeActivations() { return wasapi::completeHeldActivations(); }

// Returns the sum over all clients, so two clients making 3 packets each give 6. Zero or negative
// packets, or no device, give 0.
int pump(int packets) {
    int made = 0;
    if (packets > 0)
        wasapi::forEachClient(wasapi::currentDevice(),
                              [&](wasapi::AudioClient *client) { made += wasapi::clientPump(client, packets); });
    return made;
}

bool pushPacket(const void *bytes, uint32_t frames, uint32_t flags, bool signal) {
    bool pushed = false;
    wasapi::forEachClient(wasapi::currentDevice(), [&](wasapi::AudioClient *client) {
        // The call stands left of || so that every client is offered the packet. With pushed
        // first, the clients after the first success would be skipped. The result is true when at
        // least one client took it.
        pushed = wasapi::clientPush(client, bytes, frames, flags, signal) || pushed;
    });
    return pushed;
}

void signalClients() {
    wasapi::forEachClient(wasapi::currentDevice(), [](wasapi::AudioClient *client) { wasapi::clientSignal(client); });
}

void flagNextDiscontinuous() {
    wasapi::forEachClient(wasapi::currentDevice(),
                          [](wasapi::AudioClient *client) { wasapi::clientFlagDiscontinuous(client); });
}

// Invalidates the device but leaves it installed: currentDevice() still returns it and state()
// still reports it until it is removed or replaced. Clients are invalidated before the session
// handlers hear of it.
void disconnect() {
    std::shared_ptr<wasapi::DeviceInstance> device = wasapi::currentDevice();
    if (!device)
        return;
    wasapi::retire(device);
    std::vector<rt::ComPtr<IAudioSessionEvents>> handlers;
    {
        std::lock_guard<std::mutex> lock(device->session->mutex);
        // Copied so that the handlers run without the session mutex. A handler that changes the
        // registrations could otherwise deadlock or upset the loop.
        handlers = device->session->handlers;
    }
    for (auto &handler : handlers)
        handler->OnSessionDisconnected(DisconnectReasonDeviceRemoval);
}

void failNext(Call call, HRESULT hr, int times) { wasapi::host().calls.failNext(call, hr, times); }

// Gathered piece by piece under different locks, so the figures may not all belong to one instant
// if other threads are active.
State state() {
    State s;
    s.activations = wasapi::activationsStarted();
    s.pendingActivations = wasapi::activationsPending();
    s.clientsAlive = wasapi::clientsAlive();
    std::shared_ptr<wasapi::DeviceInstance> device = wasapi::currentDevice();
    // Without a device the activation and client counts are still reported, and the rest keeps its
    // defaults.
    if (!device)
        return s;
    s.installed = true;
    s.packetsMade = device->packetsMade.load();
    s.packetsDropped = device->packetsDropped.load();
    s.volume = device->session->volume.load();
    {
        std::lock_guard<std::mutex> lock(device->session->mutex);
        s.sessionHandlers = static_cast<int>(device->session->handlers.size());
    }
    // Taken once the session mutex has been released, so the two are not nested. It covers both
    // the clientStarted calls and the newest format read below.
    std::lock_guard<std::mutex> lock(device->clientsMutex);
    for (wasapi::AudioClient *client : device->clients)
        s.clientsStarted += wasapi::clientStarted(client) ? 1 : 0;
    s.rate = device->newestFormat.rate;
    s.channels = device->newestFormat.channels;
    s.type = device->newestFormat.type;
    s.bufferFrames = device->newestBufferFrames;
    return s;
}

std::vector<std::string> calls() { return wasapi::host().calls.calls(); }

void clearCalls() { wasapi::host().calls.clearCalls(); }

// Clients still held by callers are invalidated with the device, not destroyed, so clientsAlive
// may stay above zero. The activation counts are reset after the held activations are dropped, so
// that nothing the drop does to them remains.
void reset() {
    removeDevice();
    wasapi::dropHeldActivations();
    wasapi::resetActivationCounts();
    wasapi::host().calls.reset();
}

} // namespace wasapi_host

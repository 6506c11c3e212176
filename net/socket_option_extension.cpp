// The socket option extension: option kinds mapped to the library's (level, name), its two members and its
// row in the built-in extensions.
#include "core/ext/ext_builtin.h"
#include "net/socket_internal.h"

using namespace socket_internal;

namespace {

// Gives an application its socket options in this device's own numbering, kinds 1 to 5, and turns
// each into the library's level and name. Set and get follow the same path: resolve the handle to
// an open record, check the arguments, map the kind, then call the library on the record's
// descriptor. Both return 0 on success and 1 on failure.
void *const kSocketOptMembers[QOR_SOCKET_OPT_MEMBER_COUNT] = {reinterpret_cast<void *>(&qorSocketOptSet),
                                                              reinterpret_cast<void *>(&qorSocketOptGet)};
const intptr_t kSocketOptFlags[QOR_SOCKET_OPT_MEMBER_COUNT] = {};

// The open socket an option call names, or null with a severe parameter error (no such socket, or the device
// not running).
const SocketRecord *optionSocket(qorSocket handle) {
    // The range test must come first, because the handle minus the base then indexes the slot
    // tables.
    if (handle < kSocketHandleBase || handle >= kSocketHandleBase + kSocketSlotCount || !gModule.live() ||
        gModule.state.inUse[handle - kSocketHandleBase] == 0) {
        record(kErrParam, kSeveritySevere);
        return nullptr;
    }
    return &gModule.state.records[handle - kSocketHandleBase];
}

} // namespace

// Kinds count from 1 and the table from 0: kind 2 reads entry 1, which is (SOL_SOCKET, 8). On
// false the outputs are left untouched.
bool socketMapOption(int32_t kind, int32_t *level, int32_t *name) {
    static const struct {
        int32_t level;
        int32_t name;
    } kOptions[] = {{6, 1}, {ws::SOL_SOCKET, 8}, {ws::SOL_SOCKET, 32}, {0, 5}, {0, 6}};
    if (kind < 1 || kind > 5)
        return false;
    *level = kOptions[kind - 1].level;
    *name = kOptions[kind - 1].name;
    return true;
}

// A namespace-scope const has internal linkage by default; extern lets other files link to this
// row.
extern const ExtBuiltInRow kSocketOptExtension{
    "qorSocketOpt",  "qorExtSocketOpt", kSocketOptMembers, QOR_SOCKET_OPT_MEMBER_COUNT,
    kSocketOptFlags, nullptr,           nullptr,           0};

extern "C" {

int32_t qorSocketOptSet(qorSocket handle, int32_t kind, const void *data, int32_t length) {
    const SocketRecord *r = optionSocket(handle);
    if (r == nullptr)
        return 1;
    int32_t level = 0;
    int32_t name = 0;
    if (data == nullptr || length <= 0 || !socketMapOption(kind, &level, &name)) {
        record(kErrParam);
        return 1;
    }
    return ws::setsockopt(descriptorOf(r), level, name, static_cast<const char *>(data), length) == 0 ? 0 : 1;
}

int32_t qorSocketOptGet(qorSocket handle, int32_t kind, void *data, int32_t *length) {
    const SocketRecord *r = optionSocket(handle);
    if (r == nullptr)
        return 1;
    int32_t level = 0;
    int32_t name = 0;
    if (data == nullptr || length == nullptr || *length <= 0 || !socketMapOption(kind, &level, &name)) {
        record(kErrParam);
        return 1;
    }
    // The length goes in as the buffer's capacity and comes back as the size the library reports,
    // written only on success.
    int size = *length;
    int rc = ws::getsockopt(descriptorOf(r), level, name, static_cast<char *>(data), &size);
    if (rc != 0)
        return 1;
    *length = size;
    return 0;
}

} // extern "C"

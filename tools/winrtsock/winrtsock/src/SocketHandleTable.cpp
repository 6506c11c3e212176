// The descriptor table: a map under a slim reader/writer lock taken exclusively, and the id counter.
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"

#include <atomic>
#include <unordered_map>
#include <utility>

#include "platform/win32/srw_lock.h"

namespace winrtsock {
namespace {

constexpr std::size_t kInitialBuckets = 8;

struct SocketHandleTable {
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<std::uint32_t, std::shared_ptr<InternalSocketHandle>> map{kInitialBuckets}; // under lock
    std::atomic<std::uint64_t> counter{0};

    std::uint32_t nextId() {
        std::uint64_t n = counter.load();
        while (!counter.compare_exchange_weak(n, n + 1)) {
        }
        return static_cast<std::uint32_t>(n + 1);
    }
};

SocketHandleTable &table() {
    static SocketHandleTable *t = new SocketHandleTable; // lives as long as the library: sockets may outlast exit
    return *t;
}

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK *lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(lock_); }
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

private:
    SRWLOCK *lock_;
};

void insert(const std::shared_ptr<InternalSocketHandle> &handle) {
    ExclusiveLock lock(&table().lock);
    table().map.emplace(handle->GetId(), handle);
}

} // namespace

std::shared_ptr<InternalSocketHandle> handleTableCreate(int kind) {
    auto handle = std::make_shared<InternalSocketHandle>(table().nextId());
    handle->SetType(kind);
    insert(handle);
    return handle;
}

std::shared_ptr<InternalSocketHandle> handleTableAdopt(rt::ComPtr<IStreamSocket> accepted) {
    auto handle = std::make_shared<InternalSocketHandle>(table().nextId());
    handle->SetSocket(std::move(accepted)); // a socket operation: before the handle is in the table
    insert(handle);
    return handle;
}

std::shared_ptr<InternalSocketHandle> handleTableFind(std::uint32_t id) {
    ExclusiveLock lock(&table().lock);
    auto it = table().map.find(id);
    return it == table().map.end() ? nullptr : it->second;
}

void handleTableClose(std::uint32_t id) {
    std::shared_ptr<InternalSocketHandle> handle;
    {
        ExclusiveLock lock(&table().lock);
        auto it = table().map.find(id);
        if (it == table().map.end())
            return;
        handle = std::move(it->second);
        table().map.erase(it);
    }
    // Outside the lock: a stream's close may wait for its connect to be cancelled.
    if (std::shared_ptr<IRWSocket> socket = handle->GetSocket())
        socket->Close();
}

} // namespace winrtsock

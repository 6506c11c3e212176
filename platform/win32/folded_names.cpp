// The folded-name cache of the case-insensitive lookup: one table per directory state, bounded, least
// recently used out first.
#include "platform/win32/folded_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/text/utf8.h"
#include "platform/win32/file_location.h"
#include "platform/win32/path_fold.h"

namespace qor::win32 {
namespace {

constexpr size_t kMaxDirectories = 64;
constexpr size_t kMaxNames = 1u << 16;         // over every table
constexpr size_t kMaxNamesPerTable = 1u << 14; // a larger directory is read each time, never kept

// A time the file system records in whole seconds (no nanoseconds) may hide a change made in the same second;
// a finer one, a change made within the kernel's clock tick. A table read less than this after its directory's
// last change is not kept.
constexpr long long kCoarseStampMarginNs = 2'000'000'000LL;
constexpr long long kMinFineStampMarginNs = 20'000'000LL;

long long nanoseconds(const timespec &t) noexcept {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// How long after a change its directory's times may still read the same.
long long fineStampMarginNs() noexcept {
    static const long long margin = [] {
        timespec res{};
        long long tick = 0;
        if (::clock_getres(CLOCK_REALTIME_COARSE, &res) == 0)
            tick = nanoseconds(res);
        return tick * 2 > kMinFineStampMarginNs ? tick * 2 : kMinFineStampMarginNs;
    }();
    return margin;
}

struct DirectoryId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirectoryId &o) const noexcept { return dev == o.dev && ino == o.ino; }
};

struct DirectoryIdHash {
    size_t operator()(const DirectoryId &id) const noexcept {
        return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.ino) * 0x9E3779B97F4A7C15ULL ^
                                               static_cast<unsigned long long>(id.dev));
    }
};

// The state of a directory a table was read from.
struct DirectoryStamp {
    long long modified;
    long long changed;
    bool operator==(const DirectoryStamp &o) const noexcept { return modified == o.modified && changed == o.changed; }
};

DirectoryStamp stampOf(const struct stat &st) noexcept { return {nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)}; }

// The folded code points of a name; false when it is not well-formed UTF-8.
bool foldedKey(std::string_view name, std::u32string &out) {
    out.clear();
    text::Utf8Reader reader(name, text::OnInvalid::Fail);
    for (char32_t cp; reader.next(cp);)
        out += foldCase(cp);
    return !reader.failed();
}

// Folded name to the byte-wise smallest entry that folds to it.
using NameTable = std::unordered_map<std::u32string, std::string>;

struct CachedTable {
    DirectoryId id;
    DirectoryStamp stamp;
    NameTable names;
};

class FoldedNameCache {
public:
    // The entry for the folded name in the table of this directory state: true when there is a table (found
    // empty when the directory holds no such name).
    bool probe(const DirectoryId &id, const DirectoryStamp &stamp, const std::u32string &key, std::string &found) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(id);
        if (it == index_.end())
            return false;
        if (!(it->second->stamp == stamp)) {
            dropLocked(it->second);
            return false;
        }
        tables_.splice(tables_.begin(), tables_, it->second);
        auto name = it->second->names.find(key);
        found = name == it->second->names.end() ? std::string() : name->second;
        return true;
    }

    void store(const DirectoryId &id, const DirectoryStamp &stamp, NameTable names) {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(id); it != index_.end())
            dropLocked(it->second);
        while (!tables_.empty() && (tables_.size() >= kMaxDirectories || names_ + names.size() > kMaxNames))
            dropLocked(std::prev(tables_.end()));
        names_ += names.size();
        tables_.push_front(CachedTable{id, stamp, std::move(names)});
        index_.emplace(id, tables_.begin());
        count_.store(tables_.size(), std::memory_order_relaxed);
    }

    void forget(const DirectoryId &id) {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(id); it != index_.end())
            dropLocked(it->second);
    }

    bool empty() const noexcept { return count_.load(std::memory_order_relaxed) == 0; }

    FoldedNameStats stats() {
        std::lock_guard lock(mutex_);
        return {tables_.size(), names_, reads_.load(std::memory_order_relaxed)};
    }

    void countRead() noexcept { reads_.fetch_add(1, std::memory_order_relaxed); }

private:
    using Tables = std::list<CachedTable>;

    void dropLocked(Tables::iterator it) {
        names_ -= it->names.size();
        index_.erase(it->id);
        tables_.erase(it);
        count_.store(tables_.size(), std::memory_order_relaxed);
    }

    std::mutex mutex_;
    Tables tables_; // most recently used first
    std::unordered_map<DirectoryId, Tables::iterator, DirectoryIdHash> index_;
    size_t names_ = 0;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> reads_{0};
};

FoldedNameCache &cache() {
    static FoldedNameCache *c = new FoldedNameCache; // used until the process ends, by any thread
    return *c;
}

long long realtimeNow() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// Whether a change made after `readStart` could leave the directory's times as they are in `stamp`.
bool tooFreshToKeep(const struct stat &st, long long readStart) noexcept {
    const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
    const long long margin = coarse ? kCoarseStampMarginNs : fineStampMarginNs();
    const long long last =
        nanoseconds(st.st_mtim) > nanoseconds(st.st_ctim) ? nanoseconds(st.st_mtim) : nanoseconds(st.st_ctim);
    return last > readStart - margin;
}

// Reads the directory open as dirFd into a table, keeping it when it may be trusted later; the entry for key.
std::string readDirectory(int dirFd, const std::u32string &key) {
    const long long readStart = realtimeNow();
    int fd;
    do {
        fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {};
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return {};
    }
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return {};
    }
    cache().countRead();
    NameTable names;
    bool keep = !tooFreshToKeep(st, readStart);
    std::u32string folded;
    while (dirent *e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == ".." || !foldedKey(name, folded))
            continue;
        auto [it, added] = names.try_emplace(folded, name);
        if (!added && name < it->second)
            it->second.assign(name);
        if (names.size() > kMaxNamesPerTable)
            keep = false;
    }
    ::closedir(dir);
    auto it = names.find(key);
    std::string found = it == names.end() ? std::string() : it->second;
    if (keep)
        cache().store(DirectoryId{st.st_dev, st.st_ino}, stampOf(st), std::move(names));
    return found;
}

// The answer for want from the table of the directory state st, when one is kept; key becomes want folded
// (empty, with the answer empty, when want is not well-formed UTF-8 or st is no directory).
bool cachedAnswer(const struct stat &st, const std::string &want, std::u32string &key, std::string &found) {
    found.clear();
    if (!foldedKey(want, key) || !S_ISDIR(st.st_mode)) {
        key.clear();
        return true;
    }
    return cache().probe(DirectoryId{st.st_dev, st.st_ino}, stampOf(st), key, found);
}

} // namespace

std::string foldedEntryOfDirectory(int dirFd, const std::string &want) {
    try {
        struct stat st;
        if (::fstat(dirFd, &st) != 0)
            return {};
        std::u32string key;
        std::string found;
        if (cachedAnswer(st, want, key, found))
            return found;
        return readDirectory(dirFd, key);
    } catch (...) {
        return {};
    }
}

std::string foldedEntryOfPath(const std::string &dir, const std::string &want) {
    try {
        const char *path = dir.empty() ? "." : dir.c_str();
        struct stat st;
        if (::stat(path, &st) != 0)
            return {};
        std::u32string key;
        std::string found;
        if (cachedAnswer(st, want, key, found))
            return found;
        int fd;
        do {
            fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return {};
        found = readDirectory(fd, key);
        ::close(fd);
        return found;
    } catch (...) {
        return {};
    }
}

void forgetFoldedNamesOfParent(int dirFd, const char *name) noexcept {
    if (cache().empty() || name == nullptr)
        return;
    try {
        const std::string parent = parentOf(name);
        struct stat st;
        if (::fstatat(dirFd, parent.c_str(), &st, 0) == 0)
            cache().forget(DirectoryId{st.st_dev, st.st_ino});
    } catch (...) {
        // Nothing dropped: the directory's changed times keep the stale table from being used.
    }
}

FoldedNameStats foldedNameStats() noexcept {
    try {
        return cache().stats();
    } catch (...) {
        return {};
    }
}

} // namespace qor::win32

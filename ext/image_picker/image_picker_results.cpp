// The image picker's result list under its mutex, and the file-name classification of picked paths.
#include "ext/image_picker/image_picker_results.h"

#include <climits>
#include <mutex>
#include <new>
#include <vector>

#include "core/api/api_errors.h"
#include "core/ext/ext_entries.h"
#include "core/text/str_util.h"
#include "ext/image_picker/image_picker_extension.h"

namespace image_picker {

namespace {

// Picked items are copied into blocks of their own and appended to a table that hangs off the
// extension's globals. An add makes room, copies the bytes, types an unclassified path by its
// suffix and raises the count last, all under one lock. The globals must be attached before
// anything is stored, and a clear has to come before the detach: once detached, a clear reaches
// only the retired tables, not the current one.
struct Suffix {
    std::string_view text;
    int32_t type;
};

// The first match wins, but no entry is the ending of another, so their order does not affect the
// result.
constexpr Suffix kSuffixes[] = {
    {".jpg", QOR_IMAGE_PICKER_JPEG},   {".jpeg", QOR_IMAGE_PICKER_JPEG}, {".png", QOR_IMAGE_PICKER_PNG},
    {".bmp", QOR_IMAGE_PICKER_BMP},    {".gif", QOR_IMAGE_PICKER_GIF},   {".3gp", QOR_IMAGE_PICKER_VIDEO},
    {".mp4", QOR_IMAGE_PICKER_VIDEO},  {".avi", QOR_IMAGE_PICKER_VIDEO}, {".m4v", QOR_IMAGE_PICKER_VIDEO},
    {".divx", QOR_IMAGE_PICKER_VIDEO},
};

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares backwards from the last character: "A.JPG" against ".jpg" checks G, P, J and the dot.
// The size test keeps name.size() - i from wrapping below zero.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (suffix.size() > name.size())
        return false;
    for (size_t i = 1; i <= suffix.size(); ++i)
        if (foldAscii(name[name.size() - i]) != foldAscii(suffix[suffix.size() - i]))
            return false;
    return true;
}

struct ResultList {
    std::mutex mutex;                          // guards everything below and the records of `results`
    ImagePickerResults *results = nullptr;     // the extension's globals while it runs
    std::vector<qorImagePickerItem *> retired; // grown-out tables, freed by the next clear
};

ResultList &resultList() {
    static auto *list = new ResultList; // front-end threads may add while the process exits
    return *list;
}

// Room for one more record; false when memory ran out.
bool ensureRoom(ResultList &list) {
    // The caller holds the mutex and has checked that `results` is attached.
    ImagePickerResults &r = *list.results;
    if (r.count < r.capacity)
        return true;
    // Capacities run 4, 8, 16 and so on, computed in 64 bits so that doubling cannot overflow
    // before the limit test below.
    const int64_t capacity = r.capacity == 0 ? kFirstTableCapacity : int64_t{r.capacity} * 2;
    const int64_t bytes = capacity * static_cast<int64_t>(sizeof(qorImagePickerItem));
    if (bytes > INT32_MAX)
        return false;
    auto *table = static_cast<qorImagePickerItem *>(qorExtMallocOS(static_cast<int32_t>(bytes), false));
    if (table == nullptr)
        return false;
    // Reserving before the list changes means the push_back below cannot throw; a failure here
    // leaves the old table in use.
    try {
        list.retired.reserve(list.retired.size() + 1);
    } catch (const std::bad_alloc &) {
        qorExtFreeOS(table);
        return false;
    }
    // Only the records are copied, so old and new table point at the same data blocks.
    if (r.count > 0)
        memCopy(table, r.table, sizeof(qorImagePickerItem) * static_cast<size_t>(r.count));
    if (r.table != nullptr)
        list.retired.push_back(r.table);
    r.table = table;
    r.capacity = static_cast<int32_t>(capacity);
    return true;
}

} // namespace

int32_t imagePickerClassify(std::string_view name, int32_t fallback) {
    if (name.empty() || name.find('.') == std::string_view::npos)
        return fallback;
    for (const Suffix &s : kSuffixes)
        if (endsWithIgnoringCase(name, s.text))
            return s.type;
    return fallback;
}

void imagePickerResultsAttach(ImagePickerResults *results) {
    ResultList &list = resultList();
    std::lock_guard lock(list.mutex);
    list.results = results;
}

bool imagePickerResultsAdd(int32_t type, const void *bytes, int32_t length, bool isPath) {
    if (length < 0)
        return false;
    ResultList &list = resultList();
    {
        std::lock_guard lock(list.mutex);
        if (list.results == nullptr)
            return false;
        // An item of no bytes still has a block of its own, so its data is never null.
        void *copy = ensureRoom(list) ? qorExtMallocOS(length == 0 ? 1 : length, false) : nullptr;
        // Null means that either the table could not grow or the block was refused; both end at
        // the error record below, after the lock is released.
        if (copy != nullptr) {
            if (length > 0)
                memCopy(copy, bytes, static_cast<size_t>(length));
            // The terminating zero is left out, or no suffix would match: "a.png" arrives with
            // length 6 and is classified by 5 characters.
            if (isPath && type == QOR_IMAGE_PICKER_UNCLASSIFIED)
                type = imagePickerClassify(
                    std::string_view(static_cast<const char *>(copy), static_cast<size_t>(length > 0 ? length - 1 : 0)),
                    QOR_IMAGE_PICKER_UNCLASSIFIED);
            ImagePickerResults &r = *list.results;
            r.table[r.count] = qorImagePickerItem{type, copy, length, static_cast<uint8_t>(isPath ? 1 : 0)};
            ++r.count;
            return true;
        }
    }
    errorRecord(kImagePickerHash, kErrorOutOfMemory, kSeverityNormal);
    return false;
}

int32_t imagePickerResultsCount() {
    ResultList &list = resultList();
    std::lock_guard lock(list.mutex);
    return list.results != nullptr ? list.results->count : 0;
}

qorImagePickerItem *imagePickerResultsAt(int32_t index) {
    ResultList &list = resultList();
    std::lock_guard lock(list.mutex);
    if (list.results == nullptr || index < 0 || index >= list.results->count)
        return nullptr;
    // After a later growth this pointer refers to the retired copy, so changes made through it do
    // not reach the current table.
    return &list.results->table[index];
}

void imagePickerResultsClear() {
    ResultList &list = resultList();
    std::vector<qorImagePickerItem *> retired;
    {
        std::lock_guard lock(list.mutex);
        retired.swap(list.retired);
        if (list.results != nullptr) {
            ImagePickerResults &r = *list.results;
            for (int32_t i = 0; i < r.count; ++i)
                qorExtFreeOS(r.table[i].data);
            qorExtFreeOS(r.table);
            // With capacity back at 0, the next add allocates a fresh first table.
            r = ImagePickerResults{nullptr, 0, 0};
        }
    }
    // Only the tables go here; the data their records point at was freed through the current
    // table.
    for (qorImagePickerItem *table : retired)
        qorExtFreeOS(table);
}

} // namespace image_picker

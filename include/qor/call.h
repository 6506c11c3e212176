/* The application side's call glue: every platform call is bracketed by the table's entry hook (436) and
   exit hook (435). With a non-zero lock flag the hooks take and release the runtime's API lock, so the call
   is serialised against the runtime and other threads; the flag is chosen per call.

     int32_t code = QOR_CALL(table, 1, qorGetErrorFn, qorFileGetError);
     QOR_CALL_VOID(table, 0, qorDoesNothingFn, qorReserved422);

   A thread asked to stop ends inside the entry hook of its next locked call; the call itself then never
   runs and the exit hook is not reached. */
#ifndef QOR_CALL_H
#define QOR_CALL_H

#include "qor/api_index.h"
#include "qor/entry_types.h"
#include "qor/platform_table.h"

static inline void *qorEntry(const qorPlatformFunctionTable *table, int index) { return table->table[index]; }

static inline void qorGlueEnter(const qorPlatformFunctionTable *table, uint8_t lockFlag, void *function) {
    ((qorDeviceApiEnterFn)qorEntry(table, QOR_INDEX_qorDeviceApiEnter))(lockFlag, function);
}

static inline void qorGlueLeave(const qorPlatformFunctionTable *table, uint8_t lockFlag) {
    ((qorDeviceApiLeaveFn)qorEntry(table, QOR_INDEX_qorDeviceApiLeave))(lockFlag);
}

/* Calls entry `name` through the hooks and yields its result. */
#define QOR_CALL(table, lockFlag, FnType, name, ...)                                                                   \
    __extension__({                                                                                                    \
        const qorPlatformFunctionTable *qorCallTable_ = (table);                                                       \
        uint8_t qorCallLock_ = (uint8_t)(lockFlag);                                                                    \
        FnType qorCallFn_ = (FnType)qorEntry(qorCallTable_, QOR_INDEX_##name);                                         \
        qorGlueEnter(qorCallTable_, qorCallLock_, (void *)qorCallFn_);                                                 \
        __typeof__(qorCallFn_(__VA_ARGS__)) qorCallResult_ = qorCallFn_(__VA_ARGS__);                                  \
        qorGlueLeave(qorCallTable_, qorCallLock_);                                                                     \
        qorCallResult_;                                                                                                \
    })

/* The same for an entry without a result. */
#define QOR_CALL_VOID(table, lockFlag, FnType, name, ...)                                                              \
    do {                                                                                                               \
        const qorPlatformFunctionTable *qorCallTable_ = (table);                                                       \
        uint8_t qorCallLock_ = (uint8_t)(lockFlag);                                                                    \
        FnType qorCallFn_ = (FnType)qorEntry(qorCallTable_, QOR_INDEX_##name);                                         \
        qorGlueEnter(qorCallTable_, qorCallLock_, (void *)qorCallFn_);                                                 \
        qorCallFn_(__VA_ARGS__);                                                                                       \
        qorGlueLeave(qorCallTable_, qorCallLock_);                                                                     \
    } while (0)

#ifdef __cplusplus
#include <type_traits>
/* C++: qorCall<FnType>(table, lockFlag, QOR_INDEX_x, args...). */
template <typename FnType, typename... Args>
inline auto qorCall(const qorPlatformFunctionTable *table, uint8_t lockFlag, int index, Args... args) {
    FnType function = reinterpret_cast<FnType>(qorEntry(table, index));
    qorGlueEnter(table, lockFlag, reinterpret_cast<void *>(function));
    if constexpr (std::is_void_v<decltype(function(args...))>) {
        function(args...);
        qorGlueLeave(table, lockFlag);
    } else {
        auto result = function(args...);
        qorGlueLeave(table, lockFlag);
        return result;
    }
}
#endif

#endif

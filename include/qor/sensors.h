/* The sensors as the application sees them: the accelerometer (device 25), and the compass and location
   extensions (looked up by name: "qorCompass" or "Compass", "qorLocation" or "Location"): their records, member
   indices and the signatures for the call glue. */
#ifndef QOR_SENSORS_H
#define QOR_SENSORS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- accelerometer: entries 370-377; readings in thousandths of g */

/* qorAccelerometerGetInt: 1 while the accelerometer is available. */
#define QOR_ACCELEROMETER_AVAILABLE 0

typedef int32_t (*qorAccelerometerGetIntFn)(int32_t property);
typedef int32_t (*qorAccelerometerGetXFn)(void);
typedef int32_t (*qorAccelerometerGetYFn)(void);
typedef int32_t (*qorAccelerometerGetZFn)(void);
/* 0 once readings will follow; 1 when the accelerometer cannot start */
typedef int32_t (*qorAccelerometerStartFn)(void);
typedef void (*qorAccelerometerStopFn)(void);

/* ---- compass: a table of 4 members */

/* x and y are 1000 times the sine and cosine of the heading, turned with the display; z is 0; heading is in whole
   degrees, 0-359. */
typedef struct qorCompassHeadingData {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t heading;
} qorCompassHeadingData;

enum qorCompassMember {
    QOR_COMPASS_START = 0,
    QOR_COMPASS_STOP = 1,
    QOR_COMPASS_GET_HEADING = 2,
    QOR_COMPASS_GET_HEADING_DATA = 3,
    QOR_COMPASS_MEMBERS = 4,
};

/* 0 when started; 1 without a compass */
typedef int32_t (*qorCompassStartFn)(void);
typedef void (*qorCompassStopFn)(void);
/* the heading in degrees, or -1 while stopped or before the first reading */
typedef int32_t (*qorCompassGetHeadingFn)(void);
/* 0 with the record copied; 1 while stopped or before the first reading */
typedef int32_t (*qorCompassGetHeadingDataFn)(qorCompassHeadingData *out);

/* ---- location: a table of 10 members */

typedef struct qorLocationPosition {
    int64_t timestamp; /* the fix's date-time in 100-nanosecond ticks */
    double latitude;
    double longitude;
    double altitude; /* 0 when the fix has none */
    double horizontalAccuracy;
    double verticalAccuracy; /* 0 when the fix has none */
} qorLocationPosition;

typedef struct qorLocationCourse {
    double speed;     /* 0 when the fix has none */
    double heading;   /* 0 when the fix has none */
    double unused[4]; /* always -1.0 */
} qorLocationCourse;

typedef struct qorLocationExtendedData {
    int32_t counts[4];     /* -1 */
    uint8_t cleared[16];   /* zeroed with every fix */
    double value;          /* -1.0 */
    uint8_t reserved[640]; /* never written */
} qorLocationExtendedData;

enum qorLocationMember {
    QOR_LOCATION_REGISTER = 0,
    QOR_LOCATION_UNREGISTER = 1,
    QOR_LOCATION_RESERVED = 2,
    QOR_LOCATION_GET_ERROR = 3,
    QOR_LOCATION_START = 4,
    QOR_LOCATION_STOP = 5,
    QOR_LOCATION_GET = 6,
    QOR_LOCATION_GET_INT = 7,
    QOR_LOCATION_GET_EXTENDED_DATA = 8,
    QOR_LOCATION_GET_COURSE = 9,
    QOR_LOCATION_MEMBERS = 10,
};

/* The one callback id: called after every fix; its system data starts with the fix's qorLocationPosition, which
   later fixes overwrite. */
#define QOR_LOCATION_CALLBACK_FIX 0

/* qorLocationGetInt properties */
#define QOR_LOCATION_TYPE 0    /* 0, or 5 once a fix has arrived */
#define QOR_LOCATION_STARTED 1 /* 0 or 1 */
#define QOR_LOCATION_HAS_FIX 2 /* 0 or 1 */

typedef int32_t (*qorLocationCallback)(void *systemData, void *userData);
typedef int32_t (*qorLocationRegisterFn)(int32_t callbackId, qorLocationCallback fn, void *userData);
typedef int32_t (*qorLocationUnregisterFn)(int32_t callbackId, qorLocationCallback fn);
typedef int32_t (*qorLocationGetErrorFn)(void);
typedef int32_t (*qorLocationStartFn)(void);
typedef int32_t (*qorLocationStopFn)(void);
/* 0 with the last fix; 1 without one (the record zeroed) or while stopped (the record untouched) */
typedef int32_t (*qorLocationGetFn)(qorLocationPosition *out);
typedef int32_t (*qorLocationGetIntFn)(int32_t property);
typedef int32_t (*qorLocationGetExtendedDataFn)(qorLocationExtendedData *out);
typedef int32_t (*qorLocationGetCourseFn)(qorLocationCourse *out);

#ifdef __cplusplus
}
#endif

#endif

/* Store billing as the application sees it (qorWindowsStoreBilling): the member order of its function table, the
   members' signatures, the callback ids and the records each callback's systemData points to, and the error codes
   of the error callback. Fetch the table with qorExtGetFunctions("qorWindowsStoreBilling", table,
   QOR_STORE_MEMBER_COUNT * sizeof(void *)).

   Every result of the Store arrives as a callback, in a yield of the thread that registered it. A record and the
   texts it points to are valid until the callback returns; texts are UTF-8, a null pointer is an absent text.
   Licence flags, licence texts and receipt fields are relayed exactly as the front end's Store delivered them:
   the runtime checks no signature and interprets nothing, so any decision to trust them is the application's.

   Pointer fields are pointer-sized, so on this platform the records are wider than their 32-bit originals; the
   fields keep their order and each is aligned to its own size. */
#ifndef QOR_STORE_H
#define QOR_STORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QOR_STORE_MEMBER_REGISTER = 0,
    QOR_STORE_MEMBER_UNREGISTER = 1,
    QOR_STORE_MEMBER_RESERVED_2 = 2, /* returns 0 */
    QOR_STORE_MEMBER_GET_ERROR = 3,
    QOR_STORE_MEMBER_START = 4,
    QOR_STORE_MEMBER_GET_CURRENT_APP_DATA = 5,
    QOR_STORE_MEMBER_GET_LICENSE_INFORMATION = 6,
    QOR_STORE_MEMBER_LOAD_LISTING_INFORMATION = 7,
    QOR_STORE_MEMBER_LOAD_LISTING_INFORMATION_8 = 8, /* the same function as member 7 */
    QOR_STORE_MEMBER_REQUEST_PRODUCT_PURCHASE = 9,
    QOR_STORE_MEMBER_RESERVED_10 = 10, /* returns 1 */
    QOR_STORE_MEMBER_RESERVED_11 = 11, /* returns 1 */
    QOR_STORE_MEMBER_QUERY_APP_LICENSE_FLAG = 12,
    QOR_STORE_MEMBER_REQUEST_FIRST_ACTION = 13,
    QOR_STORE_MEMBER_REQUEST_SECOND_ACTION = 14,
    QOR_STORE_MEMBER_COUNT = 15
};

/* Callback ids, with the record systemData points to. */
enum {
    QOR_STORE_CALLBACK_ERROR = 0,           /* qorWindowsStoreBillingErrorData */
    QOR_STORE_CALLBACK_CURRENT_APP = 1,     /* qorWindowsStoreBillingCurrentAppData */
    QOR_STORE_CALLBACK_LISTING = 2,         /* qorWindowsStoreBillingListingInformation */
    QOR_STORE_CALLBACK_LICENSE = 3,         /* qorWindowsStoreBillingLicenseInformation */
    QOR_STORE_CALLBACK_PRODUCT_LICENSE = 4, /* qorWindowsStoreBillingProductLicenseData */
    QOR_STORE_CALLBACK_PRODUCT_RECEIPT = 5, /* CProductReceiptDataRT_native */
    QOR_STORE_CALLBACK_RESERVED_6 = 6,      /* never called */
    QOR_STORE_CALLBACK_UNFULFILLED = 7,     /* qorWindowsStoreBillingUnfulfilledConsumableList */
    QOR_STORE_CALLBACK_APP_RECEIPT = 8,     /* CApplicationReceiptDataRT_native */
    QOR_STORE_CALLBACK_BUY_FULL_STATUS = 9, /* int32_t */
    QOR_STORE_CALLBACK_COUNT = 10
};

/* The error field of the error callback. */
enum {
    QOR_STORE_ERROR_CURRENT_APP = 1, /* reading the app's data failed */
    QOR_STORE_ERROR_LISTING = 2,     /* loading the listing failed */
    QOR_STORE_ERROR_LICENSE = 3,     /* reading licences failed, or the product id is unknown */
    QOR_STORE_ERROR_PURCHASE = 4,    /* the purchase failed, or the product was not purchased */
    QOR_STORE_ERROR_PURCHASE_CANCELLED = 7,
    QOR_STORE_ERROR_FULFILMENT = 9,
    QOR_STORE_ERROR_FULFILMENT_CANCELLED = 10,
    QOR_STORE_ERROR_RECEIPT = 11 /* a receipt request failed or was cancelled, or a receipt was bad */
};

/* Buy-full statuses (callback 9). */
enum {
    QOR_STORE_BUY_FULL_UNKNOWN = 0,
    QOR_STORE_BUY_FULL_STATUS_4 = 4, /* the front end's 1 */
    QOR_STORE_BUY_FULL_STATUS_5 = 5, /* the front end's 2 */
    QOR_STORE_BUY_FULL_STATUS_7 = 7  /* the front end's 3 */
};

typedef struct qorWindowsStoreBillingErrorData {
    int32_t error;
    const char *message;
    const char *productId; /* the product the failure concerns, or null */
} qorWindowsStoreBillingErrorData;

typedef struct qorWindowsStoreBillingCurrentAppData {
    uint8_t licenseFlag1;
    uint8_t licenseFlag2;
    const char *appGuid; /* "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal */
    const char *appLink; /* the link's display form, or null */
    const char *licenseText;
} qorWindowsStoreBillingCurrentAppData;

typedef struct qorWindowsStoreBillingProductListing {
    const char *reserved1;
    const char *text3;
    const char *reserved2;
    int32_t reservedListCount;
    const char **reservedList;
    const char *text1;
    const char *text2;
    const char *reserved3;
    int32_t value;
} qorWindowsStoreBillingProductListing;

typedef struct qorWindowsStoreBillingListingInformation {
    const char *text1;
    const char *text2;
    const char *text3;
    int32_t value;
    const char *text4;
    int32_t productListingCount;
    /* productListingCount entries, each null when the front end did not set it; null when the count is 0 */
    qorWindowsStoreBillingProductListing **productListings;
} qorWindowsStoreBillingListingInformation;

typedef struct qorWindowsStoreBillingProductLicenseData {
    uint8_t flag1;
    uint8_t flag2;
    const char *productId;
} qorWindowsStoreBillingProductLicenseData;

typedef struct qorWindowsStoreBillingLicenseInformation {
    uint8_t licenseFlag1;
    uint8_t licenseFlag2;
    int32_t productLicenseCount;
    const char *licenseText;
    /* productLicenseCount entries, each null when the front end did not set it; null when the count is 0 */
    qorWindowsStoreBillingProductLicenseData **productLicenses;
} qorWindowsStoreBillingLicenseInformation;

typedef struct qorWindowsStoreBillingUnfulfilledConsumable {
    const char *text1;
    const char *text2;
    const char *text3;
} qorWindowsStoreBillingUnfulfilledConsumable;

typedef struct qorWindowsStoreBillingUnfulfilledConsumableList {
    uint32_t consumableCount;
    qorWindowsStoreBillingUnfulfilledConsumable **consumables; /* entries may be null; null when the count is 0 */
} qorWindowsStoreBillingUnfulfilledConsumableList;

/* One product of an application receipt. */
typedef struct ProductReceiptEntry {
    const char *text0;
    const char *text1;
    const char *text2;
    const char *text3;
    const char *text4;
    int32_t value;
} ProductReceiptEntry;

/* An application receipt (callback 8): its fields as the front end set them. */
typedef struct CApplicationReceiptDataRT_native {
    const char *text0;
    const char *text1;
    const char *text2;
    const char *text3;
    const char *text4;
    const char *text5;
    const char *text6;
    const char *text7;
    int32_t productReceiptCount;
    ProductReceiptEntry *productReceipts; /* productReceiptCount entries one after another, or null */
    const char *trailingText;
} CApplicationReceiptDataRT_native;

/* A product receipt (callback 5). The ...Copy fields repeat the field they are named after: the same pointer or
   number. */
typedef struct CProductReceiptDataRT_native {
    const char *text0;
    const char *text1;
    const char *text2;
    const char *text3;
    const char *text4;
    const char *text5;
    const char *text6;
    const char *text7;
    const char *text8;
    int32_t value;
    const char *text4Copy;
    const char *text5Copy;
    const char *text6Copy;
    const char *text9;
    const char *text7Copy;
    const char *text10;
    const char *text11;
    const char *text12;
    const char *text1Copy;
    int32_t valueCopy;
    const char *text13;
} CProductReceiptDataRT_native;

/* The callback of every id: systemData is the id's record. */
typedef int32_t (*qorWindowsStoreBillingCallbackFn)(void *systemData, void *userData);

typedef int32_t (*qorWindowsStoreBillingRegisterFn)(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn,
                                                    void *userData);
typedef int32_t (*qorWindowsStoreBillingUnregisterFn)(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn);
typedef int32_t (*qorWindowsStoreBillingReservedFn)(void);
/* The error of the last registration or unregistration, cleared by reading. */
typedef int32_t (*qorWindowsStoreBillingGetErrorFn)(void);
/* Hands the [InAppBilling] Win8BillingSimulateModeConfig setting to the front end's Store. 0; 1 when a value is
   set but there is no Store object or its call failed. */
typedef int32_t (*qorWindowsStoreBillingStartFn)(void);
/* Queue callback 1, or callback 0 with error 1. 0; 1 without a Store object. */
typedef int32_t (*qorWindowsStoreBillingGetCurrentAppDataFn)(void);
/* Null: queues callback 3 with the app's and its products' licences; a product id: callback 4 for that product.
   Failures queue callback 0 with error 3. 0; 1 without a Store object. */
typedef int32_t (*qorWindowsStoreBillingGetLicenseInformationFn)(const char *productId);
/* 0 when the Store started loading (the listing arrives as callback 2, or callback 0 with error 2); 1 otherwise. */
typedef int32_t (*qorWindowsStoreBillingLoadListingInformationFn)(void);
/* 0 when the Store started the purchase (a receipt arrives as callback 5, a failure as callback 0), also when the
   call failed (then callback 0 with error 4 is queued); 1 when it refused, or without a Store object. */
typedef int32_t (*qorWindowsStoreBillingRequestProductPurchaseFn)(const char *productId);
/* Writes the app's second licence flag into *flag. 0; 1 for a null pointer, without a Store object or when its
   call failed. */
typedef int32_t (*qorWindowsStoreBillingQueryAppLicenseFlagFn)(uint8_t *flag);
/* 0 when the Store answered true; 1 otherwise. What they ask for is the front end's business; the reference front
   end's Store delivers the application receipt (callback 8) for the first and the unfulfilled consumables
   (callback 7) for the second. */
typedef int32_t (*qorWindowsStoreBillingRequestActionFn)(void);

#ifdef __cplusplus
}
#endif

#endif

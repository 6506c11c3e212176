/* Uses the Store as an application would: it reads its app data and licences, loads the listing, buys one product
 * whose purchase delivers a receipt and one that is not purchased, asks for its application receipt, and writes
 * every callback it got, in order, into ram://store.txt. Without the Store extension or its object the report
 * says so. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "qor/call.h"
#include "qor/entries.h"
#include "qor/store.h"

/* Runs a fixed list of store requests one at a time and keeps a text record of each result and
   callback. The runtime enters it twice: a non-null argument hands over the function table kept in
   T, and a null argument then does the work through it. Requests are issued from the entry
   function, while onStore adds the answers to the same g_report buffer and counts them in
   g_callbacks. After each request that is answered by a callback, awaitCallbacks holds back the
   next one until the running total is reached, which keeps the report's order stable. The buffer
   goes to the file once, at the end of either path. */
const unsigned char _TzAppVersionMajor = 4;
const unsigned char _TzAppVersionMinor = 39;

static const qorPlatformFunctionTable *T;

static char g_report[8192];
static size_t g_used;
static int g_callbacks;

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* A line that does not fit leaves g_used where it was, so the next call writes over the cut text
   and writeReport leaves it out. g_used therefore stays below the buffer size and the remaining
   size passed to vsnprintf is at least 1. */
static void say(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_report + g_used, sizeof g_report - g_used, format, args);
    va_end(args);
    if (n > 0 && g_used + (size_t)n < sizeof g_report)
        g_used += (size_t)n;
}

/* Passing a null pointer to %s is undefined, so every string taken from the store's structures
   goes through here. */
static const char *shown(const char *text) { return text ? text : "(null)"; }

/* One handler serves all callback ids: the id travels as the user data given at registration and
   decides which type systemData is read as. Every call counts, including ids that only reach the
   default case, since awaitCallbacks waits on the total. */
static int32_t onStore(void *systemData, void *userData) {
    const int32_t id = (int32_t)(intptr_t)userData;
    ++g_callbacks;
    switch (id) {
    case QOR_STORE_CALLBACK_ERROR: {
        const qorWindowsStoreBillingErrorData *e = systemData;
        say("error %d \"%s\" %s\n", e->error, shown(e->message), shown(e->productId));
        break;
    }
    case QOR_STORE_CALLBACK_CURRENT_APP: {
        const qorWindowsStoreBillingCurrentAppData *a = systemData;
        /* The two flags print side by side without a separator, so 1 and 0 read "flags=10". */
        say("app %s %s flags=%d%d license=%s\n", shown(a->appGuid), shown(a->appLink), a->licenseFlag1, a->licenseFlag2,
            shown(a->licenseText));
        break;
    }
    case QOR_STORE_CALLBACK_LISTING: {
        const qorWindowsStoreBillingListingInformation *l = systemData;
        say("listing %s %s %s %d %s count=%d\n", shown(l->text1), shown(l->text2), shown(l->text3), l->value,
            shown(l->text4), l->productListingCount);
        /* The listings are an array of pointers that may hold nulls; a null one still gets a line,
           so the entry lines match the count. */
        for (int32_t i = 0; i < l->productListingCount; ++i) {
            const qorWindowsStoreBillingProductListing *p = l->productListings[i];
            if (p)
                say("  entry %d %s %s %s %d\n", i, shown(p->text1), shown(p->text2), shown(p->text3), p->value);
            else
                say("  entry %d none\n", i);
        }
        break;
    }
    case QOR_STORE_CALLBACK_LICENSE: {
        const qorWindowsStoreBillingLicenseInformation *l = systemData;
        say("licenses flags=%d%d license=%s count=%d\n", l->licenseFlag1, l->licenseFlag2, shown(l->licenseText),
            l->productLicenseCount);
        /* Null entries are skipped without a line here, so fewer license lines than the count
           means that some were null. */
        for (int32_t i = 0; i < l->productLicenseCount; ++i) {
            const qorWindowsStoreBillingProductLicenseData *p = l->productLicenses[i];
            if (p)
                say("  license %s flags=%d%d\n", shown(p->productId), p->flag1, p->flag2);
        }
        break;
    }
    case QOR_STORE_CALLBACK_PRODUCT_LICENSE: {
        const qorWindowsStoreBillingProductLicenseData *p = systemData;
        say("product license %s flags=%d%d\n", shown(p->productId), p->flag1, p->flag2);
        break;
    }
    case QOR_STORE_CALLBACK_PRODUCT_RECEIPT: {
        const CProductReceiptDataRT_native *r = systemData;
        /* The copies of text1 and text4 are compared as pointers, not as text: same=1 needs both
           to share the original's address and the value to be equal. */
        say("product receipt text0=%s text1=%s text4=%s value=%d text13=%s same=%d\n", shown(r->text0), shown(r->text1),
            shown(r->text4), r->value, shown(r->text13),
            r->text1Copy == r->text1 && r->text4Copy == r->text4 && r->valueCopy == r->value);
        break;
    }
    case QOR_STORE_CALLBACK_APP_RECEIPT: {
        const CApplicationReceiptDataRT_native *r = systemData;
        say("app receipt text0=%s trailing=%s products=%d\n", shown(r->text0), shown(r->trailingText),
            r->productReceiptCount);
        /* The receipts lie in the array as whole structures, not pointers, so there is no null
           entry to test for. */
        for (int32_t i = 0; i < r->productReceiptCount; ++i)
            say("  product %s %d\n", shown(r->productReceipts[i].text0), r->productReceipts[i].value);
        break;
    }
    case QOR_STORE_CALLBACK_BUY_FULL_STATUS:
        say("buy full %d\n", *(const int32_t *)systemData);
        break;
    default:
        say("callback %d\n", id);
        break;
    }
    return 0;
}

static void writeReport(void) {
    int32_t h = QOR_CALL(T, 1, qorFileOpenFn, qorFileOpen, "ram://store.txt", "wb");
    if (h == 0)
        return;
    QOR_CALL(T, 1, qorFileWriteFn, qorFileWrite, g_report, 1, (int32_t)g_used, h);
    QOR_CALL(T, 1, qorFileCloseFn, qorFileClose, h);
}

/* Yields until `count` callbacks have run in all, for at most about five seconds. */
static void awaitCallbacks(int count) {
    /* The count is a total since the start, not a number of new callbacks. It is tested before
       each 10 ms yield, so an answer that is already in costs no wait. Running out of time is not
       reported here: a request that gets no callback also makes the later waits run their full 500
       rounds, unless another callback makes up the number. */
    for (int i = 0; i < 500 && g_callbacks < count; ++i)
        QOR_CALL(T, 1, qorDeviceYieldFn, qorDeviceYield, 10);
}

const char *_TzAppEntry(const void *argument) {
    if (argument != NULL) {
        T = (const qorPlatformFunctionTable *)argument;
        return NULL;
    }
    /* The extension fills this with untyped function pointers, so each use must pair a
       QOR_STORE_MEMBER_ index with its matching function type. The size passed below is in bytes,
       not in members. */
    void *s[QOR_STORE_MEMBER_COUNT];
    if (QOR_CALL(T, 1, qorExtGetFunctionsFn, qorExtGetFunctions, "qorWindowsStoreBilling", s, (int32_t)sizeof s) != 0) {
        say("store=unavailable\n");
        writeReport();
        return NULL;
    }
    /* Every id is registered before the start and the first request, so that no answer can come
       before its handler. */
    for (int32_t id = 0; id < QOR_STORE_CALLBACK_COUNT; ++id)
        ((qorWindowsStoreBillingRegisterFn)s[QOR_STORE_MEMBER_REGISTER])(id, onStore, (void *)(intptr_t)id);
    say("start=%d\n", ((qorWindowsStoreBillingStartFn)s[QOR_STORE_MEMBER_START])());
    /* 9 is a marker: if the report shows flag=9, the query did not write the flag. */
    uint8_t flag = 9;
    /* Called on its own because C does not fix the order in which arguments are evaluated; inside
       say, flag could be read before the query had set it. */
    const int32_t queried =
        ((qorWindowsStoreBillingQueryAppLicenseFlagFn)s[QOR_STORE_MEMBER_QUERY_APP_LICENSE_FLAG])(&flag);
    say("query=%d flag=%d\n", queried, flag);
    /* The request runs while say's arguments are evaluated, so a callback made during the request
       itself would be logged above this line. The same holds for the requests below. */
    say("app data=%d\n", ((qorWindowsStoreBillingGetCurrentAppDataFn)s[QOR_STORE_MEMBER_GET_CURRENT_APP_DATA])());
    awaitCallbacks(1);
    say("licenses=%d\n",
        ((qorWindowsStoreBillingGetLicenseInformationFn)s[QOR_STORE_MEMBER_GET_LICENSE_INFORMATION])(NULL));
    awaitCallbacks(2);
    say("product license=%d\n",
        ((qorWindowsStoreBillingGetLicenseInformationFn)s[QOR_STORE_MEMBER_GET_LICENSE_INFORMATION])("shield"));
    awaitCallbacks(3);
    say("listing=%d\n",
        ((qorWindowsStoreBillingLoadListingInformationFn)s[QOR_STORE_MEMBER_LOAD_LISTING_INFORMATION])());
    awaitCallbacks(4);
    say("buy sword=%d\n",
        ((qorWindowsStoreBillingRequestProductPurchaseFn)s[QOR_STORE_MEMBER_REQUEST_PRODUCT_PURCHASE])("sword"));
    awaitCallbacks(5);
    say("buy shield=%d\n",
        ((qorWindowsStoreBillingRequestProductPurchaseFn)s[QOR_STORE_MEMBER_REQUEST_PRODUCT_PURCHASE])("shield"));
    awaitCallbacks(6);
    say("receipt=%d\n", ((qorWindowsStoreBillingRequestActionFn)s[QOR_STORE_MEMBER_REQUEST_FIRST_ACTION])());
    awaitCallbacks(7);
    /* Seven means one callback for each awaited request; any other number shows a missing or an
       additional one. */
    say("callbacks=%d\n", g_callbacks);
    writeReport();
    return NULL;
}

/* The front end's services as the application sees them: the clipboard (qorClipboard), e-mail (qorEMail), the
   image picker (qorImagePicker), opening a URL (qorOSExec, also named qorExtOSExec) and reading a line of text
   (qorOSReadString). For each: the member order of its function table, the members' signatures and the records
   they take or hand out. Fetch a table with qorExtGetFunctions(NAME, table, COUNT * sizeof(void *)).
   Pointer fields are pointer-sized, so on this platform the records are wider than their 32-bit originals; the
   fields keep their order. Every member that needs the front end returns its failure value, and calls nothing,
   while the front end has no object for the service; a front-end call that fails gives the failure value with
   error 6 on the extension (read with its GetError member, or qorExtGetDeviceError with its name's hash). */
#ifndef QOR_SERVICES_H
#define QOR_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- qorClipboard: text on the system clipboard ---- */

enum {
    QOR_CLIPBOARD_MEMBER_RESERVED = 0,
    QOR_CLIPBOARD_MEMBER_GET_ERROR = 1,
    QOR_CLIPBOARD_MEMBER_SET_TEXT = 2,
    QOR_CLIPBOARD_MEMBER_GET_TEXT = 3,
    QOR_CLIPBOARD_MEMBER_COUNT = 4
};

typedef int32_t (*qorClipboardReservedFn)(void); /* 0 */
typedef int32_t (*qorClipboardGetErrorFn)(void);
/* 0 when the front end took the text; 1 when it refused, for a null or empty text (or one that is not UTF-8), or
   without a clipboard. */
typedef int32_t (*qorClipboardSetTextFn)(const char *text);
/* The bytes copied into buffer (the text cut to size - 1 bytes at a character boundary, then a zero); 0 when the
   clipboard holds no text (the buffer untouched) or for a null buffer or a size below 1; -1 without a
   clipboard. */
typedef int32_t (*qorClipboardGetTextFn)(char *buffer, int32_t size);

/* ---- qorEMail: a mail for the user to send ---- */

/* Only filePath is read: a file-system path, with or without a drive prefix. The other fields are the
   application's. */
typedef struct qorEMailAttachment {
    void *reserved1;
    void *reserved2;
    void *reserved3;
    const char *filePath;
} qorEMailAttachment;

/* Texts are UTF-8 and may be null. An address list with count 0 gives no list; a null address an empty one.
   Attachments whose files cannot be found are left out. */
typedef struct qorEMailMessage {
    const char *subject;
    const char *const *toAddresses;
    uint32_t toCount;
    const char *const *ccAddresses;
    uint32_t ccCount;
    const char *const *bccAddresses;
    uint32_t bccCount;
    const char *body;
    uint8_t isHtml; /* non-zero: the body is HTML */
    const qorEMailAttachment *attachments;
    uint32_t attachmentCount;
} qorEMailMessage;

enum { QOR_EMAIL_MEMBER_IS_AVAILABLE = 0, QOR_EMAIL_MEMBER_SEND_MAIL = 1, QOR_EMAIL_MEMBER_COUNT = 2 };

typedef uint8_t (*qorEMailIsAvailableFn)(void); /* a bool: 1 or 0 (0 without a mail object) */
/* 0 when the front end accepted the mail; 1 when it refused, for a null message, or without a mail object. */
typedef int32_t (*qorEMailSendMailFn)(const qorEMailMessage *message);

/* ---- qorImagePicker: picking images or videos, and saving one ---- */

typedef enum qorImagePickerType {
    QOR_IMAGE_PICKER_JPEG = 1,
    QOR_IMAGE_PICKER_PNG = 2,
    QOR_IMAGE_PICKER_BMP = 3,
    QOR_IMAGE_PICKER_GIF = 4,
    QOR_IMAGE_PICKER_VIDEO = 5,
    QOR_IMAGE_PICKER_UNCLASSIFIED = 7 /* a pick of this type is refused */
} qorImagePickerType;

/* A picked item, and what a save takes. A path item's data is UTF-8 and its length counts the terminating zero. */
typedef struct qorImagePickerItem {
    int32_t type;
    void *data;
    int32_t length; /* bytes at data */
    uint8_t isPath;
} qorImagePickerItem;

/* The extension's globals (qorExtGetGlobals): the picked items so far, one after another. */
typedef struct ImagePickerResults {
    qorImagePickerItem *table;
    int32_t count;
    int32_t capacity;
} ImagePickerResults;

/* Callback ids; both carry a pointer to an int32_t. */
enum {
    QOR_IMAGE_PICKER_CALLBACK_SAVE = 0, /* a save that succeeded (0); a failed one drops its callback unrun */
    QOR_IMAGE_PICKER_CALLBACK_PICK = 1, /* the pick's answer, or the status the front end finished with */
    QOR_IMAGE_PICKER_CALLBACK_COUNT = 2
};

/* Error codes of qorImagePickerGetError beyond the common ones (1 bad argument, 6 a file could not be opened or
   the front end failed, 8 out of memory), with what the front end sets. */

enum {
    QOR_IMAGE_PICKER_MEMBER_RESERVED = 0,
    QOR_IMAGE_PICKER_MEMBER_GET_ERROR = 1,
    QOR_IMAGE_PICKER_MEMBER_PICK = 2,
    QOR_IMAGE_PICKER_MEMBER_PICK_ALTERNATE = 3,
    QOR_IMAGE_PICKER_MEMBER_GET_RESULT_COUNT = 4,
    QOR_IMAGE_PICKER_MEMBER_GET_RESULT = 5,
    QOR_IMAGE_PICKER_MEMBER_CLEAR_RESULTS = 6,
    QOR_IMAGE_PICKER_MEMBER_SAVE_ITEM = 7,
    QOR_IMAGE_PICKER_MEMBER_COUNT = 8
};

/* The pick callback runs once per pick, in a yield of the thread that picked: systemData points to the int32_t
   answer or status. */
typedef int32_t (*qorImagePickerPickCallbackFn)(void *systemData, void *userData);
/* The save callback gets the item it was given for, then a pointer to the int32_t result. */
typedef int32_t (*qorImagePickerSaveCallbackFn)(void *item, void *systemData, void *userData);

typedef int32_t (*qorImagePickerReservedFn)(void);
typedef int32_t (*qorImagePickerGetErrorFn)(void);
/* The front end's answer, or -1 (a pick of type 7, a negative count, or no picker). The four values after the
   count are not read. A pick with a callback drops the callback of an earlier pick that has not run yet. */
typedef int32_t (*qorImagePickerPickFn)(int32_t type, int32_t count, int32_t unused1, int32_t unused2, int32_t unused3,
                                        int32_t unused4, qorImagePickerPickCallbackFn fn);
typedef int32_t (*qorImagePickerGetResultCountFn)(void);
/* Null with error 1 for an index outside 0..count-1. The record stays readable until the results are cleared. */
typedef qorImagePickerItem *(*qorImagePickerGetResultFn)(int32_t index);
typedef int32_t (*qorImagePickerClearResultsFn)(void); /* 0 */
/* 0 when the front end saved the item, 1 otherwise (then no callback comes). A path item's file is read through
   the file system, only as far as its length allows for the path. */
typedef int32_t (*qorImagePickerSaveItemFn)(qorImagePickerItem *item, qorImagePickerSaveCallbackFn fn);

/* ---- qorOSExec (qorExtOSExec): opening a URL with the system's handler ---- */

enum { QOR_OSEXEC_MEMBER_EXECUTE = 0, QOR_OSEXEC_MEMBER_COUNT = 1 };

/* 0 when the URL was handed to the system's launcher; 1 for a null or empty URL, one that is not an absolute URI,
   a launch that failed, or no way to reach the front end's UI thread. With a non-zero exit flag the application
   then ends as with qorDeviceExit(0), whatever the result. */
typedef int32_t (*qorOSExecExecuteFn)(const char *url, uint8_t exitFlag);

/* ---- qorOSReadString: a line of text from the user ---- */

enum {
    QOR_OSREADSTRING_MEMBER_READ = 0,
    QOR_OSREADSTRING_MEMBER_READ_WITH_DEFAULT = 1,
    QOR_OSREADSTRING_MEMBER_READ_2 = 2,              /* the same function as member 0 */
    QOR_OSREADSTRING_MEMBER_READ_WITH_DEFAULT_3 = 3, /* the same function as member 1 */
    QOR_OSREADSTRING_MEMBER_COUNT = 4
};

/* The answer buffer's size: an answer is cut to 1023 bytes at a character boundary. */
enum { QOR_OSREADSTRING_ANSWER_SIZE = 1024 };

/* The user's answer as UTF-8 in the calling thread's answer buffer, valid until the thread's next request; null
   when the user cancelled or answered nothing, without a text-entry object, on a thread the runtime does not
   know, or when a quit was requested meanwhile. The thread yields (its events and timers run) until the answer
   is there; a thread asked to exit meanwhile ends. */
typedef const char *(*qorOSReadStringReadFn)(const char *prompt, int32_t flags);
typedef const char *(*qorOSReadStringReadWithDefaultFn)(const char *prompt, const char *defaultText, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif

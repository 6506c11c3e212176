// The platform's storage types that the front-end interfaces name. They appear only as pointers there, so
// their declarations suffice; the platform's storage headers (platform/storage/) define them, and code that
// calls their methods or makes them includes those.
#pragma once

struct IBuffer;
struct IRandomAccessStream;
struct IStorageFile;

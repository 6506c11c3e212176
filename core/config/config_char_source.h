// Where the configuration parser reads its text from: one character at a time, as the file entries give it.
#pragma once

#include <cstddef>
#include <cstdint>

class ConfigCharSource {
public:
    virtual ~ConfigCharSource() = default;
    // True once the whole text has been read.
    virtual bool atEnd() = 0;
    // The next byte (0-255), or -1 when none can be read (end of text or a read error).
    virtual int32_t getChar() = 0;
};

// A text held in memory.
class ConfigTextSource final : public ConfigCharSource {
public:
    ConfigTextSource(const char *data, size_t size) : data_(data), size_(size) {}
    bool atEnd() override { return pos_ >= size_; }
    int32_t getChar() override { return pos_ < size_ ? static_cast<unsigned char>(data_[pos_++]) : -1; }

private:
    const char *data_;
    size_t size_;
    size_t pos_ = 0;
};

// The file entries that read an open file handle character by character.
struct ConfigFileAccess {
    int32_t (*getChar)(int32_t handle); // the next byte, or -1
    int32_t (*atEnd)(int32_t handle);   // non-zero at the end of the file
};

// Installs the file entries the parser reads handles through; null uninstalls them.
void configSetFileAccess(const ConfigFileAccess *access);

// An open file handle read through the installed file entries. Without them, nothing can be read: the
// source is not at its end and every read fails.
class ConfigFileSource final : public ConfigCharSource {
public:
    explicit ConfigFileSource(int32_t handle);
    bool atEnd() override;
    int32_t getChar() override;

private:
    int32_t handle_;
    const ConfigFileAccess *access_;
};

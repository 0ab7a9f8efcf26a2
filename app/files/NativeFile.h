#pragma once

// One file through the system's own calls: every failure keeps the system's
// error code (SystemError.h turns it into a reason), and nothing is buffered,
// so a write that returns true is with the system.

#include "SystemError.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace app {

class NativeFile {
public:
    enum class Mode {
        Read,       // an existing file, read only
        Append,     // created when missing; every write goes to its end
        Update,     // an existing file, read and written where asked; nothing is cut
        CreateNew,  // a new file, read and written; fails when the name is taken
    };

    NativeFile() = default;
    ~NativeFile();  // closes; an error then is not looked at
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool Open(const QString& path, Mode mode);
    // All of `data`, at the end in Append mode, else at the current position;
    // false when not all of it was written.
    bool Write(const QByteArray& data);
    bool WriteAt(qint64 offset, const QByteArray& data);
    bool ReadAll(QByteArray& data);
    // At most `size` bytes from the start; a device may say it has none.
    bool ReadStart(QByteArray& data, qint64 size);
    qint64 size() const { return size_; }  // as found at Open, then as written
    bool Resize(qint64 size);
    // To the disk; a system that cannot say (a device) is taken at its word.
    bool Sync();
    // The last chance for an error of a write the system had deferred.
    bool Close();

    bool isOpen() const;
    const QString& path() const { return path_; }
    SystemError error() const { return error_; }

    // Replaces `to` by `from` in one step.
    static bool Rename(const QString& from, const QString& to, SystemError& error);
    static void Remove(const QString& path);

    // Tests only: a disk that fills up, where no real one can be had. It has
    // `spaceLeft` bytes; a write that would grow a file beyond them writes
    // what fits and fails with the platform's disk-full error, as a full disk
    // does, and a file cut or removed gives its room back. A folder that
    // takes no new files refuses CreateNew with access denied. Without a
    // value the disk is as it is.
    struct TestDisk {
        qint64 spaceLeft = 0;
        bool takesNewFiles = true;
    };
    static void setTestDisk(std::optional<TestDisk> disk);

private:
    bool fail();
    bool writeAt(std::optional<qint64> offset, const QByteArray& data);
    // The system's part of a write: up to `allowed` bytes of data at `at`,
    // counted in `done`; false (the reason kept) when a call failed.
    bool writeSome(qint64 at, const QByteArray& data, qint64 allowed, qint64& done);
    bool readSome(QByteArray& chunk, qint64 most);  // empty at the end
    // The test disk's accounting.
    qint64 allowed(qint64 at, qint64 size) const;
    void grew(qint64 end);
    void shrunk(qint64 size);
    bool refusedByTestDisk(Mode mode);
    static void freeOnTestDisk(const QString& path);

    QString path_;
    SystemError error_ = 0;
    qint64 size_ = 0;
    qint64 position_ = 0;  // of the next Write outside Append mode
    bool append_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace app

/*
 * Reads and writes files directly through the system's calls, Win32 on Windows and POSIX
 * elsewhere. Open sets up the handle, the append flag, the position and the known size. Both kinds
 * of write then meet in writeAt, which asks allowed() how much may go out, passes that to the
 * platform's writeSome and books the growth with grew(). A failed call on an open file returns
 * false and leaves its code in error_, while Rename hands the code back through a parameter. An
 * optional test disk imitates a full disk or a folder that takes no new files.
 */
#include "NativeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace app {

namespace {

// Shared by all NativeFile objects of the process, so they draw on the same spaceLeft. While it is
// empty, the limits and the bookkeeping of space are off.
std::optional<NativeFile::TestDisk> testDisk;

#ifdef _WIN32
std::wstring wide(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }
HANDLE handleOf(void* h) { return static_cast<HANDLE>(h); }
#endif

}  // namespace

void NativeFile::setTestDisk(std::optional<TestDisk> disk) { testDisk = disk; }

// The room a write may take on the test disk: what it overwrites and what is left.
qint64 NativeFile::allowed(qint64 at, qint64 size) const {
    if (!testDisk) return size;
    // With size_ 100 and spaceLeft 10, 50 bytes at offset 80 overwrite 20 and may add 10, so 30
    // are allowed.
    return std::min<qint64>(size, std::max<qint64>(0, size_ - at) + testDisk->spaceLeft);
}

void NativeFile::grew(qint64 end) {
    // Only growth past the old end costs space: the 30 bytes at 80 end at 110 and take 10. An
    // overwrite inside the file costs nothing.
    if (testDisk && end > size_) testDisk->spaceLeft -= end - size_;
    size_ = std::max(size_, end);
}

void NativeFile::shrunk(qint64 size) {
    if (testDisk && size < size_) testDisk->spaceLeft += size_ - size;
    size_ = size;
}

bool NativeFile::refusedByTestDisk(Mode mode) {
    if (!testDisk || mode != Mode::CreateNew || testDisk->takesNewFiles) return false;
    // Set here because no system call has failed, so fail() would pick up an unrelated code.
    error_ = AccessDeniedError();
    return true;
}

void NativeFile::freeOnTestDisk(const QString& path) {
    // Has to run before the file is deleted, while its size can still be read; a missing file
    // counts as 0.
    if (testDisk) testDisk->spaceLeft += QFileInfo(path).size();
}

NativeFile::~NativeFile() {
    if (isOpen()) Close();
}

// Must directly follow the failed call, before another one replaces the system's last error. It
// returns false so that callers can write `return fail()`.
bool NativeFile::fail() {
#ifdef _WIN32
    error_ = static_cast<SystemError>(GetLastError());
#else
    error_ = errno;
#endif
    return false;
}

#ifdef _WIN32

bool NativeFile::isOpen() const { return handle_ != nullptr; }

bool NativeFile::Open(const QString& path, Mode mode) {
    if (isOpen()) Close();
    path_ = path;
    error_ = 0;
    if (refusedByTestDisk(mode)) return false;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
    case Mode::Read: access = GENERIC_READ; break;
    case Mode::Append:
        // Append access without general write access makes the system put the data at the end of
        // the file. GetFileSizeEx below needs the right to read attributes.
        access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        disposition = OPEN_ALWAYS;
        break;
    case Mode::Update: break;
    case Mode::CreateNew: disposition = CREATE_NEW; break;
    }
    // Others may read and write the file meanwhile, but without FILE_SHARE_DELETE it cannot be
    // renamed or deleted until it is closed.
    const HANDLE h = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail();
    handle_ = h;
    append_ = mode == Mode::Append;
    position_ = 0;
    LARGE_INTEGER size{};
    size_ = GetFileSizeEx(h, &size) ? size.QuadPart : 0;
    return true;
}

bool NativeFile::writeSome(qint64 at, const QByteArray& data, qint64 allowed, qint64& done) {
    while (done < allowed) {
        // WriteFile counts in 32 bits, so a large block goes out in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<qint64>(allowed - done, 1 << 30));
        DWORD written = 0;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(static_cast<quint64>(at + done) & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(static_cast<quint64>(at + done) >> 32);
        // Appending, the system puts every write at the end whatever the offset.
        if (!WriteFile(handleOf(handle_), data.constData() + done, chunk, &written, append_ ? nullptr : &where))
            return fail();
        // No progress without an error ends the loop; writeAt sees the shortfall in `done` and
        // reports a full disk.
        if (written == 0) break;
        done += written;
    }
    return true;
}

bool NativeFile::readSome(QByteArray& chunk, qint64 most) {
    chunk.resize(most);
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), chunk.data(), static_cast<DWORD>(most), &got, nullptr)) return fail();
    chunk.resize(static_cast<qsizetype>(got));
    return true;
}

bool NativeFile::Resize(qint64 size) {
    LARGE_INTEGER to{};
    to.QuadPart = size;
    if (!SetFilePointerEx(handleOf(handle_), to, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(handle_)))
        return fail();
    shrunk(size);
    return true;
}

bool NativeFile::Sync() { return FlushFileBuffers(handleOf(handle_)) ? true : fail(); }

bool NativeFile::Close() {
    const HANDLE h = handleOf(handle_);
    // Cleared before the call, so the object counts as closed even if closing fails, and the
    // destructor does not close the handle twice.
    handle_ = nullptr;
    return CloseHandle(h) ? true : fail();
}

bool NativeFile::Rename(const QString& from, const QString& to, SystemError& error) {
    // Replaces an existing target, as rename does on POSIX. Without MOVEFILE_COPY_ALLOWED a move
    // to another volume fails.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = static_cast<SystemError>(GetLastError());
    return false;
}

void NativeFile::Remove(const QString& path) {
    freeOnTestDisk(path);
    DeleteFileW(wide(path).c_str());
}

#else

bool NativeFile::isOpen() const { return fd_ >= 0; }

bool NativeFile::Open(const QString& path, Mode mode) {
    if (isOpen()) Close();
    path_ = path;
    error_ = 0;
    if (refusedByTestDisk(mode)) return false;
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Append: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
    case Mode::Update: flags |= O_RDWR; break;
    case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) return fail();
    fd_ = fd;
    append_ = mode == Mode::Append;
    position_ = 0;
    struct stat st {};
    size_ = fstat(fd, &st) == 0 ? st.st_size : 0;
    return true;
}

bool NativeFile::writeSome(qint64 at, const QByteArray& data, qint64 allowed, qint64& done) {
    while (done < allowed) {
        const auto chunk = static_cast<size_t>(allowed - done);
        // pwrite leaves the descriptor's own offset, from which readSome reads, where it was.
        const ssize_t written = append_ ? ::write(fd_, data.constData() + done, chunk)
                                        : ::pwrite(fd_, data.constData() + done, chunk, static_cast<off_t>(at + done));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail();
        if (written == 0) break;
        done += written;
    }
    return true;
}

bool NativeFile::readSome(QByteArray& chunk, qint64 most) {
    chunk.resize(most);
    for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), static_cast<size_t>(most));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail();
        chunk.resize(static_cast<qsizetype>(got));
        return true;
    }
}

bool NativeFile::Resize(qint64 size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail();
    shrunk(size);
    return true;
}

bool NativeFile::Sync() {
    if (::fsync(fd_) == 0) return true;
    // A device or pipe cannot be synchronised; that is no failure of the write.
    if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) return true;
    return fail();
}

bool NativeFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux; the data went with it.
    if (::close(fd) == 0 || errno == EINTR) return true;
    return fail();
}

bool NativeFile::Rename(const QString& from, const QString& to, SystemError& error) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    error = errno;
    return false;
}

void NativeFile::Remove(const QString& path) {
    freeOnTestDisk(path);
    ::unlink(QFile::encodeName(path).constData());
}

#endif

bool NativeFile::writeAt(std::optional<qint64> offset, const QByteArray& data) {
    // Without an offset the write continues at position_, or at the known end when appending.
    // After a Write of 10 bytes to a newly opened file, a WriteAt at 4 leaves position_ at 10, and
    // the next Write goes on there.
    const qint64 at = offset.value_or(append_ ? size_ : position_);
    qint64 done = 0;
    if (!writeSome(at, data, allowed(at, data.size()), done)) return false;
    // Booked before the shortfall is checked, since the bytes of a short write are in the file
    // too.
    grew(at + done);
    if (!offset) position_ = at + done;
    if (done < data.size()) {
        error_ = DiskFullError();
        return false;
    }
    return true;
}

// For 100000 bytes it reads 65536 and then asks for 34464. A file that ends earlier gives shorter
// data and still returns true, so the caller has to check the length.
bool NativeFile::ReadStart(QByteArray& data, qint64 size) {
    data.clear();
    // Read in full: a regular file of `size` bytes ends there anyway.
    while (data.size() < size) {
        QByteArray chunk;
        if (!readSome(chunk, std::min<qint64>(size - data.size(), 65536))) return false;
        if (chunk.isEmpty()) break;
        data += chunk;
    }
    return true;
}

// Stops at the first empty chunk and not at size_, so it also takes in what was added after Open.
bool NativeFile::ReadAll(QByteArray& data) {
    data.clear();
    for (;;) {
        QByteArray chunk;
        if (!readSome(chunk, 65536)) return false;
        if (chunk.isEmpty()) return true;
        data += chunk;
    }
}

bool NativeFile::Write(const QByteArray& data) { return writeAt(std::nullopt, data); }

bool NativeFile::WriteAt(qint64 offset, const QByteArray& data) { return writeAt(offset, data); }

}  // namespace app

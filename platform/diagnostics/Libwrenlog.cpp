/*
 * Packs the log files and a copy of the test store into one tar archive, gzip-compressed on
 * request, and returns its path. wrenlogWithMetadata() admits one capture at a time through an
 * atomic flag, runs the test hook and calls capture(). That builds everything in a scratch folder:
 * first the store copy, then the archive, which is synced to disk and only then moved to the
 * captures folder. Cleanup rests on destructors, so each early error return also clears the flag,
 * closes descriptors and removes the scratch folder.
 */
#include "platform/diagnostics/Libwrenlog.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/Text.h"
#include "platform/persistence/SqliteConnection.h"

namespace platform::diagnostics {

namespace fs = std::filesystem;
using foundation::Error;
using foundation::Result;

namespace {

std::atomic<bool>& captureRunning() {
    static std::atomic<bool> running{false};
    return running;
}

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

std::function<void()>& startedHook() {
    static std::function<void()> hook;
    return hook;
}

const foundation::TestResetRegistration resetHook("diagnostic capture hook", [] {
    std::lock_guard lock(hookMutex());
    startedHook() = nullptr;
});

Error captureError(CaptureErrorCode code, std::string description) {
    return Error::withDescription(kCaptureErrorDomain, code, std::move(description));
}

Error fileError(const std::string& what, int error) {
    return captureError(kErrorCaptureFile, what + ": " + std::strerror(error));
}

// Clears the running flag when the capture ends, however it ends.
struct RunningFlag {
    ~RunningFlag() { captureRunning().store(false); }
};

// A descriptor closed when it ends.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A private folder (0700) removed with its contents when it ends.
struct ScratchFolder {
    fs::path path;
    explicit ScratchFolder(fs::path p) : path(std::move(p)) {}
    // The source's path is emptied explicitly, as a moved-from path has no guaranteed content;
    // otherwise both destructors could remove the folder.
    ScratchFolder(ScratchFolder&& other) noexcept : path(std::exchange(other.path, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

Result<ScratchFolder> makeScratchFolder() {
    std::string pattern = (foundation::Folders::temporary() / "capture-XXXXXX").string();
    // mkdtemp() replaces the six X in place, so afterwards `pattern` holds the name of the folder
    // it made.
    if (!::mkdtemp(pattern.data())) return fileError("cannot make a scratch folder", errno);
    return ScratchFolder(pattern);
}

std::string timeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    // Gives 15 characters in UTC, such as 19700101-000000 for the epoch, well within the buffer.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

// The test store copied through SQLite's backup interface into `destination`, a new private
// file; nothing when there is no store.
Result<bool> copyStore(const fs::path& store, const fs::path& destination) {
    struct stat st {};
    if (::lstat(store.c_str(), &st) != 0) {
        // A missing store is no error: false lets the capture go on with the logs alone. As
        // lstat() does not follow links, a link in the store's place fails the check below.
        if (errno == ENOENT) return false;
        return fileError("cannot read the test store", errno);
    }
    if (!S_ISREG(st.st_mode)) return captureError(kErrorCaptureFile, "the test store is not a regular file");
    {
        // Creating the file here fixes its mode at 0600 and fails if the name is taken; SQLite
        // then opens the empty file as a new database. The block closes the descriptor before
        // that, since closing it later would drop the POSIX locks this process holds on the file.
        Descriptor created{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (created.fd < 0) return fileError("cannot create the store copy", errno);
    }
    using persistence::sqlite::Connection;
    auto source = TRY(Connection::open(store.string(), Connection::Mode::ReadOnly));
    // Waits up to 5 seconds for a lock held by another user of the store before giving up.
    source->setBusyTimeout(5000);
    auto copy = TRY(Connection::open(destination.string()));
    TRY(copy->copyFrom(*source));
    // One self-contained file: no write-ahead log beside it.
    TRY(copy->exec("PRAGMA journal_mode=DELETE"));
    return true;
}

// Writes archives with libarchive; every failure becomes a capture error.
class TarWriter {
public:
    TarWriter() : archive_(archive_write_new()) {}
    ~TarWriter() {
        if (archive_) archive_write_free(archive_);
    }
    TarWriter(const TarWriter&) = delete;
    TarWriter& operator=(const TarWriter&) = delete;

    Result<void> open(int fd, bool compress) {
        if (!archive_) return captureError(kErrorCaptureFile, "cannot start an archive");
        // Format and filter have to be set before the archive is opened on the descriptor.
        if (archive_write_set_format_pax_restricted(archive_) != ARCHIVE_OK) return failed("archive format");
        if (compress && archive_write_add_filter_gzip(archive_) != ARCHIVE_OK) return failed("gzip filter");
        if (archive_write_open_fd(archive_, fd) != ARCHIVE_OK) return failed("archive open");
        return {};
    }

    // Adds the regular file at `path` as `name`.  The file is opened without following links and
    // checked to be a regular file on the open descriptor, so nothing can be swapped in between.
    Result<void> addFile(const fs::path& path, const std::string& name) {
        // O_NONBLOCK keeps the open from hanging when the name turns out to be a pipe without a
        // writer.
        Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (file.fd < 0) return fileError("cannot read " + name, errno);
        struct stat st {};
        if (::fstat(file.fd, &st) != 0) return fileError("cannot read " + name, errno);
        // Anything but a regular file is skipped with success, so it does not end the whole
        // capture.
        if (!S_ISREG(st.st_mode)) return {};
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0600);
        archive_entry_set_size(entry, st.st_size);
        archive_entry_set_mtime(entry, st.st_mtime, 0);
        const int header = archive_write_header(archive_, entry);
        archive_entry_free(entry);
        if (header != ARCHIVE_OK) return failed("archive header of " + name);
        // A log may grow while it is read: the entry holds the size taken above.
        std::vector<char> buffer(64 * 1024);
        std::int64_t left = st.st_size;
        while (left > 0) {
            // Never asks for more than is left of the announced size: 150000 bytes are read as
            // 65536, 65536 and 18928, and whatever was appended meanwhile stays out.
            const ssize_t n = ::read(file.fd, buffer.data(), std::min<std::size_t>(buffer.size(), left));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fileError("cannot read " + name, errno);
            if (n == 0) break;  // shortened while read: the archive pads the entry
            if (archive_write_data(archive_, buffer.data(), static_cast<std::size_t>(n)) != n)
                return failed("archive data of " + name);
            left -= n;
        }
        if (archive_write_finish_entry(archive_) != ARCHIVE_OK) return failed("archive entry " + name);
        return {};
    }

    // Writes the end of the archive and flushes the compressor. It is called explicitly because
    // the destructor has no way to report a failure.
    Result<void> close() {
        if (archive_write_close(archive_) != ARCHIVE_OK) return failed("archive close");
        return {};
    }

private:
    Error failed(const std::string& what) {
        const char* message = archive_error_string(archive_);
        return captureError(kErrorCaptureFile, what + (message ? std::string(": ") + message : std::string()));
    }
    archive* archive_;
};

// Every regular file under the log folder, by its name inside the archive; links are neither
// followed nor stored.
std::vector<std::pair<fs::path, std::string>> logFiles(const fs::path& logs) {
    std::vector<std::pair<fs::path, std::string>> files;
    std::error_code ec;
    // Uses the status of the name itself, so a missing folder or a link in its place gives an
    // empty list.
    if (!fs::is_directory(fs::symlink_status(logs, ec))) return files;
    for (auto it = fs::recursive_directory_iterator(logs, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // is_regular_file() follows links and would accept a link to a file, hence the second
        // test.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        files.emplace_back(it->path(), (fs::path(Libwrenlog::kLogsFolderName) / it->path().lexically_relative(logs))
                                           .generic_string());
    }
    // Directory order is unspecified; sorting gives the archive a stable order.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return files;
}

Result<std::string> capture(bool compress) {
    const fs::path folder = Libwrenlog::capturesFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return captureError(kErrorCaptureFile, "cannot make the captures folder: " + ec.message());
    ::chmod(folder.parent_path().c_str(), 0700);
    ::chmod(folder.c_str(), 0700);

    // Lives until the function returns, so the store copy and an unfinished archive go with it on
    // every path.
    auto scratch = TRY(makeScratchFolder());
    const fs::path storeCopy = scratch.path / Libwrenlog::kStoreFileName;
    const bool haveStore =
        TRY(copyStore(foundation::Folders::documents() / Libwrenlog::kStoreFileName, storeCopy));

    // The time stamp only resolves seconds; the random part keeps two captures within one second
    // apart.
    const std::string name = "wrenlog-" + timeStamp() + "-" + foundation::text::uuidString().substr(0, 8) +
                             (compress ? ".tar.gz" : ".tar");
    const fs::path partial = scratch.path / (name + ".partial");
    {
        Descriptor out{::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (out.fd < 0) return fileError("cannot create the archive", errno);
        // Declared after `out`, so the writer is destroyed before its descriptor closes.
        TarWriter tar;
        TRY(tar.open(out.fd, compress));
        for (const auto& [path, inside] : logFiles(foundation::Folders::library() / "Logs"))
            TRY(tar.addFile(path, inside));
        if (haveStore) TRY(tar.addFile(storeCopy, Libwrenlog::kStoreFileName));
        TRY(tar.close());
        // Synced before the rename, so that the final name is not given to data that has yet to
        // reach the disk.
        if (::fsync(out.fd) != 0) return fileError("cannot write the archive", errno);
    }
    // Finished archives only appear in the captures folder.
    const fs::path stored = folder / name;
    fs::rename(partial, stored, ec);
    if (ec) {
        // The scratch folder may sit on another file system: copy, then the scratch goes.
        ec.clear();
        // Without an overwrite option this fails when the target exists, so an earlier archive is
        // not replaced.
        fs::copy_file(partial, stored, ec);
        if (ec) return captureError(kErrorCaptureFile, "cannot store the archive: " + ec.message());
        ::chmod(stored.c_str(), 0600);
    }
    return stored.string();
}

}  // namespace

fs::path Libwrenlog::capturesFolder() { return foundation::Folders::library() / "Diagnostics" / "Captures"; }

void Libwrenlog::setCaptureStartedHookForTesting(std::function<void()> hook) {
    std::lock_guard lock(hookMutex());
    startedHook() = std::move(hook);
}

Result<std::string> Libwrenlog::wrenlogWithMetadata(const foundation::Dictionary& metadata) {
    bool expected = false;
    // Test and set are one atomic step: of two simultaneous calls just one gets past, and the
    // other returns at once instead of waiting.
    if (!captureRunning().compare_exchange_strong(expected, true))
        return captureError(kErrorCaptureInProgress, "A diagnostic capture is already in progress");
    // Created only after the flag was won; any earlier, a refused call would clear the flag of the
    // capture still running.
    RunningFlag running;
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex());
        // Copied under the lock but called outside it, so the hook may replace itself without a
        // deadlock.
        hook = startedHook();
    }
    if (hook) hook();
    // Without the key the archive is a plain .tar.
    auto compress = metadata.find(kCompressKey);
    return capture(compress != metadata.end() && compress->second.boolOr(false));
}

}  // namespace platform::diagnostics

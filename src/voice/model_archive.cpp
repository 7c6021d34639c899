/*
 * Unpacks a zip archive, given as a file or as bytes in memory, into an existing folder. Both
 * entry points open it with libzip and hand it to unpack, which first has plan check the names,
 * kinds and sizes of all entries and the free space, so an archive refused there writes nothing.
 * Folders are then entered one level at a time through descriptors, and each file is written under
 * a temporary name and renamed into place. A failure in this second phase leaves the entries
 * already unpacked where they are.
 */
#include "voice/model_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "json/writer.h"

namespace ferrovanta {

namespace {

// zip_discard closes the archive without writing changes back and has no result to check, which
// suits a destructor.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source is left at -1, so each descriptor keeps a single owner and is not closed twice.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the error a delayed write may give.
    bool close() {
        // Emptied before the close, so the destructor cannot close the same number again after the
        // system has given it to another file.
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string os_error(int err) { return std::strerror(err); }

std::string zip_code_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied into a string first, because zip_error_fini frees what zip_error_strerror
    // returned.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// An entry's name in messages: valid UTF-8 whatever the archive held.
std::string shown(std::string_view name) {
    std::string out;
    append_json_string(out, name);
    return out;
}

struct ArchiveEntry {
    zip_uint64_t index = 0;
    std::string name;
    std::vector<std::string> parts;  // below the destination, without "." or empty parts
    bool folder = false;
    zip_uint64_t size = 0;
};

// The entry's place below the destination: "\" counts as a separator, as it
// does for the unpacker the archive was made for.
Result<std::vector<std::string>> entry_parts(std::string name) {
    // Done before the checks, so that a name written with backslashes meets the same tests for
    // absolute paths and ".." as one with slashes.
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty()) return Err("an entry has no name");
    if (name[0] == '/') return Err("the entry " + shown(name) + " has an absolute name");
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // Setting bit 0x20 folds upper case to lower: "C" is 0x43 and becomes 0x63, "c". So "C:x" and
    // "c:x" are both refused.
    if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z'))
        return Err("the entry " + shown(name) + " names a drive");
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        // After the last separator find gives npos, which min turns into the length; start then
        // passes the length and the loop ends. The name "a/./b//c.txt" yields the parts a, b and
        // c.txt.
        const std::size_t end = std::min(name.find('/', start), name.size());
        std::string part = name.substr(start, end - start);
        if (part == "..") return Err("the entry " + shown(name) + " leads out of the destination");
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

Result<std::vector<ArchiveEntry>> plan(zip_t* zip, const std::filesystem::path& destination,
                                       const ArchiveLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0) return Err("the archive's entries cannot be counted");
    // Tested before the reserve below, so the entry count an archive claims cannot ask for more
    // memory than the limit allows.
    if (static_cast<zip_uint64_t>(count) > limits.max_entries)
        return Err("the archive has " + std::to_string(count) + " entries, more than " +
                   std::to_string(limits.max_entries));
    std::vector<ArchiveEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    zip_uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, i, 0, &st) != 0) return Err(std::string(zip_strerror(zip)));
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            return Err("entry " + std::to_string(i) + " has no name or size");
        ArchiveEntry entry;
        entry.index = i;
        entry.name = st.name;
        entry.size = st.size;
        auto parts = entry_parts(entry.name);
        if (!parts) return Err(std::move(parts).error());
        entry.parts = std::move(*parts);

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) != 0)
            return Err(std::string(zip_strerror(zip)));
        // back() is valid because entry_parts has refused empty names. It worked on a copy, so
        // this name still has its original backslashes and both separators are tested.
        const bool folder_name = entry.name.back() == '/' || entry.name.back() == '\\';
        bool folder_kind = false;
        if (opsys == ZIP_OPSYS_UNIX) {
            // Unix archives keep the file mode in the upper 16 bits. For 0xA1FF0000 the type is
            // 0xA000, a symbolic link, which is refused below. Type 0 means that none was recorded
            // and passes.
            const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
            if (type == S_IFDIR) folder_kind = true;
            else if (type != 0 && type != S_IFREG)
                return Err("the entry " + shown(entry.name) + " is neither a regular file nor a folder");
            if (type == S_IFREG && folder_name) return Err("the file entry " + shown(entry.name) + " names a folder");
        } else if (opsys == ZIP_OPSYS_DOS) {
            // 0x10 is the DOS directory attribute.
            folder_kind = (attributes & 0x10) != 0;
        }
        entry.folder = folder_name || folder_kind;
        if (entry.folder && entry.size != 0) return Err("the folder entry " + shown(entry.name) + " holds data");
        if (!entry.folder && entry.parts.empty()) return Err("the file entry " + shown(entry.name) + " has no name");
        if (!entry.folder && !limits.file_caps.empty()) {
            std::string joined;
            // The cap is compared with the cleaned parts, so "./a//b" falls under a cap for "a/b"
            // as well.
            for (const std::string& part : entry.parts) joined += (joined.empty() ? "" : "/") + part;
            for (const ArchiveFileCap& cap : limits.file_caps)
                if (joined == cap.name && entry.size > cap.max_bytes)
                    return Err("the entry " + shown(entry.name) + " holds " + std::to_string(entry.size) +
                               " bytes, more than " + std::to_string(cap.max_bytes));
        }
        // The subtraction cannot wrap, since total never exceeds the limit, whereas total +
        // entry.size could overflow. With a limit of 100 and a total of 70, a size of 30 passes
        // and 31 is refused.
        if (entry.size > limits.max_total_bytes - total)
            return Err("the archive's files add up to more than " + std::to_string(limits.max_total_bytes) + " bytes");
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    struct statvfs fs;
    if (::statvfs(destination.c_str(), &fs) != 0) return Err(os_error(errno));
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; the cast widens
    // it before the multiplication.
    const unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (total > available)
        return Err("the archive's files need " + std::to_string(total) + " bytes; " + std::to_string(available) +
                   " are free");
    return entries;
}

// Creates (when missing) and opens one folder below `parent`; a symbolic link
// or anything else that is not a folder is refused, never followed.
Result<Fd> enter_folder(int parent, const std::string& name) {
    // EEXIST is no failure here: the openat below decides whether what exists is a real folder.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return Err(os_error(errno));
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved at once, because building a message may change errno.
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR) return Err("the folder " + shown(name) + " is in the way of the archive");
        return Err(os_error(err));
    }
    return fd;
}

Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err(os_error(errno));
        }
        // write may take fewer bytes than asked, so the rest goes out in the next round.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// The entry's bytes, checked against its declared size (and by libzip
// against its CRC), into a file of its own under a temporary name.
Result<void> copy_entry(zip_t* zip, const ArchiveEntry& entry, int folder, const std::string& temporary) {
    // O_EXCL makes the open fail if the name exists by now, even as a link, so a file that
    // appeared after the caller's search is not overwritten.
    Fd out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) return Err(os_error(errno));
    zip_file_t* file = zip_fopen_index(zip, entry.index, 0);
    if (!file) return Err("the entry " + shown(entry.name) + " cannot be read: " + zip_strerror(zip));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    std::vector<char> buffer(1 << 20);
    zip_uint64_t total = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) return Err("the entry " + shown(entry.name) + " is damaged: " + zip_file_strerror(file));
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        // Tested before the write, so an entry never puts more on the disk than the size that plan
        // counted against the limits and the free space.
        if (total > entry.size) return Err("the entry " + shown(entry.name) + " holds more than it declares");
        auto written = write_all(out.get(), buffer.data(), static_cast<std::size_t>(n));
        if (!written) return written;
    }
    if (total != entry.size) return Err("the entry " + shown(entry.name) + " holds less than it declares");
    // Released from the pointer and closed by hand, so that the result is seen and the file is not
    // closed a second time.
    const int closed = zip_fclose(closer.release());
    if (closed != 0) return Err("the entry " + shown(entry.name) + " is damaged: " + zip_code_text(closed));
    // Closed before the caller renames the file, so a late write error still stops it from
    // replacing the target.
    if (!out.close()) return Err(os_error(errno));
    return {};
}

Result<void> write_file_entry(zip_t* zip, const ArchiveEntry& entry, int folder) {
    const std::string& name = entry.parts.back();
    // A name of our own beside the target; another unpacking's is skipped.
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        // Cutting the name to 200 bytes leaves room for the suffix within the usual limit of 255.
        // For "a.txt" and process 4321 the first try is ".a.txt.unpacking-4321-0".
        temporary = "." + name.substr(0, 200) + ".unpacking-" + std::to_string(::getpid()) + "-" +
                    std::to_string(attempt);
        struct stat st;
        if (::fstatat(folder, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
        // Attempts run from 0 to 100, so 101 taken names end the search.
        if (attempt == 100) return Err("no temporary name is free beside " + shown(name));
    }
    auto copied = copy_entry(zip, entry, folder, temporary);
    // Replaces a file of an earlier installation (or a link there, without following it).
    if (copied && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) copied = Err(os_error(errno));
    if (!copied) ::unlinkat(folder, temporary.c_str(), 0);
    return copied;
}

Result<void> unpack(zip_t* zip, const std::filesystem::path& destination, const ArchiveLimits& limits) {
    auto entries = plan(zip, destination, limits);
    if (!entries) return Err(std::move(entries).error());
    Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return Err(os_error(errno));
    for (const ArchiveEntry& entry : *entries) {
        // The last part of a file entry is its own name: "a/b/c.txt" enters a and b, just as the
        // folder entry "a/b/" does.
        const std::size_t folders = entry.folder ? entry.parts.size() : entry.parts.size() - 1;
        // A duplicate, so that replacing current on the way down leaves root open for the next
        // entry.
        Fd current(::dup(root.get()));
        if (!current) return Err(os_error(errno));
        for (std::size_t k = 0; k < folders; ++k) {
            auto next = enter_folder(current.get(), entry.parts[k]);
            if (!next) return Err(std::move(next).error());
            // The assignment closes the parent's descriptor, so deep paths do not pile up open
            // folders.
            current = std::move(*next);
        }
        if (entry.folder) continue;
        auto written = write_file_entry(zip, entry, current.get());
        if (!written) return written;
    }
    return {};
}

}  // namespace

Result<void> unpack_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                                const ArchiveLimits& limits) {
    int code = 0;
    ZipHandle zip(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip) return Err("the archive cannot be opened: " + zip_code_text(code));
    return unpack(zip.get(), destination, limits);
}

Result<void> unpack_zip_bytes(std::span<const unsigned char> bytes, const std::filesystem::path& destination,
                              const ArchiveLimits& limits) {
    // libzip reads no bytes at all as an archive without entries; a file of
    // no bytes is not one.
    if (bytes.empty()) return Err("the archive cannot be opened: Not a zip archive");
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads from the caller's bytes directly, so
    // they must stay valid until the archive is closed.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Err("the archive cannot be read: " + text);
    }
    ZipHandle zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        // A successful open hands the source to the archive; after a failed one it is still ours
        // to free.
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Err("the archive cannot be opened: " + text);
    }
    zip_error_fini(&error);
    return unpack(zip.get(), destination, limits);
}

}  // namespace ferrovanta

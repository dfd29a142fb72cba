/*
 * Keeps a table's rows in one file that grows by appending, with a copy of the live rows in memory
 * that answers reads. The first use reads the file frame by frame; after that each commit appends
 * one frame holding a removal, new rows or both, then applies the same change to the copy. Loading
 * goes through the same apply step, so replaying the frames gives the rows that the commits left.
 * When removed rows fill much of the file, it is rewritten as a single frame. The methods ending
 * in Locked expect the mutex to be held.
 */
#include "platform/FileRecordTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

namespace quellarion::platform {

namespace {

// Each frame: a header line, then its rows, then "\n":
//   "QR1 <removed through, or -> <rows> <payload bytes> <checksum>\n"
//   for each row: "<id> <bytes>\n" and the row's bytes
constexpr std::string_view kMagic = "QR1";
// The rewrite waits until the rows that left take this much more than the kept ones.
constexpr std::uint64_t kRewriteSlack = 64 * 1024;
// Above the longest header frame() writes, 83 characters with each number at its widest; it bounds
// the search for a newline in damaged bytes.
constexpr std::size_t kMaxHeaderBytes = 128;

std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The whole text must be the number: "12x" stops at the x and fails, as do an empty field and a
// number outside T's range.
template <class T>
bool number(std::string_view text, T& out, int base = 10) {
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out, base);
    return result.ec == std::errc() && result.ptr == end;
}

// The next space-separated field of a header, consumed.
std::string_view field(std::string_view& text) {
    const auto space = text.find(' ');
    const std::string_view out = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    return out;
}

// A single row with id 7 and text "abc", with nothing removed, has a payload of 7 bytes ("7 3", a
// newline, "abc") after a header beginning "QR1 - 1 7". Texts carry their length, so they may hold
// newlines themselves.
std::string frame(const DefaultsRecordTable::Change& change) {
    std::string payload;
    for (const auto& row : change.appended) {
        payload += std::to_string(row.id);
        payload += ' ';
        payload += std::to_string(row.text.size());
        payload += '\n';
        payload += row.text;
    }
    // Sixteen hex digits and the terminating null.
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(checksum(payload)));
    std::string out(kMagic);
    out += ' ';
    out += change.removedThrough ? std::to_string(*change.removedThrough) : "-";
    out += ' ' + std::to_string(change.appended.size()) + ' ' + std::to_string(payload.size()) +
           ' ' + sum + '\n';
    out += payload;
    out += '\n';
    return out;
}

// Reads the frame at `at`; advances `at` past it. Nothing when the bytes there
// are not a sound frame.
std::optional<DefaultsRecordTable::Change> readFrame(std::string_view file, std::size_t& at) {
    const std::string_view rest = file.substr(at);
    const auto newline = rest.substr(0, kMaxHeaderBytes).find('\n');
    if (newline == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view header = rest.substr(0, newline);
    std::int64_t through = 0;
    std::size_t count = 0;
    std::size_t bytes = 0;
    std::uint64_t sum = 0;
    DefaultsRecordTable::Change change;
    if (field(header) != kMagic) {
        return std::nullopt;
    }
    if (const auto removed = field(header); removed != "-") {
        if (!number(removed, through)) {
            return std::nullopt;
        }
        change.removedThrough = through;
    }
    // The newline was found inside rest, so the subtraction cannot wrap. One byte beyond the
    // payload is demanded for the closing newline, which is read next.
    if (!number(field(header), count) || !number(field(header), bytes) ||
        !number(field(header), sum, 16) || !header.empty() ||
        bytes > FileRecordTable::kMaxFrameBytes || rest.size() - newline - 1 < bytes + 1) {
        return std::nullopt;
    }
    std::string_view payload = rest.substr(newline + 1, bytes);
    if (rest[newline + 1 + bytes] != '\n' || checksum(payload) != sum) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto end = payload.find('\n');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view rowHeader = payload.substr(0, end);
        DefaultsRecordTable::Row row;
        std::size_t size = 0;
        if (!number(field(rowHeader), row.id) || !number(field(rowHeader), size) ||
            !rowHeader.empty() || payload.size() - end - 1 < size) {
            return std::nullopt;
        }
        row.text = std::string(payload.substr(end + 1, size));
        payload = payload.substr(end + 1 + size);
        change.appended.push_back(std::move(row));
    }
    // Bytes left over mean that the row count disagrees with the payload.
    if (!payload.empty()) {
        return std::nullopt;
    }
    // at moves only here, so after a refusal it still marks the start of the bad frame, which
    // loadLocked() takes as the end of the sound part.
    at += newline + 1 + bytes + 1;
    return change;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write() may take only a part; the loop goes on with the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int openPrivate(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    }
    return fd;
}

}  // namespace

FileRecordTable::FileRecordTable(std::string path, LogLine logLine)
    : m_path(std::move(path)), m_logLine(std::move(logLine)) {}

FileRecordTable::~FileRecordTable() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::optional<std::vector<DefaultsRecordTable::Row>> FileRecordTable::rows() {
    std::lock_guard lock(m_mutex);
    if (!loadLocked()) {
        return std::nullopt;
    }
    return std::vector<Row>(m_rows.begin(), m_rows.end());
}

bool FileRecordTable::commit(const Change& change) {
    if (change.empty()) {
        return true;
    }
    std::lock_guard lock(m_mutex);
    if (!loadLocked()) {
        return failed("cannot open the file");
    }
    // Loading stops at the first bad frame, so a frame appended behind damaged bytes would not be
    // found by the next load.
    if (m_cutBeforeWriting) {
        if (::ftruncate(m_fd, static_cast<off_t>(m_fileBytes)) != 0) {
            return failed(std::strerror(errno));
        }
        m_cutBeforeWriting = false;
    }
    const std::string bytes = frame(change);
    if (!writeAll(m_fd, bytes)) {
        // Copied first, because ftruncate() may overwrite errno.
        const std::string reason = std::strerror(errno);
        // A frame cut short is no frame: the file ends where it did.
        if (::ftruncate(m_fd, static_cast<off_t>(m_fileBytes)) != 0) {
            // The next read stops at the part written; nothing of it counts.
        }
        return failed(reason);
    }
    // Moves only after a whole frame is written, so a later failed write can be cut back to it.
    m_fileBytes += bytes.size();
    applyLocked(change);
    m_failing = false;
    // With 10,000 live text bytes the rewrite starts once the file passes 85,536 bytes (20,000 and
    // 65,536). Its result does not change the answer: the commit is already in the file.
    if (m_fileBytes > 2 * m_liveBytes + kRewriteSlack) {
        rewriteLocked();
    }
    return true;
}

bool FileRecordTable::loadLocked() {
    if (m_loaded) {
        return true;
    }
    m_fd = openPrivate(m_path, O_RDWR | O_CREAT | O_APPEND);
    if (m_fd < 0) {
        return false;
    }
    std::string file;
    char buffer[65536];
    ssize_t n;
    // The offset is the amount gathered so far, so an interrupted call is simply made again from
    // the same place.
    while ((n = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(file.size()))) > 0 ||
           (n < 0 && errno == EINTR)) {
        if (n > 0) {
            file.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (n < 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    std::size_t at = 0;
    while (at < file.size()) {
        auto change = readFrame(file, at);
        if (!change) {
            break;
        }
        applyLocked(*change);
    }
    if (at < file.size()) {
        if (m_logLine) {
            m_logLine("defaults store: " + std::filesystem::path(m_path).filename().string() +
                      " is damaged after byte " + std::to_string(at) +
                      "; what follows is left out");
        }
        // Cut off by the first commit, not here: a reader must never shorten
        // a file that another process may be appending to.
        m_cutBeforeWriting = true;
    }
    m_fileBytes = at;
    m_loaded = true;
    return true;
}

void FileRecordTable::applyLocked(const Change& change) {
    // The ids ascend, so the first row above the limit ends the removal. m_liveBytes counts the
    // texts only, without row headers, and must change together with m_rows.
    while (change.removedThrough && !m_rows.empty() &&
           m_rows.front().id <= *change.removedThrough) {
        m_liveBytes -= m_rows.front().text.size();
        m_rows.pop_front();
    }
    for (const auto& row : change.appended) {
        m_liveBytes += row.text.size();
        m_rows.push_back(row);
    }
}

bool FileRecordTable::rewriteLocked() {
    // In the same directory, so that rename() can replace the old file in one step. O_TRUNC below
    // clears what an interrupted rewrite left.
    const std::string fresh = m_path + ".new";
    Change kept;
    // These rows already lack the removed ones, so the new frame needs no removedThrough.
    kept.appended.assign(m_rows.begin(), m_rows.end());
    const std::string bytes = frame(kept);
    const int fd = openPrivate(fresh, O_WRONLY | O_CREAT | O_TRUNC);
    // Synced before it replaces the old file, so that a power cut leaves one or the other.
    const bool ok = fd >= 0 && writeAll(fd, bytes) && ::fdatasync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok || std::rename(fresh.c_str(), m_path.c_str()) != 0) {
        std::remove(fresh.c_str());
        return failed("cannot rewrite the file");
    }
    const int dir = ::open(std::filesystem::path(m_path).parent_path().c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the directory is what puts the rename itself on disk.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    const int reopened = openPrivate(m_path, O_RDWR | O_APPEND);
    if (reopened < 0) {
        // The old descriptor names the replaced file: read again at the next call.
        ::close(m_fd);
        m_fd = -1;
        m_loaded = false;
        m_rows.clear();
        m_liveBytes = 0;
        return failed("cannot open the rewritten file");
    }
    ::close(m_fd);
    m_fd = reopened;
    m_fileBytes = bytes.size();
    return true;
}

bool FileRecordTable::failed(const std::string& what) {
    // Only the first failure since the last successful commit is logged, so that a full disk does
    // not give a line per call.
    if (!m_failing && m_logLine) {
        m_logLine("defaults store: a write to " +
                  std::filesystem::path(m_path).filename().string() + " failed: " + what);
    }
    m_failing = true;
    return false;
}

}  // namespace quellarion::platform

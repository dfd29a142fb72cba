/*
 * Keeps named byte items in a map or in one JSON file with base64 values, and picks the store that
 * a runtime gets. The file store holds no items between calls: a read parses the whole file, and a
 * change reads it, edits the resulting map and writes a complete replacement. One mutex spans that
 * cycle, so threads sharing a store object cannot lose each other's changes. Reading sorts the
 * file into missing, sound or damaged; of the operations on it, setItem alone moves a damaged file
 * aside.
 */
#include "platform/SecureStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/DamagedFile.h"
#include "platform/Runtime.h"
#include "platform/linux/SecretServiceSecureStore.h"

namespace quellarion::platform {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kFileName = "secure-store.json";
// readFile() treats any other number as damage, so raising this makes the next setItem() move
// existing files aside.
constexpr int kFormatVersion = 1;
constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Cuts each group of three bytes into four 6-bit indexes: 4D 61 6E gives 19, 22, 5, 46, which is
// "TWFu". Empty input gives an empty string, which fromBase64() turns back into empty bytes.
std::string toBase64(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte over: 4D becomes 4D0000, whose first two indexes are 19 and 16, so the text is
    // "TQ==".
    if (i + 1 == bytes.size()) {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict inverse of toBase64(): a length that is no multiple of four, a foreign character (line
// breaks included) or a misplaced '=' gives nullopt, which readFile() reports as damage.
std::optional<Bytes> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // An '=' in third place needs one in fourth place too, so "AB=C" is refused.
        if (pad == 1 && text[i + 2] == '=') {
            return std::nullopt;
        }
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = 0;
            if (k >= 4 - pad) {
                if (c != '=') {
                    return std::nullopt;
                }
            } else {
                d = digit(c);
                if (d < 0) {
                    return std::nullopt;
                }
            }
            // Padding adds six zero bits like any digit, so v ends up 24 bits wide and the shifts
            // below hold for every group.
            v = (v << 6) | static_cast<unsigned>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2) {
            out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        }
        if (pad < 1) {
            out.push_back(static_cast<std::uint8_t>(v & 0xff));
        }
    }
    return out;
}

enum class ReadState { Missing, Sound, Damaged };

struct FileRead {
    ReadState state = ReadState::Missing;
    std::map<std::string, Bytes> items;
};

FileRead readFile(const std::string& path) {
    FileRead result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Any error but ENOENT, such as EACCES, counts as damage, so that setItem() does not take
        // a file it cannot open for an empty store.
        result.state = errno == ENOENT ? ReadState::Missing : ReadState::Damaged;
        return result;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Damage is assumed until every check below has passed, so each early return reports it.
    result.state = ReadState::Damaged;
    // With exceptions off, a parse error yields a discarded value, which is_object() rejects.
    const json doc = json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        return result;
    }
    const auto version = doc.find("version");
    const auto items = doc.find("items");
    // The integer test is needed because a JSON 1.0 would compare equal to 1.
    if (version == doc.end() || !version->is_number_integer() || *version != kFormatVersion ||
        items == doc.end() || !items->is_object()) {
        return result;
    }
    for (const auto& [name, value] : items->items()) {
        if (!value.is_string()) {
            return result;
        }
        auto bytes = fromBase64(value.get_ref<const std::string&>());
        if (!bytes) {
            return result;
        }
        result.items.emplace(name, std::move(*bytes));
    }
    result.state = ReadState::Sound;
    return result;
}

// write() may take fewer bytes than asked, so the loop resumes at the first unwritten one. A
// result of 0 counts as failure, which rules out an endless loop.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename durable: the new name lives in the directory, which the fsync of the file itself
// does not cover. Best effort, with no result reported.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// Answers only Found or Missing, because an empty item() does not say why it is empty. A store
// that has to report Unavailable must override this.
SecureStore::Lookup SecureStore::lookup(const std::string& name) const {
    auto value = item(name);
    if (!value) {
        return {};
    }
    return Lookup{Lookup::State::Found, std::move(*value)};
}

// ------------------------------------------------------------------ memory

std::optional<Bytes> MemorySecureStore::item(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(name);
    if (it == m_items.end()) {
        return std::nullopt;
    }
    // The copy is made while the lock is still held, so a concurrent setItem() cannot change the
    // bytes midway.
    return it->second;
}

bool MemorySecureStore::setItem(const std::string& name, const Bytes& value) {
    std::lock_guard lock(m_mutex);
    m_items[name] = value;
    return true;
}

bool MemorySecureStore::removeItem(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_items.erase(name);
    return true;
}

// -------------------------------------------------------------------- file

namespace {

// The temporary files of write() are "<file>." and six letters or digits.
bool isTemporaryOf(const std::string& name, const std::string& file) {
    if (name.size() != file.size() + 7 || name.compare(0, file.size(), file) != 0 ||
        name[file.size()] != '.') {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(file.size()) + 1, name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

FileSecureStore::FileSecureStore(std::string path, LogLine logLine)
    : m_path(std::move(path)), m_logLine(std::move(logLine)) {
    // A process killed during a write leaves its temporary file: a full copy of
    // the items that nothing else would ever remove.
    const fs::path target(m_path);
    const std::string file = target.filename().string();
    std::error_code ec;
    fs::path dir = target.parent_path();
    // A bare file name has no parent path, and an empty path cannot be listed.
    if (dir.empty()) {
        dir = ".";
    }
    // The error_code forms end the loop, instead of throwing from the constructor, when the
    // directory is missing or cannot be listed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (isTemporaryOf(it->path().filename().string(), file)) {
            // Kept apart from ec, so that one file that cannot be removed does not end the sweep.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

std::optional<Bytes> FileSecureStore::item(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    FileRead read = readFile(m_path);
    auto it = read.items.find(name);
    if (it == read.items.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FileSecureStore::setItem(const std::string& name, const Bytes& value) {
    std::lock_guard lock(m_mutex);
    FileRead read = readFile(m_path);
    if (read.state == ReadState::Damaged) {
        // Must come before write(), whose rename would otherwise replace the damaged file.
        const auto aside = moveDamagedFileAside(m_path);
        if (m_logLine) {
            m_logLine(aside ? "secure store file was damaged; moved it to " + *aside
                            : std::string("secure store file was damaged and could not be moved "
                                          "aside; it is replaced"));
        }
        // A damaged read may have decoded some items before it met the bad one; they are not
        // carried into the new file.
        read.items.clear();
    }
    read.items[name] = value;
    return write(read.items);
}

bool FileSecureStore::removeItem(const std::string& name) {
    std::lock_guard lock(m_mutex);
    FileRead read = readFile(m_path);
    if (read.state != ReadState::Sound || read.items.erase(name) == 0) {
        return true;  // nothing readable to remove; a damaged file stays for inspection
    }
    return write(read.items);
}

bool FileSecureStore::write(const std::map<std::string, Bytes>& items) const {
    json doc = json::object();
    doc["version"] = kFormatVersion;
    json list = json::object();
    for (const auto& [name, bytes] : items) {
        list[name] = toBase64(bytes);
    }
    doc["items"] = std::move(list);
    // Names must be valid UTF-8, or dump() throws; at this point no temporary file exists yet.
    const std::string text = doc.dump();

    const fs::path target(m_path);
    // Placed beside the target because rename() cannot cross file systems. The suffix must keep
    // the form that isTemporaryOf() recognises.
    std::string pattern =
        (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::string tmp = name.data();
    // The data is synced before the rename, or a crash could leave the final name on incomplete
    // contents.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first so that it runs even when an earlier step failed; the other order would
    // leak the descriptor.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), m_path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncDirectory(target.parent_path().string());
    return true;
}

// ------------------------------------------------------------------- layer

std::shared_ptr<SecureStore> SecureStore::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return std::make_shared<MemorySecureStore>();
    }
    const std::string dir = rt.bundle().dataDirectory();
    // Runtime::layer() holds its mutex while it calls this function; the mutex is recursive, so
    // requesting further layers here does not deadlock. The lambda's copy of the pointer keeps the
    // log alive as long as the store.
    auto log = rt.layer<SystemLog>();
    auto logLine = [log](const std::string& line) {
        log->write("PublicLogs", "quellarionSDK", line);
    };
    // The Secret Service when the session bus offers one now; from then on it
    // stays the store of this runtime, whatever becomes of it.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus && *bus && secretServiceAvailable(bus)) {
        return std::make_shared<SecretServiceSecureStore>(dir, bus, logLine);
    }
    if (makePrivateDirectory(dir)) {
        return std::make_shared<FileSecureStore>((fs::path(dir) / kFileName).string(), logLine);
    }
    // No writable data directory: keep the credentials of this session in memory.
    log->write("PublicLogs", "quellarionSDK", "secure store: no data directory; using memory");
    return std::make_shared<MemorySecureStore>();
}

}  // namespace quellarion::platform

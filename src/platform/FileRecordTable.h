#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DefaultsRecordTable.h"

namespace quellarion::platform {

// A table of the defaults store kept as a log in a file of its own (mode
// 0600): each commit appends one frame (the rows it removes from the front,
// the rows it adds, a checksum), so a commit writes its own bytes and nothing
// else. When the rows that left take more room than the rows kept, the file
// is rewritten with the kept rows only (to a new file, synced, then renamed
// over the old), so the bytes written stay within about twice the rows' own.
//
// A commit is in the file when it returns and survives the process being
// killed; it is not synced to the disk by itself, so a power cut may take the
// last ones (a rewrite is synced). A frame cut short or damaged ends the
// reading: what it and the frames after it held is left out, with one log
// line, and the next commit cuts it off and starts from the last sound frame.
// The file is read once, at the first call.
//
// Threading: callable from any thread (one mutex).
class FileRecordTable final : public DefaultsRecordTable {
  public:
    using LogLine = std::function<void(const std::string&)>;
    // A frame larger than this is taken as damage, not read.
    static constexpr std::size_t kMaxFrameBytes = 64u << 20;

    FileRecordTable(std::string path, LogLine logLine);
    ~FileRecordTable() override;
    FileRecordTable(const FileRecordTable&) = delete;
    FileRecordTable& operator=(const FileRecordTable&) = delete;

    std::optional<std::vector<Row>> rows() override;
    bool commit(const Change& change) override;

    const std::string& path() const { return m_path; }

  private:
    bool loadLocked();
    void applyLocked(const Change& change);
    bool rewriteLocked();
    bool failed(const std::string& what);

    const std::string m_path;
    const LogLine m_logLine;
    std::mutex m_mutex;
    bool m_loaded = false;
    int m_fd = -1;
    std::uint64_t m_fileBytes = 0;  // up to the end of the last sound frame
    std::uint64_t m_liveBytes = 0;  // of the rows kept
    std::deque<Row> m_rows;
    bool m_failing = false;
    bool m_cutBeforeWriting = false;  // a damaged tail, cut off before the next frame
};

}  // namespace quellarion::platform

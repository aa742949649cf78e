#include "config.h"

#include "files.h"

#include "log.h"
#include "paths.h"
#include "random_token.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <ios>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <vector>

namespace qb {

namespace {

namespace fs = std::filesystem;

// Held for each whole read-modify-write cycle, so two writers on different threads cannot
// both load the old document and then drop each other's key when saving.
std::mutex config_mutex;

// A fresh name in the target's own folder: the rename that publishes it must not cross
// file systems, and the random part keeps concurrent saves (even from two processes) apart.
fs::path temp_path_beside(const fs::path& target) {
    return target.parent_path() / (target.filename().string() + "." + random_token().substr(0, 16) + ".tmp");
}

// The same measure on a document; recurses at most `limit` + 1 levels.
bool nests_deeper_than(const Json& value, std::size_t limit) {
    if (!value.is_structured()) return false;
    if (limit == 0) return true;
    for (const Json& child : value)
        if (nests_deeper_than(child, limit - 1)) return true;
    return false;
}

// Equal as saved text: same types (an integer and an unsigned integer of the same value
// print alike, a float does not), same members in the same order. Recursion stops at the
// shallower document's depth.
bool same_document(const Json& a, const Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !same_document(i.value(), j.value())) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_document(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Collects the serialiser's output up to a limit and refuses the byte past it; the stream
// then throws, which ends the serialisation early instead of building the whole text first.
class CappedText : public std::streambuf {
  public:
    explicit CappedText(std::size_t limit) : m_limit(limit) {}
    std::string take() { return std::move(m_text); }

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (static_cast<std::size_t>(n) > m_limit - m_text.size()) return 0;
        m_text.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (m_text.size() >= m_limit) return traits_type::eof();
        m_text.push_back(traits_type::to_char_type(c));
        return c;
    }

  private:
    std::size_t m_limit;
    std::string m_text;
};

struct TooLarge {};

// The saved form: two-space indent, no trailing newline. Strict: a string that is not UTF-8 is
// refused (Json::exception) rather than silently rewritten, so what is saved always reads back
// as it was given. Throws TooLarge beyond the bounds.
std::string serialise(const Json& document) {
    if (nests_deeper_than(document, config_max_depth)) throw TooLarge{};
    CappedText buffer(config_max_bytes);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit);
    try {
        out << std::setw(2) << document; // the same text as dump(2, ' ', false, strict)
    } catch (const std::ios_base::failure&) {
        throw TooLarge{};
    }
    return buffer.take();
}

Failure not_saved(std::string detail) {
    return Failure{"io", std::string(config_not_saved_text), std::move(detail)};
}

Result<void> save_unlocked(const fs::path& path, const Json& document) {
    std::string text;
    try {
        text = serialise(document);
    } catch (const TooLarge&) {
        return Failure{"io", std::string(config_too_large_error)};
    } catch (const Json::exception&) {
        return Failure{"io", std::string(config_invalid_text_error)};
    }
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return not_saved(error_text(ec));
    try {
        auto saved = replace_file(path, temp_path_beside(path), text);
        if (!saved.ok()) return not_saved(saved.failure().detail);
        return {};
    } catch (const std::exception& e) { // no random source for the temporary name
        return not_saved(e.what());
    }
}

// What a read of the file found. Only a regular file whose content cannot be used is
// Unreadable; a missing entry, a folder in its place or a failing read are Nothing.
struct Reading {
    enum class Found { Nothing, Document, Unreadable } found = Found::Nothing;
    Json document = Json::object();
    std::string_view problem; // for the log, when Unreadable
};

Reading read_config(const fs::path& path) {
    const auto unreadable = [](std::string_view problem) {
        return Reading{Reading::Found::Unreadable, Json::object(), problem};
    };
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return {};
        // The size first: a huge file is refused without reading it.
        const std::uintmax_t size = fs::file_size(path, ec);
        if (!ec && size > config_max_bytes) return unreadable("过大");
        std::ifstream in(path, std::ios::binary);
        if (!in) return {};
        std::string text;
        if (!ec) text.reserve(static_cast<std::size_t>(size));
        std::array<char, 16 * 1024> chunk;
        while (in.read(chunk.data(), chunk.size()), in.gcount() > 0) {
            const auto count = static_cast<std::size_t>(in.gcount());
            if (text.size() + count > config_max_bytes) return unreadable("过大"); // grew since
            text.append(chunk.data(), count);
        }
        if (in.bad()) return {};
        if (json_nests_deeper_than(text, config_max_depth)) return unreadable("层级过深");
        Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded() || !document.is_object()) return unreadable("不是有效的 JSON 对象");
        return {Reading::Found::Document, std::move(document), {}};
    } catch (const std::exception&) { // a read error the stream reports by throwing
        return {};
    }
}

// "20261213T101500Z": UTC, whole seconds, sortable and valid in a file name everywhere.
std::string file_name_stamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto second = floor<seconds>(when);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Moves an unreadable file to "config.json.bad-<time>" beside it: the next save would replace
// it, and whatever the user or support wants from it stays there. Caller holds config_mutex.
Result<void> set_aside(const fs::path& path, std::string_view problem) {
    static bool failure_logged = false; // a reader retries often; one line is enough
    const std::string base =
        path.filename().string() + ".bad-" + file_name_stamp(std::chrono::system_clock::now());
    std::error_code ec;
    std::optional<fs::path> aside;
    for (int n = 1; n <= 100 && !aside; ++n) {
        fs::path candidate = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (!fs::exists(fs::symlink_status(candidate, ec))) aside = std::move(candidate);
    }
    if (!aside)
        ec = std::make_error_code(std::errc::file_exists);
    else
        fs::rename(path, *aside, ec);
    if (ec) {
        const std::string error = error_text(ec);
        if (!failure_logged)
            log_workbench("配置文件无法读取（" + std::string(problem) + "），也无法移开：" + error);
        failure_logged = true;
        return not_saved(error);
    }
    failure_logged = false;
    log_workbench("配置文件无法读取（" + std::string(problem) + "），已移到 " + aside->filename().string() +
                  "，改用默认设置");
    return {};
}

// A read by a writer, or by a reader that found the file unreadable, under config_mutex so the
// file set aside is the one just read and never one a writer has put there since. Fails when
// an unreadable file could not be moved: a save now would destroy it.
Result<Reading> read_and_set_aside(const fs::path& path) {
    Reading reading = read_config(path);
    if (reading.found != Reading::Found::Unreadable) return reading;
    if (auto moved = set_aside(path, reading.problem); !moved.ok()) return moved.failure();
    return Reading{};
}

} // namespace

std::optional<std::filesystem::path> config_file_path() {
    auto folder = data_folder();
    if (!folder) return std::nullopt;
    return *folder / config_file_name;
}

Json config_load() {
    const auto path = config_file_path();
    if (!path) return Json::object();
    Reading reading = read_config(*path);
    if (reading.found == Reading::Found::Unreadable) {
        std::lock_guard lock(config_mutex);
        // The reader goes on with defaults either way.
        auto again = read_and_set_aside(*path);
        reading = again ? std::move(*again) : Reading{};
    }
    return std::move(reading.document);
}

Result<void> config_save(const Json& document) {
    std::lock_guard lock(config_mutex);
    const auto path = config_file_path();
    if (!path) return Failure{"io", std::string(config_folder_missing_error)};
    if (auto before = read_and_set_aside(*path); !before) return before.failure();
    return save_unlocked(*path, document);
}

Result<void> config_modify(const std::function<void(Json& document)>& modify) {
    std::lock_guard lock(config_mutex);
    const auto path = config_file_path();
    if (!path) return Failure{"io", std::string(config_folder_missing_error)};
    const auto read = read_and_set_aside(*path);
    if (!read) return read.failure();
    const Reading& before = *read;
    Json document = before.document;
    modify(document);
    // Start-up records the hot key every time: an unchanged document is not written again.
    if (before.found == Reading::Found::Document && same_document(document, before.document)) return {};
    return save_unlocked(*path, document);
}

Result<void> config_write_key(const std::string& key, Json value) {
    return config_modify([&](Json& document) { document[key] = std::move(value); });
}

std::size_t config_remove_stale_temporaries() noexcept {
    try {
        std::lock_guard lock(config_mutex);
        const auto path = config_file_path();
        if (!path) return 0;
        // The names temp_path_beside makes: "config.json." + random + ".tmp".
        const std::string prefix = path->filename().string() + ".";
        const std::string_view suffix = ".tmp";
        std::vector<fs::path> stale;
        std::error_code ec;
        for (fs::directory_iterator entry(path->parent_path(), ec), end; !ec && entry != end;
             entry.increment(ec)) {
            const std::string name = entry->path().filename().string();
            std::error_code status_error;
            if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
                name.ends_with(suffix) && fs::is_regular_file(entry->symlink_status(status_error)))
                stale.push_back(entry->path());
        }
        std::size_t removed = 0;
        for (const fs::path& file : stale)
            if (fs::remove(file, ec)) ++removed;
        if (removed > 0) log_workbench("已删除 " + std::to_string(removed) + " 个残留的临时配置文件");
        return removed;
    } catch (const std::exception&) {
        return 0;
    }
}

Json settings_effective() {
    return settings_from_document(config_load());
}

Result<void> settings_update(const Json& patch) {
    return config_modify([&](Json& document) {
        document["settings"] = settings_apply_patch(settings_from_document(document), patch);
    });
}

} // namespace qb

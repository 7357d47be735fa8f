#include "Catalogue.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraCli
{
namespace
{
// The CSV's columns after file, status and error: kept under the CSV's names so a query reads
// like the spreadsheet. NUMERIC affinity stores numbers as numbers and names as text.
const std::array<const char*, 21> csvColumns {
    "format",           "encoding",        "sampleRate",   "channels",       "durationSeconds", "verdict",
    "diagnosis",        "diagnosisName",   "confidence",   "confidenceName", "agreement",       "analyses",
    "integratedLufs",   "loudnessRangeLu", "truePeakDbtp", "samplePeakDbfs", "dcOffsetLeft",    "dcOffsetRight",
    "nonFiniteSamples", "fromSeconds",     "toSeconds"
};

/** The fields of one RFC 4180 line as csvRow() writes it. */
std::vector<std::string> splitCsv (const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (quoted)
        {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            {
                field += '"';
                ++i;
            }
            else if (c == '"')
                quoted = false;
            else
                field += c;
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
        {
            fields.push_back (std::move (field));
            field.clear();
        }
        else if (c != '\r' && c != '\n')
            field += c;
    }
    fields.push_back (std::move (field));
    return fields;
}

/** Where the windows go in a file's JSON line: before the verdict, which always follows them. A
    string value cannot hold this text, since its quote would be escaped. */
int windowsPosition (const juce::String& record)
{
    return record.indexOf (",\"verdict\":");
}

constexpr const char* windowsKey = ",\"analyses\":";

/** Where the windows' array lies in a file's JSON line written with them, [start, end) from
    its '[' to past its ']', when the verdict follows it as it always does. */
std::optional<std::pair<size_t, size_t>> windowsSpan (const std::string& line)
{
    const auto at = line.find (windowsKey);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + std::strlen (windowsKey);
    int depth = 0;
    bool inString = false;
    for (size_t i = start; i < line.size(); ++i)
    {
        const char c = line[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
        {
            const size_t end = i + 1;
            if (line.compare (end, std::strlen (",\"verdict\":"), ",\"verdict\":") != 0)
                return std::nullopt;
            return std::make_pair (start, end);
        }
    }
    return std::nullopt;
}

/** The hash of a profile's text, which a run asks for twice a file: writing the text out costs
    far more than a short file's analysis, so the last few profiles' hashes are kept (with the
    profiles, so another profile never takes a freed one's address). */
juce::String referenceName (const std::shared_ptr<const Velmora::ReferenceProfile>& profile)
{
    static std::mutex lock;
    static std::deque<std::pair<std::shared_ptr<const Velmora::ReferenceProfile>, juce::String>> known;
    {
        std::lock_guard<std::mutex> held (lock);
        for (const auto& [p, name] : known)
            if (p == profile)
                return name;
    }
    const auto name = juce::String::toHexString (profile->toJson().hashCode64());
    std::lock_guard<std::mutex> held (lock);
    known.emplace_back (profile, name);
    if (known.size() > 4)
        known.pop_front();
    return name;
}

juce::String text (sqlite3_stmt* s, int column)
{
    const auto* t = reinterpret_cast<const char*> (sqlite3_column_text (s, column));
    return t != nullptr ? juce::String::fromUTF8 (t) : juce::String();
}

void bindText (sqlite3_stmt* s, int index, const juce::String& value)
{
    sqlite3_bind_text (s, index, value.toRawUTF8(), -1, SQLITE_TRANSIENT);
}

/** Binds without a copy: the text must outlive the statement's step. */
void bindKept (sqlite3_stmt* s, int index, const juce::String& value)
{
    sqlite3_bind_text (s, index, value.toRawUTF8(), (int) value.getNumBytesAsUTF8(), SQLITE_STATIC);
}

void bindText (sqlite3_stmt* s, int index, const std::string& value)
{
    sqlite3_bind_text (s, index, value.data(), (int) value.size(), SQLITE_STATIC);
}
} // namespace

std::optional<FileStamp> FileStamp::of (const juce::String& path)
{
    struct stat st
    {
    };
    if (::stat (path.toRawUTF8(), &st) != 0 || ! S_ISREG (st.st_mode))
        return std::nullopt;
    return FileStamp { (juce::int64) st.st_size, (juce::int64) st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec };
}

juce::String contentHash (const juce::String& path)
{
    // Straight from the descriptor into a reused block: a short file's hash is otherwise mostly
    // clearing a fresh buffer and a stream object's set-up.
    const auto name = juce::File::isAbsolutePath (path) ? path : Catalogue::absolutePath (path);
    const int fd = ::open (name.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};

    // One FNV-1a chain per byte of a 4-byte stripe: each multiply waits on the one before, so
    // four independent chains keep the multiplier busy.
    constexpr std::uint64_t prime = 0x100000001b3ull;
    std::array<std::uint64_t, 4> lanes { 0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9e3779b97f4a7c15ull,
                                         0xc2b2ae3d27d4eb4full };
    // A stripe cut by a short read (a network mount may give less than asked) is finished by
    // the next one, so the digest does not depend on how the bytes arrived; only the file's last
    // few bytes after its last whole stripe go to the first lane.
    thread_local std::array<unsigned char, 1 << 16> block;
    juce::int64 total = 0;
    size_t held = 0;
    bool failed = false;
    for (;;)
    {
        const auto n = ::read (fd, block.data() + held, block.size() - held);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed = true;
        if (n <= 0)
            break;
        total += n;
        const size_t end = held + (size_t) n;
        size_t i = 0;
        for (; i + 4 <= end; i += 4)
            for (size_t l = 0; l < 4; ++l)
                lanes[l] = (lanes[l] ^ block[i + l]) * prime;
        held = end - i;
        std::memmove (block.data(), block.data() + i, held);
    }
    for (size_t i = 0; i < held; ++i)
        lanes[0] = (lanes[0] ^ block[i]) * prime;
    ::close (fd);
    if (failed)
        return {};
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const auto lane : lanes)
        for (int b = 0; b < 8; ++b)
            h = (h ^ ((lane >> (8 * b)) & 0xff)) * prime;
    for (int b = 0; b < 8; ++b)
        h = (h ^ (((std::uint64_t) total >> (8 * b)) & 0xff)) * prime;
    return "fnv1a64x4:" + juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

juce::String CatalogueRow::error() const
{
    const auto fields = splitCsv (csvLine.toStdString());
    return fields.size() > 2 ? juce::String::fromUTF8 (fields[2].c_str()) : juce::String();
}

juce::String CatalogueRow::full() const
{
    const int at = windowsPosition (record);
    if (windows.isEmpty() || at < 0)
        return record;
    return record.substring (0, at) + windowsKey + windows + record.substring (at);
}

juce::String CatalogueRun::key() const
{
    // In seconds as numbers, so "1:15" on the command line and 75.0 from Python are one run.
    auto key = "target=" + targetNames()[(int) target]
             + ";from=" + (section.fromSeconds > 0.0 ? JsonWriter::number (section.fromSeconds) : juce::String())
             + ";to=" + (section.toSeconds ? JsonWriter::number (*section.toSeconds) : juce::String());
    // A verdict against a reference answers another question. Named by its profile's text, the
    // same for the same profile; without one the key is what catalogues have always held.
    if (reference != nullptr)
        key << ";reference=" << referenceName (reference);
    return key;
}

CatalogueRow catalogueRow (const FileReport& report, const CatalogueRun& run, std::optional<FileStamp> stamp)
{
    CatalogueRow row;
    row.path = Catalogue::absolutePath (report.path);
    row.stamp = stamp;
    row.hash = stamp ? contentHash (row.path) : juce::String();
    row.runKey = run.key();
    row.csvLine = csvRow (report, run.reference != nullptr);
    const auto line = [&] (bool withAnalyses)
    {
        JsonWriter w (true);
        writeJson (w, report, withAnalyses, [&run] (JsonWriter& j) { writeRunFields (j, run.target); });
        return w.text();
    };
    if (report.error.isNotEmpty())
    {
        row.record = juce::String::fromUTF8 (line (false).c_str());
        return row;
    }
    // Written once, with the windows, and cut in two: the line without them differs by them alone.
    const auto full = line (true);
    if (const auto span = windowsSpan (full))
    {
        const auto [start, end] = *span;
        const auto at = start - std::strlen (windowsKey);
        row.record = juce::String::fromUTF8 (full.data(), (int) at)
                   + juce::String::fromUTF8 (full.data() + end, (int) (full.size() - end));
        row.windows = juce::String::fromUTF8 (full.data() + start, (int) (end - start));
    }
    else
    {
        jassertfalse;
        row.record = juce::String::fromUTF8 (line (false).c_str());
    }
    return row;
}

struct Catalogue::Statements
{
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* insert = nullptr;

    ~Statements()
    {
        sqlite3_finalize (find);
        sqlite3_finalize (insert);
    }
};

Catalogue::Catalogue (sqlite3* database) : db (database), statements (std::make_unique<Statements>()) {}

Catalogue::~Catalogue()
{
    statements.reset();
    sqlite3_close (db);
}

juce::String Catalogue::lastError() const
{
    return juce::String::fromUTF8 (sqlite3_errmsg (db));
}

juce::String Catalogue::absolutePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
}

std::unique_ptr<Catalogue> Catalogue::open (const juce::String& path, juce::String& error)
{
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2 (path.toRawUTF8(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                         nullptr)
        != SQLITE_OK)
    {
        error = handle != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (handle)) : "cannot be opened";
        sqlite3_close (handle);
        return nullptr;
    }
    std::unique_ptr<Catalogue> c (new Catalogue (handle));

    // Someone else's database is left as it was, journal mode included.
    sqlite3_stmt* probe = nullptr;
    const bool readable =
        sqlite3_prepare_v2 (handle, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'files'", -1,
                            &probe, nullptr)
            == SQLITE_OK
        && sqlite3_step (probe) == SQLITE_ROW;
    const bool hasFiles = readable && sqlite3_column_int (probe, 0) > 0;
    sqlite3_finalize (probe);
    probe = nullptr;
    if (! readable)
    {
        error = c->lastError();
        return nullptr;
    }
    if (hasFiles
        && sqlite3_prepare_v2 (handle, "SELECT path, file, run, csv, record, windows, version FROM files", -1, &probe,
                               nullptr)
               != SQLITE_OK)
    {
        error = "holds a table 'files' that is not a catalogue's; give a new file or an earlier catalogue";
        return nullptr;
    }
    sqlite3_finalize (probe);

    // Another writer (a second run, the Python batch) waits its turn rather than failing. WAL
    // with synchronous=NORMAL survives a killed process whole; only a power cut can lose the
    // last commits, and never leaves half a row.
    sqlite3_busy_timeout (handle, 60000);
    juce::String columns;
    for (const auto* name : csvColumns)
        columns << ", \"" << name << "\" NUMERIC";
    const juce::String schema =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, file TEXT NOT NULL, size INTEGER, mtime_ns INTEGER,"
        " hash TEXT, status TEXT NOT NULL, error TEXT, run TEXT NOT NULL"
        + columns
        + ", windows TEXT, csv TEXT NOT NULL, record TEXT NOT NULL, version TEXT NOT NULL,"
          " recorded_at TEXT NOT NULL);";
    char* message = nullptr;
    if (sqlite3_exec (handle, schema.toRawUTF8(), nullptr, nullptr, &message) != SQLITE_OK)
    {
        error = juce::String::fromUTF8 (message != nullptr ? message : "cannot be set up");
        sqlite3_free (message);
        return nullptr;
    }

    juce::String names = "path, file, size, mtime_ns, hash, status, error, run", values = "?, ?, ?, ?, ?, ?, ?, ?";
    for (const auto* name : csvColumns)
    {
        names << ", \"" << name << "\"";
        values << ", ?";
    }
    names << ", windows, csv, record, version, recorded_at";
    values << ", ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
    const auto insert = "INSERT OR REPLACE INTO files (" + names + ") VALUES (" + values + ")";
    if (sqlite3_prepare_v2 (handle, insert.toRawUTF8(), -1, &c->statements->insert, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2 (handle,
                               "SELECT size, mtime_ns, hash, csv, record, windows FROM files WHERE path = ? AND run = ?"
                               " AND version = ?",
                               -1, &c->statements->find, nullptr)
               != SQLITE_OK)
    {
        error = c->lastError();
        return nullptr;
    }
    return c;
}

std::optional<CatalogueRow> Catalogue::done (const juce::String& path, const CatalogueRun& run)
{
    const auto stamp = FileStamp::of (path);
    if (! stamp)
        return std::nullopt;

    auto* s = statements->find;
    sqlite3_reset (s);
    CatalogueRow row;
    row.path = absolutePath (path);
    row.runKey = run.key();
    bindText (s, 1, row.path);
    bindText (s, 2, row.runKey);
    bindText (s, 3, juce::String (VELMORA_VERSION_STRING));
    const bool found = sqlite3_step (s) == SQLITE_ROW && sqlite3_column_type (s, 0) != SQLITE_NULL;
    if (found)
    {
        row.stamp = FileStamp { sqlite3_column_int64 (s, 0), sqlite3_column_int64 (s, 1) };
        row.hash = text (s, 2);
        row.csvLine = text (s, 3);
        row.record = text (s, 4);
        row.windows = text (s, 5);
    }
    // A statement left stepping would hold a read snapshot open and keep the WAL from shrinking.
    sqlite3_reset (s);
    if (! found || ! (*row.stamp == *stamp))
        return std::nullopt;
    return row;
}

juce::String Catalogue::write (const CatalogueRow& row)
{
    auto* s = statements->insert;
    sqlite3_reset (s);
    sqlite3_clear_bindings (s);
    // Bound without copies: the row and the fields outlive the statement's step.
    const auto fields = splitCsv (row.csvLine.toStdString());
    int i = 1;
    bindKept (s, i++, row.path);
    bindText (s, i++, fields[0]);
    if (row.stamp)
    {
        sqlite3_bind_int64 (s, i++, row.stamp->size);
        sqlite3_bind_int64 (s, i++, row.stamp->mtimeNs);
    }
    else
        i += 2;
    if (row.hash.isNotEmpty())
        bindKept (s, i, row.hash);
    ++i;
    bindText (s, i++, fields[1]);
    if (fields.size() > 2 && ! fields[2].empty())
        bindText (s, i, fields[2]);
    ++i;
    bindKept (s, i++, row.runKey);
    for (size_t c = 0; c < csvColumns.size(); ++c, ++i)
        if (c + 3 < fields.size() && ! fields[c + 3].empty())
            bindText (s, i, fields[c + 3]);
    if (row.windows.isNotEmpty())
        bindKept (s, i, row.windows);
    ++i;
    bindKept (s, i++, row.csvLine);
    bindKept (s, i++, row.record);
    sqlite3_bind_text (s, i++, VELMORA_VERSION_STRING, -1, SQLITE_STATIC);

    // One statement is one transaction: the row is there whole or not at all.
    const int rc = sqlite3_step (s);
    sqlite3_reset (s);
    return rc == SQLITE_DONE ? juce::String() : lastError();
}
} // namespace VelmoraCli

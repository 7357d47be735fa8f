#pragma once

#include "analysis/ReferenceProfile.h"

#include "Report.h"
#include "TimeRange.h"

#include <memory>
#include <optional>

struct sqlite3;

namespace VelmoraCli
{
/** What identifies a file's content cheaply, without reading it. */
struct FileStamp
{
    juce::int64 size = 0;
    juce::int64 mtimeNs = 0;

    bool operator== (const FileStamp& o) const noexcept { return size == o.size && mtimeNs == o.mtimeNs; }

    /** Nothing when the file cannot be stat()ed (it is then analysed and its error recorded). */
    static std::optional<FileStamp> of (const juce::String& path);
};

/** A 64-bit FNV-1a digest of the file's bytes, in four interleaved lanes (so it runs at memory
    speed), as "fnv1a64x4:<hex>"; empty when the file cannot be read. */
juce::String contentHash (const juce::String& path);

/** What a run asks of each file: a catalogued file counts as done only for the same question. */
struct CatalogueRun
{
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    TimeRange section;
    std::shared_ptr<const Velmora::ReferenceProfile> reference; // judged against; none: the built-in targets

    juce::String key() const;
};

/** One file's row, ready to be written. */
struct CatalogueRow
{
    juce::String path; // absolute: the same file from another folder is the same row
    std::optional<FileStamp> stamp;
    juce::String hash;
    juce::String runKey;
    juce::String csvLine; // exactly as `analyse --csv` prints it, with its line end
    juce::String record;  // exactly as `analyse --jsonl` prints it, with its line end
    juce::String windows; // the analyses, the JSON array `analyse --jsonl -v` adds to `record`; empty without

    /** The line `analyse --jsonl -v` prints. */
    juce::String full() const;

    /** Why the file could not be analysed; empty when it was. */
    juce::String error() const;
};

/** Stamps, hashes and words one analysed file for the catalogue. `stamp` is taken before the
    file was read, so a file changed while it was analysed is redone on the next run. */
CatalogueRow catalogueRow (const FileReport& report, const CatalogueRun& run, std::optional<FileStamp> stamp);

/** An SQLite catalogue of analysed files: one row per file, each written in a transaction of
    its own, in WAL mode so readers never block the writer nor see half a row. A process
    killed at any point loses only the file it was on. */
class Catalogue
{
public:
    ~Catalogue();

    /** Opens or creates the database; nullptr and `error` (one line) when it cannot. */
    static std::unique_ptr<Catalogue> open (const juce::String& path, juce::String& error);

    /** The stored row when `path` was catalogued for `run` and is unchanged since (same size
        and modification time); nothing when it must be analysed. */
    std::optional<CatalogueRow> done (const juce::String& path, const CatalogueRun& run);

    /** Writes (or replaces) the row; one line on failure, else empty. */
    juce::String write (const CatalogueRow& row);

    static juce::String absolutePath (const juce::String& path);

private:
    explicit Catalogue (sqlite3* database);
    juce::String lastError() const;

    sqlite3* db;
    struct Statements;
    std::unique_ptr<Statements> statements;
};
} // namespace VelmoraCli

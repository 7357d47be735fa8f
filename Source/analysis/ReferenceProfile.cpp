/*
 * Turns measured audio files into a reference profile and moves profiles to and from JSON. A
 * ReferenceMeasurer is built with the file's rate, fed every block through add(), then asked once
 * for finish(), which returns per-window balances, the whole-file balance and the long-term
 * spectrum. pool() merges several measurements into percentile distributions and one averaged
 * spectrum. toJson() writes that profile, and fromJson() and load() read it back, leaving the
 * destination untouched on any failure.
 */
#include "analysis/ReferenceProfile.h"

#include <algorithm>
#include <cmath>

namespace Velmora
{
namespace
{
// Takes the values by copy, so sorting here leaves the caller's vector as it was; percentile()
// needs sorted input, and an empty list gives 0 for all three.
Distribution distributionOf (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    return { percentile (values, 0.1f), percentile (values, 0.5f), percentile (values, 0.9f) };
}

// Each of sub, lowMid and mid is ranked on its own, so the p10 of sub and the p10 of mid may come
// from different windows or songs.
BalanceDistribution distributionOf (const std::vector<Balance>& balances)
{
    std::vector<float> sub, lowMid, mid;
    for (const auto& b : balances)
    {
        sub.push_back (b.sub);
        lowMid.push_back (b.lowMid);
        mid.push_back (b.mid);
    }
    return { distributionOf (sub), distributionOf (lowMid), distributionOf (mid) };
}

// JSON -----------------------------------------------------------------------------------

// Hundredths of a dB are far below what the analysis can tell apart, and keep the file short.
double rounded (double value)
{
    // For example 8.226 becomes 822.6, rounds to 823 and returns 8.23; std::round sends halves
    // away from zero.
    return std::round (value * 100.0) / 100.0;
}

// Reads members, keeping the first reason to refuse.
struct Reader
{
    // Holds only the first failure message; once it is set, number() and whole() return 0 without
    // reading, so later messages never replace the cause.
    juce::String error;

    bool failed() const { return error.isNotEmpty(); }

    void fail (const juce::String& reason)
    {
        if (error.isEmpty())
            error = reason;
    }

    // A missing property records a failure but still returns object[name], a void var. With an
    // empty `where` the message reads "has no windowBalance"; with "file" it reads "has no
    // file.name".
    juce::var member (const juce::var& object, const char* name, const juce::String& where)
    {
        if (! object.isObject())
        {
            fail (where + " is not an object");
            return {};
        }
        if (! object.hasProperty (name))
            fail ("has no " + where + (where.isEmpty() ? "" : ".") + name);
        return object[name];
    }

    // Accepts int, int64 or double vars. It refuses NaN, infinities and any magnitude above 1e6,
    // which keeps the later float cast finite.
    float number (const juce::var& object, const char* name, const juce::String& where)
    {
        const auto v = member (object, name, where);
        if (failed())
            return 0.0f;
        const bool numeric = v.isDouble() || v.isInt() || v.isInt64();
        const auto value = numeric ? (double) v : 0.0;
        if (! numeric || ! std::isfinite (value) || std::abs (value) > 1.0e6)
            fail (where + (where.isEmpty() ? "" : ".") + name + " is not a finite number");
        return (float) value;
    }

    // Only integer-typed vars from 0 to 2^31-1 pass; a double-typed var is refused even when its
    // value is whole.
    int whole (const juce::var& object, const char* name, const juce::String& where)
    {
        const auto v = member (object, name, where);
        if (failed())
            return 0;
        if (! (v.isInt() || v.isInt64()) || (juce::int64) v < 0 || (juce::int64) v > 0x7fffffff)
            fail (where + (where.isEmpty() ? "" : ".") + name + " is not a whole number");
        return (int) v;
    }

    Balance balance (const juce::var& object, const juce::String& where)
    {
        return { number (object, "sub", where), number (object, "lowMid", where), number (object, "mid", where) };
    }

    Distribution distribution (const juce::var& object, const juce::String& where)
    {
        Distribution d { number (object, "p10", where), number (object, "median", where),
                         number (object, "p90", where) };
        // The order test runs only when all three numbers were read; equal values are allowed, so
        // a single song's p10 = median = p90 passes.
        if (! failed() && ! (d.p10 <= d.median && d.median <= d.p90))
            fail (where + " is not in order (p10, median, p90)");
        return d;
    }

    BalanceDistribution balanceDistribution (const juce::var& parent, const char* name)
    {
        // `where` is the member's own name, so nested messages read, for example, "songBalance.sub
        // is not in order".
        const auto object = member (parent, name, {});
        const juce::String where (name);
        if (failed())
            return {};
        return { distribution (member (object, "sub", where), where + ".sub"),
                 distribution (member (object, "lowMid", where), where + ".lowMid"),
                 distribution (member (object, "mid", where), where + ".mid") };
    }
};
} // namespace

float percentile (const std::vector<float>& sorted, float q) noexcept
{
    if (sorted.empty())
        return 0.0f;
    // Linear interpolation between neighbouring ranks: for {1,2,3,4,5}, q 0.1 gives at = 0.4 and
    // returns 1.4, and q 0.9 gives at = 3.6 and returns 4.6. With one value, `above` is clamped to
    // index 0 and that value comes back for any q.
    const float at = juce::jlimit (0.0f, 1.0f, q) * (float) (sorted.size() - 1);
    const auto below = (size_t) at;
    const auto above = std::min (below + 1, sorted.size() - 1);
    return sorted[below] + (at - (float) below) * (sorted[above] - sorted[below]);
}

Balance balanceOf (const BandLevels& l) noexcept
{
    // Sub and mud are read against the mid reference, and mid against the full band. For example,
    // sub -10 dB with mid reference -20 dB gives sub +10.
    return { l.subDb - l.midRefDb, l.mudDb - l.midRefDb, l.midRefDb - l.fullDb };
}

bool hasSignal (const BandLevels& l) noexcept
{
    // Silence and anything barely above it read at the -100 dB floor: a mid reference under
    // the measuring floor is no anchor.
    return l.fullDb > -50.0f && l.midRefDb > -60.0f;
}

float spectrumBandDb (const LongTermSpectrum::Points& spectrum, float lowHz, float highHz) noexcept
{
    // Each point stands for a twelfth of an octave, so its power counts in proportion to its
    // frequency.
    double sum = 0.0;
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
        if (const auto hz = LongTermSpectrum::pointHz (i); hz >= lowHz && hz <= highHz)
            sum += std::pow (10.0, spectrum[(size_t) i] / 10.0) * hz;
    // The 1e-30 floor turns an empty band into -300 dB instead of minus infinity. songBalanceOf
    // subtracts the anchor band, so the absolute scale of this sum cancels out.
    return (float) (10.0 * std::log10 (std::max (sum, 1.0e-30)));
}

Balance songBalanceOf (const LongTermSpectrum::Points& spectrum, const BandLevels& whole) noexcept
{
    using namespace songBands;
    const float anchor = spectrumBandDb (spectrum, anchorLowHz, anchorHighHz);
    // Only sub and low-mid come from the spectrum; mid stays the band-level ratio, as balanceOf
    // computes it.
    return { spectrumBandDb (spectrum, subLowHz, subHighHz) - anchor,
             spectrumBandDb (spectrum, lowMidLowHz, lowMidHighHz) - anchor, whole.midRefDb - whole.fullDb };
}

// ReferenceMeasurer -------------------------------------------------------------------------

ReferenceMeasurer::ReferenceMeasurer (double sampleRate) : rate (sampleRate)
{
    // The windowed capture closes analysis windows, while `whole` never closes one, so its current
    // window spans everything since this constructor.
    capture.prepare (sampleRate);
    whole.prepare (sampleRate, LowEndCapture::Windows::never);
    spectrum.prepare (sampleRate);
}

void ReferenceMeasurer::add (const juce::AudioBuffer<float>& buffer)
{
    // All three consumers see the same blocks in the same order, and `samples` alone gives the
    // file's duration.
    capture.captureBlock (buffer);
    whole.captureBlock (buffer);
    spectrum.add (buffer);
    samples += buffer.getNumSamples();

    LowEndCapture::Window w;
    // Windows are drained after every block, because the capture's queue holds only 32 and drops
    // the newest beyond that. Windows without signal are skipped, not stored.
    while (capture.popWindow (w))
        if (const auto levels = w.levels(); hasSignal (levels))
            windows.push_back (balanceOf (levels));
}

ReferenceMeasurement ReferenceMeasurer::finish (const juce::String& name, std::optional<float> integratedLufs)
{
    LowEndCapture::Window w;
    // Collects any windows that the last add() call closed but did not drain.
    while (capture.popWindow (w))
        if (const auto levels = w.levels(); hasSignal (levels))
            windows.push_back (balanceOf (levels));

    // As the analysis does at the end of an input: a file that closed no window is measured
    // as one, if it is long enough to say anything.
    if (windows.empty())
        if (const auto rest = capture.currentWindow(); rest.count() >= 512 && hasSignal (rest.levels()))
            windows.push_back (balanceOf (rest.levels()));

    ReferenceMeasurement m;
    const auto wholeLevels = whole.currentWindow().levels();
    // Under 512 samples or without signal, the whole file is marked unusable, and pool() will skip
    // this measurement.
    m.wholeHasSignal = samples >= 512 && hasSignal (wholeLevels);
    m.file.name = name;
    m.file.durationSeconds = rate > 0.0 ? (double) samples / rate : 0.0;
    m.file.windows = (int) windows.size();
    m.spectrum = spectrum.relativeDb();
    // With a spectrum, sub and low-mid come from it; without one, all three come from the
    // whole-file band levels.
    m.file.whole = m.spectrum ? songBalanceOf (*m.spectrum, wholeLevels) : balanceOf (wholeLevels);
    m.file.fullDb = wholeLevels.fullDb;
    m.file.integratedLufs = integratedLufs;
    m.windows = std::move (windows);
    // A moved-from vector is in a valid but unspecified state; clear() makes it definitely empty.
    windows.clear();
    return m;
}

// ReferenceProfile --------------------------------------------------------------------------

juce::Result ReferenceProfile::pool (const std::vector<ReferenceMeasurement>& measured, ReferenceProfile& out)
{
    ReferenceProfile p;
    std::vector<Balance> windowBalances, songBalances;
    std::vector<LongTermSpectrum::Points> spectra;
    for (const auto& m : measured)
    {
        // A measurement counts only with at least one window, whole-file signal and a spectrum.
        // Otherwise it adds nothing, not even an entry in `files`.
        if (m.windows.empty() || ! m.wholeHasSignal || ! m.spectrum)
            continue;
        p.files.push_back (m.file);
        windowBalances.insert (windowBalances.end(), m.windows.begin(), m.windows.end());
        songBalances.push_back (m.file.whole);
        spectra.push_back (*m.spectrum);
    }

    // Fails without assigning `out`.
    if (windowBalances.empty())
        return juce::Result::fail ("no analysis window with signal");

    p.windowCount = (int) windowBalances.size();
    // Windows are pooled across files, so a longer song weighs more here; `songs` takes exactly
    // one balance per kept file.
    p.windows = distributionOf (windowBalances);
    p.songs = distributionOf (songBalances);

    // Each song counts once, however long it is.
    for (size_t i = 0; i < p.spectrum.size(); ++i)
    {
        double sum = 0.0;
        for (const auto& s : spectra)
            sum += s[i];
        // `spectra` cannot be empty here, since every kept file pushed one. The mean is taken over
        // dB values, not over powers.
        p.spectrum[i] = (float) (sum / (double) spectra.size());
    }

    out = std::move (p);
    return juce::Result::ok();
}

juce::String ReferenceProfile::name() const
{
    // For example, three files give "3 songs", and an empty profile gives "0 songs".
    if (files.size() == 1)
        return files.front().name;
    return juce::String ((int) files.size()) + " songs";
}

juce::String ReferenceProfile::toJson() const
{
    // Written by hand: JUCE's writer prints a double such as 8.22 as 8.220000000000001.
    const auto number = [] (double v)
    {
        // Adding 0.0 turns a rounded -0.0 into +0.0. Zeros are trimmed only after a decimal point,
        // so "8.20" becomes "8.2" and "3.00" becomes "3", while "100" keeps its zeros.
        auto text = juce::String (rounded (v) + 0.0, 2);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text == "-0" ? juce::String ("0") : text;
    };
    const auto balance = [&] (const Balance& b) {
        return "{\"sub\": " + number (b.sub) + ", \"lowMid\": " + number (b.lowMid) + ", \"mid\": " + number (b.mid)
             + "}";
    };
    const auto distribution = [&] (const Distribution& d) {
        return "{\"p10\": " + number (d.p10) + ", \"median\": " + number (d.median) + ", \"p90\": " + number (d.p90)
             + "}";
    };
    const auto balances = [&] (const BalanceDistribution& d)
    {
        return "{\"sub\": " + distribution (d.sub) + ", \"lowMid\": " + distribution (d.lowMid)
             + ", \"mid\": " + distribution (d.mid) + "}";
    };

    juce::StringArray fileTexts;
    for (const auto& f : files)
    {
        // JSON::toString quotes and escapes the name, and the window count is written as a plain
        // integer.
        auto text = "{\"name\": " + juce::JSON::toString (f.name) + ", \"durationSeconds\": "
                  + number (f.durationSeconds) + ", \"windows\": " + juce::String (f.windows)
                  + ", \"whole\": " + balance (f.whole) + ", \"fullDb\": " + number (f.fullDb);
        // Written only when known; fromJson reads a missing or null member as unknown.
        if (f.integratedLufs)
            text << ", \"integratedLufs\": " << number (*f.integratedLufs);
        fileTexts.add (text + "}");
    }
    juce::StringArray db;
    for (auto v : spectrum)
        db.add (number (v));

    return "{\"format\": \"" + juce::String (formatName) + "\", \"version\": " + juce::String (formatVersion)
         + ", \"anchor\": \"400-800 Hz\", \"files\": [" + fileTexts.joinIntoString (", ")
         + "], \"windows\": " + juce::String (windowCount) + ", \"windowBalance\": " + balances (windows)
         + ", \"songBalance\": " + balances (songs)
         + ", \"spectrum\": {\"startHz\": " + number (LongTermSpectrum::startHz) + ", \"pointsPerOctave\": "
         + juce::String (LongTermSpectrum::pointsPerOctave) + ", \"db\": [" + db.joinIntoString (", ") + "]}}";
}

juce::Result ReferenceProfile::fromJson (const juce::String& text, ReferenceProfile& out)
{
    juce::var root;
    // The checks run in order: a JSON object, the format name, an integer version, not newer than
    // this reader, and at least 1.
    if (const auto parsed = juce::JSON::parse (text, root); parsed.failed() || ! root.isObject())
        return juce::Result::fail ("not a reference profile (not a JSON object)");
    if (root["format"].toString() != formatName)
        return juce::Result::fail ("not a reference profile (no \"format\": \"" + juce::String (formatName) + "\")");

    const auto version = root["version"];
    if (! (version.isInt() || version.isInt64()))
        return juce::Result::fail ("has no profile format version");
    // A newer version is refused outright, while any older version from 1 up is read with the same
    // member layout.
    if ((juce::int64) version > formatVersion)
        return juce::Result::fail ("made by a newer version (profile format " + version.toString()
                                   + "; this version reads format " + juce::String (formatVersion) + ")");
    if ((juce::int64) version < 1)
        return juce::Result::fail ("unknown profile format version " + version.toString());

    Reader r;
    // Everything is parsed into a local profile, and `out` is assigned only when no check failed.
    ReferenceProfile p;
    const auto fileList = root["files"];
    if (! fileList.isArray())
        r.fail ("has no list of files");
    else
        for (const auto& f : *fileList.getArray())
        {
            ReferenceFile file;
            file.name = r.member (f, "name", "file").toString();
            file.durationSeconds = r.number (f, "durationSeconds", "file");
            file.windows = r.whole (f, "windows", "file");
            file.whole = r.balance (r.member (f, "whole", "file"), "file.whole");
            file.fullDb = r.number (f, "fullDb", "file");
            // Read only if nothing failed so far and the member is present and not null.
            if (! r.failed() && f.hasProperty ("integratedLufs") && ! f["integratedLufs"].isVoid())
                file.integratedLufs = r.number (f, "integratedLufs", "file");
            if (r.failed())
                break;
            p.files.push_back (file);
        }
    p.windowCount = r.whole (root, "windows", {});
    // Either no files or a window count of zero makes the profile useless for the diagnosis, so
    // both are refused.
    if (! r.failed() && (p.files.empty() || p.windowCount == 0))
        r.fail ("is empty (no files or no analysis windows)");
    p.windows = r.balanceDistribution (root, "windowBalance");
    p.songs = r.balanceDistribution (root, "songBalance");

    const auto s = r.member (root, "spectrum", {});
    if (! r.failed())
    {
        const auto start = r.number (s, "startHz", "spectrum");
        const auto perOctave = r.whole (s, "pointsPerOctave", "spectrum");
        const auto db = r.member (s, "db", "spectrum");
        // The stored spectrum must be on this build's grid, with startHz matching within 1e-3 and
        // the same points per octave, or its indices would map to other frequencies.
        if (! r.failed()
            && (std::abs (start - LongTermSpectrum::startHz) > 1.0e-3f
                || perOctave != LongTermSpectrum::pointsPerOctave))
            r.fail ("spectrum is not on this version's points (20 Hz, 12 an octave)");
        else if (! r.failed() && (! db.isArray() || db.size() != LongTermSpectrum::numPoints))
            r.fail ("spectrum.db does not hold " + juce::String (LongTermSpectrum::numPoints) + " numbers");
        else if (! r.failed())
            for (int i = 0; i < LongTermSpectrum::numPoints && ! r.failed(); ++i)
            {
                const auto v = db[i];
                // A non-numeric entry becomes NaN, so it fails the finite test below, and the loop
                // stops at the first such entry.
                const double value = v.isDouble() || v.isInt() || v.isInt64() ? (double) v : std::nan ("");
                if (! std::isfinite (value) || std::abs (value) > 1.0e6)
                    r.fail ("spectrum.db holds a value that is not a finite number");
                p.spectrum[(size_t) i] = (float) value;
            }
    }

    if (r.failed())
        return juce::Result::fail (r.error);
    out = std::move (p);
    return juce::Result::ok();
}

juce::Result ReferenceProfile::load (const juce::File& file, ReferenceProfile& out)
{
    const auto name = file.getFileName();
    if (! file.existsAsFile())
        return juce::Result::fail (name + ": no such file");
    // A profile is a few kilobytes; anything far larger is not one.
    if (file.getSize() > 16 * 1024 * 1024)
        return juce::Result::fail (name + ": too large for a reference profile");
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return juce::Result::fail (name + ": cannot be read");
    const auto result = fromJson (bytes.toString(), out);
    // Every failure message is prefixed with the file name, so the caller can show it as it
    // stands.
    return result.failed() ? juce::Result::fail (name + ": " + result.getErrorMessage()) : result;
}
} // namespace Velmora

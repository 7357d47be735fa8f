// The engine and the tool's core for Python: the same chain, analyses, loudness and reports
// as velmora-tessaly-cli, with numpy arrays besides files. Python-side argument handling and
// the turning of JSON into objects live in velmora/__init__.py.
#include "AudioFiles.h" // checkOutputPath; AtomicOutput would take over the interpreter's signals
#include "Catalogue.h"
#include "FileAnalysis.h"
#include "Loudness.h"
#include "OfflineSession.h"
#include "ProfileCommand.h"
#include "Report.h"
#include "TimeRange.h"
#include "SoundFile.h"
#include "wording/Wording.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>

namespace py = pybind11;
using namespace VelmoraCli;

namespace
{
using Samples = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Turns Python's optional start and end seconds into a TimeRange. A missing start becomes 0 s,
// while a missing end stays empty so the range runs to the end of the material. For example,
// from=None and to=3.5 gives 0 s to 3.5 s.
TimeRange sectionOf (std::optional<double> from, std::optional<double> to)
{
    TimeRange s;
    s.fromSeconds = from.value_or (0.0);
    s.toSeconds = to;
    return s;
}

/** A reference profile loaded for the engine; shared by every analysis that uses it. */
struct PyReference
{
    // Held as a shared pointer to a const profile, so every analysis, session and pickled copy
    // that uses the reference shares the one loaded object instead of copying it.
    std::shared_ptr<const Velmora::ReferenceProfile> profile;
};

// Python's None arrives as a null pointer and gives an empty shared pointer. Otherwise the
// reference's pointer is shared, so the caller holds its own share of the same profile.
std::shared_ptr<const Velmora::ReferenceProfile> profileOf (const PyReference* reference)
{
    return reference != nullptr ? reference->profile : nullptr;
}

/** An array's frames [start, end) in the chain's blocks, with the non-finite samples silenced
    and counted as the file reader does; the meter sees the file's own channels. */
struct ArraySource
{
    // Row-major frames by channels, as checkArray and the c_style array type require, so channel c
    // of frame f is at data[f * channels + c].
    const float* data;
    // 1 or 2, as checkArray allows; it is both the stride between frames and the channel count the
    // meter sees.
    int channels;
    // Both count frames from the array's first frame. position is the next frame to hand out and
    // end is exclusive, so a section's positions stay absolute.
    juce::int64 position, end;
    // Optional; render passes null, so no loudness is measured there.
    LoudnessMeter* meter;
    // Optional; when set, it receives the number of non-finite samples and where the first one
    // was.
    NonFiniteSamples* bad;
    // Scratch copy of one block's interleaved samples. It is reused across calls, so its capacity
    // grows only while blocks get larger.
    std::vector<float> clean;

    // Hands out up to maxSamples frames and returns how many it wrote; 0 means the range is
    // exhausted.
    int operator() (juce::AudioBuffer<float>& buffer, int maxSamples)
    {
        // The lesser of the block size and the frames left. For example, end 1000, position 900
        // and maxSamples 512 give 100, and the next call gives 0.
        const int n = (int) juce::jmin ((juce::int64) maxSamples, end - position);
        if (n <= 0)
            return 0;
        clean.assign (data + position * channels, data + (position + n) * channels);
        for (size_t i = 0; i < clean.size(); ++i)
            if (! std::isfinite (clean[i]))
            {
                // The post-increment test records a position only for the first bad sample.
                // Interleaved index i maps to frame position + i / channels and channel i %
                // channels; with 2 channels, position 1024 and i = 5, that is frame 1026, channel
                // 1.
                if (bad != nullptr && bad->count++ == 0)
                    bad->firstFrame = position + (juce::int64) i / channels, bad->firstChannel = (int) i % channels;
                clean[i] = 0.0f;
            }
        // The meter gets the cleaned, interleaved samples at the array's own channel count, before
        // they are spread into the chain's two channels.
        if (meter != nullptr)
            meter->add (clean.data(), n);
        // The chain's buffer is filled as two channels whatever the array has.
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            // For mono, channels - 1 is 0, so both sides get the one channel; for stereo, the left
            // gets channel 0 and the right gets channel 1.
            l[i] = clean[(size_t) (i * channels)];
            r[i] = clean[(size_t) (i * channels + channels - 1)];
        }
        position += n;
        return n;
    }
};

// Accepts only 2-D arrays with one or two columns. The rate test is written as a negated range
// check, so a NaN rate also fails, because every comparison with NaN is false.
void checkArray (const Samples& a, double rate)
{
    if (a.ndim() != 2 || a.shape (1) < 1 || a.shape (1) > 2)
        throw py::value_error ("samples must be frames x channels with 1 or 2 channels");
    if (! (rate >= minSampleRate && rate <= maxSampleRate))
        throw py::value_error ("sample_rate must be 22050 to 192000 Hz, not " + std::to_string (rate));
}

std::string jsonOf (const FileReport& report)
{
    // Serialises the report into the JSON text handed back to Python.
    JsonWriter w (true);
    writeJson (w, report);
    return w.text();
}

/** (error, JSON of the file object): the error is empty when it was analysed. */
std::pair<std::string, std::string> analysePath (const std::string& path, int target, std::optional<double> from,
                                                 std::optional<double> to, const PyReference* reference)
{
    // The profile is taken before the GIL is released, so the analysis holds its own share of it.
    auto profile = profileOf (reference);
    // Nothing from here to the return touches a Python object, so the whole file analysis runs
    // while other Python threads proceed.
    py::gil_scoped_release unlocked;
    const auto report = analyseFile (juce::String::fromUTF8 (path.c_str()), (Velmora::TargetMode) target,
                                     sectionOf (from, to), std::move (profile));
    // The JSON is produced only when there is no error, so exactly one of the two strings is
    // non-empty.
    return { report.error.toStdString(), report.error.isEmpty() ? jsonOf (report) : std::string() };
}

std::pair<std::string, std::string> analyseArray (const Samples& samples, double rate, const std::string& bitDepth,
                                                  int target, std::optional<double> from, std::optional<double> to,
                                                  const PyReference* reference)
{
    // Builds the same FileReport a file would give, marked with path "<array>" and format "array",
    // and runs the same session over the array's frames.
    checkArray (samples, rate);
    const auto section = sectionOf (from, to);
    FileReport report;
    report.path = "<array>";
    report.sampleRate = rate;
    report.channels = (int) samples.shape (1);
    report.bitDepth = bitDepth;
    report.format = "array";
    report.lengthInSamples = (juce::int64) samples.shape (0);
    // The section is checked against the array's length before any work starts. A problem comes
    // back as the error with empty JSON.
    if (const auto problem = section.problemWith (report.lengthInSamples, rate); problem.isNotEmpty())
        return { problem.toStdString(), {} };

    {
        py::gil_scoped_release unlocked;
        LoudnessMeter meter (report.channels, rate);
        OfflineSession session (rate);
        session.engine().setReference (profileOf (reference));
        session.setTarget ((Velmora::TargetMode) target);
        // start counts frames from the array's beginning. A section without an end reads to the
        // last frame.
        const auto start = section.startSample (rate);
        ArraySource source { samples.data(), report.channels,
                             start,          section.endSample (rate).value_or (report.lengthInSamples),
                             &meter,         &report.nonFinite };
        // Passed through std::ref so the session advances this source object itself; the meter and
        // the non-finite count it writes into belong to this report.
        session.analyse (std::ref (source), report.analyses);
        report.loudness = meter.figures();
        report.verdict = session.verdict();
        // Positions reported for a section are shifted by start so they count from the array's
        // first frame. For example, from=2 s at 48000 Hz gives start 96000, so a window at 0 to
        // 24000 becomes 96000 to 120000.
        if (! section.isWholeFile())
        {
            report.section = FileReport::Span { start, source.end };
            for (auto& a : report.analyses)
                a.startSample += start, a.endSample += start;
            if (report.verdict)
                report.verdict->startSample += start, report.verdict->endSample += start;
        }
    }
    return { {}, jsonOf (report) };
}

/** The tool's render of the same samples to a 32-bit float file: the chain's output as it is. */
py::array_t<float> render (const Samples& samples, double rate, const std::map<std::string, float>& settings,
                           int target, bool apply, std::optional<double> at, const PyReference* reference)
{
    // The chain's output has the input's shape, frame for frame. With apply, the session analyses
    // the samples first and takes its suggestion before rendering.
    checkArray (samples, rate);
    const auto frames = (juce::int64) samples.shape (0);
    const int channels = (int) samples.shape (1);
    std::optional<juce::int64> applySample;
    if (at)
    {
        // Seconds to the nearest sample; for example, at=1.5 at 48000 Hz gives 72000. A sample at
        // or past the last frame is refused.
        applySample = (juce::int64) std::llround (*at * rate);
        if (*applySample >= frames)
            throw py::value_error ("at=" + std::to_string (*at) + " s is past the end of the samples");
    }

    // Allocated while the GIL is still held; the sink writes into it through the raw pointer o
    // after the GIL is released.
    py::array_t<float> out ({ (py::ssize_t) frames, (py::ssize_t) channels });
    auto* o = out.mutable_data();
    std::string error;
    {
        py::gil_scoped_release unlocked;
        OfflineSession session (rate);
        session.engine().setReference (profileOf (reference));
        session.setTarget ((Velmora::TargetMode) target);
        // Only keys that match a parameter spec's id are applied; any other key in settings is
        // ignored.
        for (const auto& info : Velmora::paramSpecs())
            if (const auto it = settings.find (info.id); it != settings.end())
                session.setParameter (info.param, it->second);

        // Each call makes a fresh source over the whole array starting at frame 0, because the
        // analysis pass reads its own source to the end and the render needs another.
        const auto source = [&] { return ArraySource { samples.data(), channels, 0, frames, nullptr, nullptr, {} }; };
        // When at is given, the suggestion is not applied here; the sample position goes to render
        // instead.
        if (apply)
        {
            std::vector<AnalysisRecord> analyses;
            session.analyse (source(), analyses);
            if (! session.verdict())
                error = "too short to analyse (needs at least 512 samples)";
            else if (! at)
                session.applySuggestion();
        }
        if (error.empty())
        {
            juce::int64 written = 0;
            // Copies n frames of the chain's channels into the interleaved output at the running
            // offset. For mono, only the chain's channel 0 is kept.
            const auto sink = [&] (const juce::AudioBuffer<float>& b, int n)
            {
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < channels; ++c)
                        o[(written + i) * channels + c] = b.getSample (c, i);
                written += n;
                return true;
            };
            session.render (source(), sink, {}, applySample);
        }
    }
    // Thrown only after the released block has ended and the GIL is held again.
    if (! error.empty())
        throw py::value_error (error);
    return out;
}

// Groups target, section and reference into the form the catalogue calls take.
CatalogueRun runOf (int target, std::optional<double> from, std::optional<double> to, const PyReference* reference)
{
    return { (Velmora::TargetMode) target, sectionOf (from, to), profileOf (reference) };
}

/** A catalogue row of one file, as plain values a worker can send back to the client. */
py::dict rowToDict (const CatalogueRow& row)
{
    // Plain values that pickle across processes. size and mtime_ns are both None when the row has
    // no stamp.
    py::dict d;
    d["path"] = row.path.toStdString();
    d["size"] = row.stamp ? py::object (py::int_ (row.stamp->size)) : py::none();
    d["mtime_ns"] = row.stamp ? py::object (py::int_ (row.stamp->mtimeNs)) : py::none();
    d["hash"] = row.hash.toStdString();
    d["run"] = row.runKey.toStdString();
    d["csv"] = row.csvLine.toStdString();
    d["record"] = row.record.toStdString();
    d["windows"] = row.windows.toStdString();
    return d;
}

// Inverse of rowToDict. The stamp is restored only when size is not None, and then mtime_ns must
// hold an integer too.
CatalogueRow rowFromDict (const py::dict& d)
{
    CatalogueRow row;
    const auto text = [&] (const char* k) { return juce::String::fromUTF8 (d[k].cast<std::string>().c_str()); };
    row.path = text ("path");
    if (! d["size"].is_none())
        row.stamp = FileStamp { d["size"].cast<juce::int64>(), d["mtime_ns"].cast<juce::int64>() };
    row.hash = text ("hash");
    row.runKey = text ("run");
    row.csvLine = text ("csv");
    row.record = text ("record");
    row.windows = text ("windows");
    return row;
}

py::dict catalogueRowOf (const std::string& path, int target, std::optional<double> from, std::optional<double> to,
                         const PyReference* reference)
{
    CatalogueRow row;
    const auto run = runOf (target, from, to, reference);
    {
        // The file's stamp is taken before it is analysed, and both go into the row together.
        py::gil_scoped_release unlocked;
        const auto p = juce::String::fromUTF8 (path.c_str());
        const auto stamp = FileStamp::of (p);
        row = catalogueRow (analyseFile (p, run.target, run.section, run.reference), run, stamp);
    }
    return rowToDict (row);
}

/** (error, read as a profile, reference): a profile file or audio measured into one, as
    --reference reads it; the error names no file. */
std::tuple<std::string, bool, std::optional<PyReference>> loadReferenceFile (const std::string& path)
{
    // Runs entirely without the GIL. tookAsProfile is returned even on failure, so the caller can
    // tell which kind of reading failed.
    py::gil_scoped_release unlocked;
    PyReference reference;
    bool tookAsProfile = false;
    const auto problem = readReference (juce::String::fromUTF8 (path.c_str()), reference.profile, tookAsProfile);
    if (problem.isNotEmpty())
        return { problem.toStdString(), tookAsProfile, std::nullopt };
    return { {}, tookAsProfile, reference };
}

/** (error, reference) of a profile's JSON text. */
std::pair<std::string, std::optional<PyReference>> referenceFromJson (const std::string& text)
{
    // Parsed into a local and then moved into a const shared profile, which the returned
    // PyReference owns.
    Velmora::ReferenceProfile profile;
    if (const auto r = Velmora::ReferenceProfile::fromJson (juce::String::fromUTF8 (text.c_str()), profile); r.failed())
        return { r.getErrorMessage().toStdString(), std::nullopt };
    return { {}, PyReference { std::make_shared<const Velmora::ReferenceProfile> (std::move (profile)) } };
}

/** Measures files into a profile as the profile command does. (failed file, error, profile
    JSON): a file that cannot be read gives its path and why; a set that gives no profile
    gives an empty path and why. */
std::tuple<std::string, std::string, std::string> makeProfileJson (const std::vector<std::string>& paths, int jobs)
{
    // Stops at the first measurement with an error, in the order measureForProfile returns them,
    // so no profile is pooled from a partial set. A pooling failure returns an empty path.
    py::gil_scoped_release unlocked;
    juce::StringArray names;
    for (const auto& p : paths)
        names.add (juce::String::fromUTF8 (p.c_str()));
    std::vector<Velmora::ReferenceMeasurement> usable;
    for (const auto& m : measureForProfile (names, jobs))
    {
        if (m.error.isNotEmpty())
            return { m.path.toStdString(), m.error.toStdString(), std::string() };
        usable.push_back (m.measurement);
    }
    Velmora::ReferenceProfile profile;
    if (const auto r = Velmora::ReferenceProfile::pool (usable, profile); r.failed())
        return { std::string(), r.getErrorMessage().toStdString(), std::string() };
    return { std::string(), std::string(), profile.toJson().toStdString() };
}

/** Why a profile cannot be written to `outPath`, as the profile command would refuse it; empty
    when it can. Replacing an existing output is what was asked for; replacing an input never is. */
std::string outputProblem (const std::string& outPath, const std::vector<std::string>& inputs)
{
    // The output and every input are resolved against the working directory, and the first input
    // that clashes with the output decides the answer.
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto out = here.getChildFile (juce::String::fromUTF8 (outPath.c_str()));
    for (const auto& p : inputs)
        if (const auto problem = checkOutputPath (here.getChildFile (juce::String::fromUTF8 (p.c_str())), out, true);
            problem.isNotEmpty())
            return problem.toStdString();
    return {};
}

/** The catalogue for Python; one per thread (SQLite connections are not shared here). */
class PyCatalogue
{
public:
    // A failed open raises OSError with the arguments (0, message, path), so Python's error
    // carries the filename as well as the text.
    explicit PyCatalogue (const std::string& path) : name (path)
    {
        juce::String error;
        db = Catalogue::open (juce::String::fromUTF8 (path.c_str()), error);
        if (db == nullptr)
        {
            PyErr_SetObject (PyExc_OSError, py::make_tuple (0, error.toStdString(), path).ptr());
            throw py::error_already_set();
        }
    }

    // Returns None when the catalogue has no row for this path under this run; the lookup runs
    // without the GIL.
    std::optional<py::dict> done (const std::string& path, int target, std::optional<double> from,
                                  std::optional<double> to, const PyReference* reference)
    {
        std::optional<CatalogueRow> row;
        const auto run = runOf (target, from, to, reference);
        {
            py::gil_scoped_release unlocked;
            row = db->done (juce::String::fromUTF8 (path.c_str()), run);
        }
        if (! row)
            return std::nullopt;
        return rowToDict (*row);
    }

    void write (const py::dict& d)
    {
        // Converted while the GIL is held, because reading the dict touches Python objects; only
        // the database write runs unlocked.
        const auto row = rowFromDict (d);
        juce::String error;
        {
            py::gil_scoped_release unlocked;
            error = db->write (row);
        }
        if (error.isNotEmpty())
        {
            PyErr_SetObject (PyExc_OSError, py::make_tuple (0, error.toStdString(), name).ptr());
            throw py::error_already_set();
        }
    }

private:
    // Kept only so write errors can name the catalogue's path.
    std::string name;
    // Owned by this object and non-null once the constructor returns, since a failed open throws.
    std::unique_ptr<Catalogue> db;
};
} // namespace

PYBIND11_MODULE (_velmora, m)
{
    m.doc() = "The engine of velmora-tessaly-cli; use the velmora package, not this module.";
    m.attr ("version") = VELMORA_VERSION_STRING;
    // The int target arguments taken by the other functions are cast straight to
    // Velmora::TargetMode.
    m.attr ("targets") = py::cast (std::vector<std::string> { "mix", "bass", "kick", "drums" });
    py::class_<PyReference> (m, "Reference")
        .def_property_readonly ("name", [] (const PyReference& r) { return r.profile->name().toStdString(); })
        .def_property_readonly ("description",
                                [] (const PyReference& r) { return describeReference (*r.profile).toStdString(); })
        // As its JSON, so a batch's workers judge against the profile the client loaded.
        .def (py::pickle ([] (const PyReference& r) { return r.profile->toJson().toStdString(); },
                          [] (const std::string& text)
                          {
                              // Unpickling rebuilds the profile from its JSON; JSON that does not
                              // parse raises ValueError instead of giving an empty reference.
                              auto [error, reference] = referenceFromJson (text);
                              if (! reference)
                                  throw py::value_error ("reference profile: " + error);
                              return std::move (*reference);
                          }));
    m.def ("load_reference", &loadReferenceFile);
    m.def ("reference_from_json", &referenceFromJson);
    m.def ("make_profile", &makeProfileJson);
    m.def ("output_problem", &outputProblem);
    m.def ("analyse_path", &analysePath);
    m.def ("analyse_array", &analyseArray);
    m.def ("render", &render);
    m.def ("catalogue_row", &catalogueRowOf);
    m.def ("csv_header", [] { return csvHeader().toStdString(); });
    py::class_<PyCatalogue> (m, "Catalogue")
        .def (py::init<const std::string&>())
        .def ("done", &PyCatalogue::done)
        .def ("write", &PyCatalogue::write);
}

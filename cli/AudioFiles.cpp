/*
 * Checks an output path before anything is written, and writes output through a hidden temporary
 * sibling that is renamed over the target only on commit. AtomicOutput resolves a link to an
 * existing file to its real path, names the temporary file, and records that name in a fixed
 * buffer. The first construction in a process installs SIGINT, SIGTERM and SIGHUP handlers that
 * unlink the recorded name. commit renames the temporary file into place, and the destructor
 * deletes it unless commit succeeded. The buffer holds one name at a time, so the handler only
 * knows the most recently recorded temporary file.
 */
#include "AudioFiles.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace VelmoraCli
{
namespace
{
std::filesystem::path toPath (const juce::File& f)
{
    return std::filesystem::path (f.getFullPathName().toStdString());
}

// The temporary file being written, for the signal handler (which may only call unlink).
char pendingTemporary[4096] = {};
std::atomic<bool> handlersInstalled { false };

extern "C" void removeTemporaryAndExit (int sig)
{
    if (pendingTemporary[0] != 0)
        ::unlink (pendingTemporary);

    // Restoring the default action and re-raising ends the process with the signal's usual status
    // once the temporary file is gone.
    std::signal (sig, SIG_DFL);
    std::raise (sig);
}
} // namespace

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

juce::String checkOutputPath (const juce::File& input, const juce::File& out, bool force)
{
    const auto inPath = toPath (input);
    const auto outPath = toPath (out);
    std::error_code ec;

    // With an error_code, a path whose status cannot be read counts as absent rather than
    // throwing.
    if (std::filesystem::exists (outPath, ec))
    {
        // equivalent compares file identity, so a hard link or symlink to the input is refused
        // too.
        if (std::filesystem::equivalent (inPath, outPath, ec))
            return "is the input file; choose another output";
        if (std::filesystem::is_directory (outPath, ec))
            return "is a directory";
        // Devices and named pipes are written through; these two cannot be.
        if (std::filesystem::is_socket (outPath, ec))
            return "is a socket, which cannot be opened as a file; write to standard output ('-') and send that";
        if (std::filesystem::is_block_file (outPath, ec))
            return "is a block device; write the audio to a file";
        if (! force)
            return "already exists (use --force to replace it)";
    }
    else if (std::filesystem::is_symlink (outPath, ec))
    {
        // A dangling link: writing through it would create a file somewhere else.
        return "is a broken symbolic link";
    }

    if (! out.getParentDirectory().isDirectory())
        return "cannot be written: folder " + out.getParentDirectory().getFullPathName() + " does not exist";

    return {};
}

AtomicOutput::AtomicOutput (const juce::File& t) : target (t)
{
    // A link to a file is written through, as other tools do, rather than replaced by a file.
    std::error_code ec;
    // exists follows the link, so only links to an existing file are resolved; if canonical fails,
    // the link itself stays the target.
    if (std::filesystem::is_symlink (toPath (t), ec) && std::filesystem::exists (toPath (t), ec))
        if (const auto real = std::filesystem::canonical (toPath (t), ec); ! ec)
            target = juce::File (juce::String (real.string()));

    // For "song.wav" this gives ".song.partial-<hex>.wav" in the same folder, which keeps the
    // later rename within one filesystem.
    temp = target.getSiblingFile ("." + target.getFileNameWithoutExtension() + ".partial-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                  + target.getFileExtension());

    const auto name = temp.getFullPathName().toStdString();
    // A name that does not fit leaves the buffer as it was, so a signal would not remove this
    // file.
    if (name.size() < sizeof (pendingTemporary))
        std::memcpy (pendingTemporary, name.c_str(), name.size() + 1);

    if (! handlersInstalled.exchange (true))
    {
        std::signal (SIGINT, removeTemporaryAndExit);
        std::signal (SIGTERM, removeTemporaryAndExit);
        std::signal (SIGHUP, removeTemporaryAndExit);
    }
}

AtomicOutput::~AtomicOutput()
{
    pendingTemporary[0] = 0;
    if (! committed)
        temp.deleteFile();
}

bool AtomicOutput::commit()
{
    std::error_code ec;
    // On failure the temporary file stays, and the destructor deletes it.
    std::filesystem::rename (toPath (temp), toPath (target), ec);
    committed = ! ec;
    if (committed)
        pendingTemporary[0] = 0;
    return committed;
}

} // namespace VelmoraCli

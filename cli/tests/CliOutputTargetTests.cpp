#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace cli_test;

namespace
{
mode_t typeOf (const juce::File& f)
{
    struct stat st
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

/** Reads a named pipe to its end on a thread of its own, as a program waiting on it would. */
struct PipeReader
{
    explicit PipeReader (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString()), thread ([this]
                                                              {
                                                                  const int fd = ::open (path.c_str(), O_RDONLY);
                                                                  char chunk[65536];
                                                                  for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
                                                                      received.append (chunk, (size_t) n);
                                                                  ::close (fd);
                                                              })
    {
    }

    /** Waits for the reader; if nothing ever opened the pipe for writing, opens it once so
        the reader sees its end instead of waiting for ever. */
    juce::MemoryBlock finish()
    {
        if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
        thread.join();
        return { received.data(), received.size() };
    }

    std::string path, received;
    std::thread thread;
};

bool leftTemporaryFiles (const juce::File& dir)
{
    for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().contains (".partial-"))
            return true;
    return false;
}
} // namespace

// A device node or named pipe as OUT is written through, as sox and FFmpeg do: replacing it
// with a file would turn /dev/null into a file and leave a waiting reader with nothing.
TEST (CliOutputTargets, DevicesAndNamedPipesAreWrittenThroughAndNeverReplaced)
{
    const auto dir = freshDir ("output-targets");
    writeAudio (dir.getChildFile ("in.wav"), bassHeavy (48000.0, 3.0), 48000.0, 24);

    struct Case
    {
        juce::StringArray args; // OUT is the last positional argument
        const char* out;
        const char* startsWith; // what a reader of the pipe receives first
    };
    const Case cases[] = {
        { { "render", "in.wav", "out.wav", "--mud", "30" }, "out.wav", "RIFF" },
        { { "render", "in.wav", "out.flac" }, "out.flac", "fLaC" },
        { { "demo", "out.wav", "--seconds", "2" }, "out.wav", "RIFF" },
        { { "plot", "in.wav", "out.png" }, "out.png", "\x89PNG" },
        { { "snapshot", "in.wav", "out.png" }, "out.png", "\x89PNG" },
        { { "analyse", "in.wav", "-q", "--plot", "out.png" }, "out.png", "\x89PNG" },
    };

    const bool root = ::geteuid() == 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto out = dir.getChildFile (c.out);

        // A named pipe with a reader waiting: it must get the whole output.
        out.deleteFile();
        ASSERT_EQ (::mkfifo (out.getFullPathName().toRawUTF8(), 0644), 0);
        const auto refused = runCli (c.args, dir); // it exists: --force, as for any existing OUT
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_TRUE (refused.err.contains ("already exists (use --force")) << refused.err;

        PipeReader reader (out);
        auto forced = c.args;
        forced.add ("--force");
        const auto run = runCli (forced, dir);
        const auto received = reader.finish();
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (typeOf (out), (mode_t) S_IFIFO);
        ASSERT_GT (received.getSize(), (size_t) 1000);
        EXPECT_EQ (std::memcmp (received.getData(), c.startsWith, std::strlen (c.startsWith)), 0);
        if (juce::String (c.out).endsWith (".wav") || juce::String (c.out).endsWith (".flac"))
        {
            const auto copy = dir.getChildFile (juce::String ("received") + juce::File (out).getFileExtension());
            copy.replaceWithData (received.getData(), received.getSize());
            const int expected = c.args[0] == "demo" ? 96000 : 144000;
            EXPECT_EQ (readAudio (copy).samples.getNumSamples(), expected);
        }
        EXPECT_FALSE (leftTemporaryFiles (dir));

        // A character device made as /dev/null is (1, 3): it stays a device.
        if (root)
        {
            out.deleteFile();
            ASSERT_EQ (::mknod (out.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)), 0);
            const auto toDevice = runCli (forced, dir);
            EXPECT_EQ (toDevice.exitCode, 0) << toDevice.err;
            EXPECT_EQ (typeOf (out), (mode_t) S_IFCHR);
            EXPECT_FALSE (leftTemporaryFiles (dir));
        }
        out.deleteFile();
    }

    // What cannot be streamed is refused before the pipe is opened (nothing waits for ever).
    const auto fifo = dir.getChildFile ("out.aiff");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto aiff = runCli ({ "render", "in.wav", "out.aiff", "--force" }, dir);
    EXPECT_EQ (aiff.exitCode, 1);
    EXPECT_TRUE (aiff.err.contains ("out.aiff: AIFF cannot be streamed")) << aiff.err;
    EXPECT_EQ (typeOf (fifo), (mode_t) S_IFIFO);
}

// The input is never written, whichever name reaches it; a socket cannot be written at all.
TEST (CliOutputTargets, TheInputAndSocketsAreRefusedUnderAnyName)
{
    const auto dir = freshDir ("output-targets-refused");
    writeAudio (dir.getChildFile ("in.wav"), bassHeavy (48000.0, 1.0), 48000.0, 16);
    const auto original = fileBytes (dir.getChildFile ("in.wav"));
    const auto in = dir.getChildFile ("in.wav").getFullPathName();
    ASSERT_EQ (::symlink (in.toRawUTF8(), dir.getChildFile ("soft.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::link (in.toRawUTF8(), dir.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);

    const int sock = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, "sock.wav", sizeof (address.sun_path) - 1); // a full path may be too long
    const auto previous = juce::File::getCurrentWorkingDirectory();
    dir.setAsCurrentWorkingDirectory();
    ::unlink ("sock.wav");
    const int bound = ::bind (sock, (const sockaddr*) &address, sizeof (address));
    previous.setAsCurrentWorkingDirectory();
    ASSERT_EQ (bound, 0) << std::strerror (errno);

    const auto shell = [&dir] (const juce::String& command) { return runProgram ("sh", { "-c", command }, dir); };
    const auto cli = juce::String ("'") + VELMORA_CLI_PATH + "'";
    const struct
    {
        juce::String command;
        const char* message;
    } cases[] = {
        { cli + " render in.wav soft.wav --force", "soft.wav: is the input file" },
        { cli + " render in.wav hard.wav --force", "hard.wav: is the input file" },
        { cli + " render soft.wav in.wav --force", "in.wav: is the input file" },
        { cli + " render - in.wav --force < in.wav", "in.wav: is the input (standard input reads it)" },
        { cli + " render - soft.wav --force < in.wav", "soft.wav: is the input (standard input reads it)" },
        { cli + " render in.wav sock.wav --force", "sock.wav: is a socket" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.toStdString());
        const auto run = shell (c.command);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_EQ (fileBytes (dir.getChildFile ("in.wav")), original);
        EXPECT_EQ (typeOf (dir.getChildFile ("soft.wav")), (mode_t) S_IFLNK);
        EXPECT_EQ (typeOf (dir.getChildFile ("sock.wav")), (mode_t) S_IFSOCK);
    }
    ::close (sock);

    // A link to another file is written through, as other tools do: the link stays a link.
    writeAudio (dir.getChildFile ("target.wav"), bassHeavy (48000.0, 0.5), 48000.0, 16);
    ASSERT_EQ (::symlink ("target.wav", dir.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);
    const auto run = shell (cli + " render in.wav link.wav --force --mud 40");
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (typeOf (dir.getChildFile ("link.wav")), (mode_t) S_IFLNK);
    EXPECT_EQ (readAudio (dir.getChildFile ("target.wav")).samples.getNumSamples(), 48000);
}

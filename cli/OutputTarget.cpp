/*
 * Classifies and opens output paths with POSIX calls, and checks whether standard input is the
 * output file itself.
 */
#include "OutputTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmoraCli
{
OutputKind outputKindOf (const juce::File& out)
{
    struct stat st
    {
    };
    if (::stat (out.getFullPathName().toRawUTF8(), &st) == 0 && (S_ISCHR (st.st_mode) || S_ISFIFO (st.st_mode)))
        return OutputKind::stream;
    return OutputKind::file;
}

int openOutputStream (const juce::File& out)
{
    return ::open (out.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
}

bool standardInputIs (const juce::File& out)
{
    struct stat in
    {
    }, target {};
    // A matching device and inode identify one file under any name or link; standard input that is
    // not a regular file, such as a pipe, never matches.
    return ::fstat (STDIN_FILENO, &in) == 0 && S_ISREG (in.st_mode)
        && ::stat (out.getFullPathName().toRawUTF8(), &target) == 0 && in.st_dev == target.st_dev
        && in.st_ino == target.st_ino;
}
} // namespace VelmoraCli

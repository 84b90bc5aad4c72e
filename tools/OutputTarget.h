#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Where a command writes a file its user named (--out, --png), as sox and ffmpeg write:

    - a regular file, or a name nothing has yet, is written under a temporary name beside it
      and moved over it at the end, so that a failed or stopped run leaves what was there as
      it was; through a link, the file the link points at is replaced and the link stays;
    - "-" is standard output;
    - a character device or a FIFO (/dev/null, a pipe a player reads) is written into and
      never replaced;
    - a folder, a block device or a socket is refused before any work is done.

    The command writes the whole file into getFile(), which it can seek back in to complete a
    header, and commit() moves or copies it to the target. The temporary file goes when the
    target does without a commit, and when SIGINT, SIGTERM or SIGHUP stops the tool.
*/
class OutputTarget
{
public:
    /** A file the command reads, with the words that name it in a message ("--mix", "VERSION"...). */
    struct Input
    {
        juce::String label;
        juce::String argument;
    };

    /** Why the argument cannot take the command's output, or empty text when it can. Inputs are
        told from the output by what they are, through links and ".." alike, not by their names. */
    static juce::String refusalFor (const juce::String& option, const juce::String& argument,
                                    const std::vector<Input>& inputs);

    /** Prepares the output the argument names (one that refusalFor accepted). */
    explicit OutputTarget (const juce::String& argument);
    ~OutputTarget();

    OutputTarget (const OutputTarget&) = delete;
    OutputTarget& operator= (const OutputTarget&) = delete;

    /** The file to write the whole output into; a file that does not exist when the temporary
        one could not be made. */
    const juce::File& getFile() const noexcept { return file; }

    /** Whether the output goes to standard output, where the command's report must not. */
    bool isStandardOutput() const noexcept { return kind == Kind::standardOutput; }

    /** Puts what was written at the target; false when that failed. */
    bool commit();

private:
    enum class Kind
    {
        replaced,
        writtenInto,
        standardOutput
    };

    bool copyInto (int destination) const;

    Kind kind = Kind::replaced;
    std::string targetPath, temporaryPath;
    int temporaryDescriptor = -1;
    juce::File file;
    mode_t targetMode = 0;
};

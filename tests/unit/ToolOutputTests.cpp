#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace
{
/** What a command writes where its output option points. */
struct Command
{
    const char* name;
    std::vector<std::string> (*arguments) (const std::string& mix, const std::string& other, const std::string& output);
    const char* magic;
};

const Command commands[] {
    { "render",
      [] (const std::string& mix, const std::string& other, const std::string& output) {
          return std::vector<std::string> { "render", "--mix", mix, "--ref", other, "--out", output };
      },
      "RIFF" },
    { "compare",
      [] (const std::string& mix, const std::string& other, const std::string& output) {
          return std::vector<std::string> { "compare", "--mix", mix, "--ref", other, "--png", output };
      },
      "\x89PNG" },
    { "null",
      [] (const std::string& mix, const std::string& other, const std::string& output) {
          return std::vector<std::string> { "null", mix, other, "--out", output };
      },
      "RIFF" },
};

mode_t kindOf (const std::string& path)
{
    struct stat status {};
    return ::lstat (path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

/** The names in a folder that start with a dot: the tool's temporary files. */
juce::StringArray hiddenNamesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (entry.getFileName().startsWith ("."))
            names.add (entry.getFileName());

    return names;
}

std::string bytesOf (const std::string& path)
{
    juce::MemoryBlock bytes;
    juce::File (path).loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

class ToolOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = files.getFolder().getFullPathName().toStdString();
        // Noise, which lies in one place only of a copy of itself.
        juce::Random random (7);
        mix = files.writeWav ("mix.wav", 44100.0, 2, 6 * 44100, [&random] (int, juce::int64) { return 0.2f * (random.nextFloat() - 0.5f); })
                  .getFullPathName()
                  .toStdString();
        other = folder + "/other.wav";
        ASSERT_TRUE (juce::File (mix).copyFileTo (juce::File (other)));
        temporaryFolder = files.getFolder().getChildFile ("tmp");
        ASSERT_TRUE (temporaryFolder.createDirectory());
    }

    ToolRun run (const Command& command, const std::string& output) const
    {
        return ToolRun::ofBytes (command.arguments (mix, other, output),
                                 { { "TMPDIR", temporaryFolder.getFullPathName().toStdString() } });
    }

    void expectNoTemporaryFileLeft() const
    {
        EXPECT_TRUE (hiddenNamesIn (files.getFolder()).isEmpty())
            << hiddenNamesIn (files.getFolder()).joinIntoString (" ");
        EXPECT_TRUE (temporaryFolder.findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    }

    TestAudioFiles files;
    std::string folder, mix, other;
    juce::File temporaryFolder;
};
} // namespace

TEST_F (ToolOutput, EveryCommandWritesIntoDevicesAndPipesRefusesFoldersAndInputsAndReplacesOnlyFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making device nodes takes root, as CI runs";

    const auto device = folder + "/null";
    const auto fullDevice = folder + "/full";
    const auto fifo = folder + "/fifo";
    const auto emptyFolder = folder + "/empty";
    ASSERT_EQ (::mknod (device.c_str(), S_IFCHR | 0666, makedev (1, 3)), 0);
    ASSERT_EQ (::mknod (fullDevice.c_str(), S_IFCHR | 0666, makedev (1, 7)), 0);
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0666), 0);
    ASSERT_EQ (::mkdir (emptyFolder.c_str(), 0777), 0);
    ASSERT_EQ (::symlink (folder.c_str(), (folder + "/linked").c_str()), 0);
    const auto mixBytes = bytesOf (mix);

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command.name);

        // A device is written into and stays the device; one that is full fails the run.
        auto result = run (command, device);
        EXPECT_EQ (result.exitCode, 0) << result.errors;
        EXPECT_EQ (kindOf (device), (mode_t) S_IFCHR);

        result = run (command, fullDevice);
        EXPECT_EQ (result.exitCode, 1) << result.errors;
        EXPECT_TRUE (result.errors.contains ("cannot write the file")) << result.errors;
        EXPECT_EQ (kindOf (fullDevice), (mode_t) S_IFCHR);

        // A FIFO's reader gets the whole file.
        std::string piped;
        std::thread reader ([&]
        {
            const auto descriptor = ::open (fifo.c_str(), O_RDONLY);
            char chunk[65536];

            for (ssize_t count; (count = ::read (descriptor, chunk, sizeof (chunk))) > 0;)
                piped.append (chunk, (size_t) count);

            ::close (descriptor);
        });
        result = run (command, fifo);

        // A run that never opened the FIFO leaves the reader waiting for a writer: be one.
        if (const auto unblock = ::open (fifo.c_str(), O_WRONLY | O_NONBLOCK); unblock >= 0)
            ::close (unblock);

        reader.join();
        EXPECT_EQ (result.exitCode, 0) << result.errors;
        EXPECT_EQ (piped.substr (0, 4), command.magic);
        EXPECT_GT (piped.size(), 1000u);
        EXPECT_EQ (kindOf (fifo), (mode_t) S_IFIFO);

        // Standard output takes the file, and nothing else.
        result = run (command, "-");
        EXPECT_EQ (result.exitCode, 0) << result.errors;
        EXPECT_EQ (result.outputBytes.substr (0, 4), command.magic);
        EXPECT_EQ (result.outputBytes.size(), piped.size());

        // A folder, an input and an input reached through a linked folder are refused.
        for (const auto& refused : { emptyFolder, mix, folder + "/linked/mix.wav", folder + "/linked/../" + juce::File (folder).getFileName().toStdString() + "/other.wav" })
        {
            SCOPED_TRACE (refused);
            result = run (command, refused);
            EXPECT_EQ (result.exitCode, 2) << result.errors;
            EXPECT_TRUE (result.output.isEmpty());
        }

        EXPECT_EQ (kindOf (emptyFolder), (mode_t) S_IFDIR);
        EXPECT_EQ (bytesOf (mix), mixBytes);

        // A file is replaced; through a link, the file it points at is, and the link stays.
        const auto target = folder + "/" + command.name + ".out";
        const auto link = folder + "/" + command.name + "-link.out";
        ASSERT_TRUE (juce::File (target).replaceWithText ("old"));
        ASSERT_EQ (::symlink (target.c_str(), link.c_str()), 0);
        result = run (command, link);
        EXPECT_EQ (result.exitCode, 0) << result.errors;
        EXPECT_EQ (kindOf (link), (mode_t) S_IFLNK);
        EXPECT_EQ (bytesOf (target).substr (0, 4), command.magic);
        EXPECT_EQ (bytesOf (target).size(), piped.size());

        expectNoTemporaryFileLeft();
    }
}

TEST_F (ToolOutput, ARenderStoppedBySigtermOrSigintLeavesNoTemporaryFileAndTheOldOutputAsItWas)
{
    // Long enough that the render is still running when it is stopped.
    const auto longMix = files.writeSine ("long.wav", 44100.0, 900.0, 0.25f).getFullPathName().toStdString();
    const auto output = folder + "/out.wav";
    ASSERT_TRUE (juce::File (output).replaceWithText ("the previous render"));

    for (const auto stopSignal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (stopSignal);
        auto sawTemporaryFile = false;

        const auto result = ToolRun::ofBytes (
            { "render", "--mix", longMix, "--out", output }, {},
            [&] (pid_t child)
            {
                // Stopped once the output's temporary file exists, as a user's Ctrl-C or a
                // job runner's kill meets it.
                for (int wait = 0; wait < 6000 && ! sawTemporaryFile; ++wait)
                {
                    sawTemporaryFile = ! hiddenNamesIn (files.getFolder()).isEmpty();
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                }

                ::kill (child, stopSignal);
            });

        EXPECT_TRUE (sawTemporaryFile);
        EXPECT_EQ (result.stopSignal, stopSignal) << result.errors;
        EXPECT_EQ (juce::File (output).loadFileAsString(), "the previous render");
        expectNoTemporaryFileLeft();
    }
}

#include "support/TestAudioFiles.h"
#include "support/ToolRun.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace
{
// The trailing newline is trimmed first because fromLines would turn it into an extra empty line:
// "a\nb\n" has to count as two lines. Blank lines at the end of a text are therefore not counted,
// and an empty text gives no lines.
juce::StringArray linesOf (const juce::String& text)
{
    return juce::StringArray::fromLines (text.trimEnd());
}

// The help test loops over this list, so the help of a new command is checked only once its name
// is added here.
const juce::StringArray commandNames { "analyze", "render", "align", "compare", "null" };
} // namespace

TEST (ToolConventions, EveryUsageErrorIsOneLineAndAPointerToTheHelpOnStandardError)
{
    struct Case
    {
        juce::String command;
        juce::StringArray arguments;
    };

    const Case cases[] = {
        { "", {} },
        { "", { "analyse" } },
        { "", { "help", "analyse" } },
        { "analyze", { "analyze" } },
        { "analyze", { "analyze", "--json" } },
        { "analyze", { "analyze", "--rate" } },
        { "analyze", { "analyze", "--rate", "fast", "x.wav" } },
        { "analyze", { "analyze", "--rate", "0", "x.wav" } },
        { "analyze", { "analyze", "--rate", "44100.5", "x.wav" } },
        { "analyze", { "analyze", "--format", "xml", "x.wav" } },
        { "analyze", { "analyze", "--loud", "x.wav" } },
        { "render", { "render" } },
        { "render", { "render", "--mix", "a.wav" } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "--slot", "9" } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "--trim", "nan" } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "--trim", juce::String::repeatedString ("1", 54) } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "--loop", "1:" + juce::String::repeatedString ("9", 400) } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "stray.wav" } },
        { "render", { "render", "--mix", "a.wav", "--out", "b.wav", "--platform", "spotify", "--offline" } },
        { "align", { "align", "--mix", "a.wav" } },
        { "align", { "align", "--mix", "a.wav", "--ref", "b.wav", "--at", "-1" } },
        { "compare", { "compare", "--mix", "a.wav" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--size", "12x" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--size", "0x400" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--mode", "both" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--png" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--size", "800x400" } },
        { "compare", { "compare", "--mix", "a.wav", "--ref", "b.wav", "--mode", "difference" } },
        { "null", { "null", "a.wav" } },
        { "null", { "null", "a.wav", "b.wav", "c.wav" } },
        { "null", { "null", "a.wav", "b.wav", "--json", "--csv" } },
        { "null", { "null", "a.wav", "b.wav", "--out", "a.wav" } },
        { "null", { "null", "a.wav", "b.wav", "--out" } },
    };

    for (const auto& testCase : cases)
    {
        const auto description = testCase.arguments.joinIntoString (" ");
        const auto run = ToolRun::of (testCase.arguments);
        const auto prefix = testCase.command.isEmpty() ? juce::String ("parlex") : "parlex " + testCase.command;

        EXPECT_EQ (run.exitCode, 2) << description;
        EXPECT_TRUE (run.output.isEmpty()) << description;

        const auto lines = linesOf (run.errors);
        ASSERT_EQ (lines.size(), 2) << description << "\n" << run.errors;
        EXPECT_TRUE (lines[0].startsWith (prefix + ": ")) << lines[0];
        EXPECT_EQ (lines[1], "Try '" + prefix + " --help'.") << description;
    }
}

TEST (ToolConventions, VersionAndHelpAnswerOnStandardOutput)
{
    const auto version = ToolRun::of ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // The version macro must expand to a string literal, because it is joined to its neighbours at
    // compile time.
    EXPECT_EQ (version.output, "parlex " JucePlugin_VersionString "\n");

    const auto general = ToolRun::of ({ "help" });
    EXPECT_EQ (general.exitCode, 0);

    for (const auto& name : commandNames)
    {
        // The newline, two spaces and closing space tie the match to an entry in the command list;
        // a mention of the name inside a sentence does not count.
        EXPECT_TRUE (general.output.contains ("\n  " + name + " ")) << general.output;

        const auto viaHelp = ToolRun::of ({ "help", name });
        const auto viaOption = ToolRun::of ({ name, "--help" });
        EXPECT_EQ (viaHelp.exitCode, 0) << name;
        EXPECT_EQ (viaOption.exitCode, 0) << name;
        EXPECT_EQ (viaHelp.output, viaOption.output) << name;
        EXPECT_TRUE (viaHelp.output.startsWith ("usage: parlex " + name + " ")) << viaHelp.output;
        EXPECT_TRUE (viaHelp.output.contains ("\nexit status: ")) << viaHelp.output;

        // The limit is in characters, not bytes. The two texts are joined directly, so the
        // command's help must end in a newline or its last line would be measured together with
        // the first general one.
        for (const auto& line : linesOf (viaHelp.output + general.output))
            EXPECT_LE (line.length(), 80) << name << ": " << line;
    }

    // Everything before the first blank line is the synopsis. Without a blank line the whole help
    // text would be kept, and the prefix checks below would then cover all of it.
    const auto renderSynopses =
        linesOf (ToolRun::of ({ "render", "-h" }).output.upToFirstOccurrenceOf ("\n\n", false, false));
    EXPECT_GE (renderSynopses.size(), 3);

    // A line may open the first form, open a further form indented by the seven characters of
    // "usage: ", or continue a form at the column where its arguments begin.
    for (const auto& line : renderSynopses)
        EXPECT_TRUE (line.startsWith ("usage: parlex render ") || line.startsWith ("       parlex render ") ||
                     line.startsWith ("                     "))
            << line;
}

TEST (ToolConventions, MessagesAreEnglishUnlessTheLocaleIsSpanish)
{
    struct Case
    {
        ToolRun::Environment environment;
        bool spanish;
    };

    // LC_ALL outranks LANG in both directions: es_MX over en_US gives Spanish, and C over es_ES
    // gives English. Only the language part counts, so a bare "es" is enough, and an unsupported
    // language such as French falls back to English.
    const Case cases[] = {
        { {}, false },
        { { { "LANG", "en_GB.UTF-8" } }, false },
        { { { "LANG", "es_AR.UTF-8" } }, true },
        { { { "LANG", "es" } }, true },
        { { { "LC_MESSAGES", "es_ES.UTF-8" } }, true },
        { { { "LC_ALL", "es_MX.UTF-8" }, { "LANG", "en_US.UTF-8" } }, true },
        { { { "LC_ALL", "C" }, { "LANG", "es_ES.UTF-8" } }, false },
        { { { "LANG", "fr_FR.UTF-8" } }, false },
    };

    for (const auto& testCase : cases)
    {
        juce::String description;

        for (const auto& [name, value] : testCase.environment)
            description << name << "=" << value << " ";

        const auto missing = ToolRun::of ({ "analyze", "/nonexistent/parlex/song.wav" }, testCase.environment);
        // Only the ending is compared, so the test does not fix how the path before it is written.
        EXPECT_TRUE (missing.errors.endsWith (
            juce::String::fromUTF8 (testCase.spanish ? ": No existe el archivo\n" : ": No such file\n")))
            << description << missing.errors;

        const auto usage = ToolRun::of ({ "analyze", "--loud", "x.wav" }, testCase.environment);
        // fromUTF8 is needed for the accented letter, as a plain char literal given to
        // juce::String is meant to be ASCII. The option itself stays untranslated. Should a line
        // be missing, StringArray's index operator yields an empty string and the comparison fails
        // cleanly.
        EXPECT_EQ (linesOf (usage.errors)[0],
                   testCase.spanish ? juce::String::fromUTF8 ("parlex analyze: opción desconocida '--loud'")
                                    : juce::String ("parlex analyze: unknown option '--loud'"))
            << description;
        EXPECT_EQ (linesOf (usage.errors)[1], testCase.spanish
                                                  ? juce::String::fromUTF8 ("Probá 'parlex analyze --help'.")
                                                  : juce::String ("Try 'parlex analyze --help'."))
            << description;
    }
}

TEST (ToolConventions, FileNamesThatAreNotUtf8AreReadByTheirBytesAndShownWithThoseBytesEscaped)
{
    // A name typed in Latin-1 and one with a sequence broken off, among good ones, and a
    // missing one: each file is analysed, the report names each readably, and the JSON holds.
    const TestAudioFiles files;
    const auto good = files.writeSine ("ok.wav", 44100.0, 3.0);
    const auto folder = files.getFolder().getFullPathName().toStdString();

    for (const auto* name : { "/caf\xe9.wav", "/mix\xe2\x82.wav" })
        std::filesystem::copy_file (good.getFullPathName().toStdString(), folder + name);

    const auto run = ToolRun::ofBytes ({ "analyze", "--json", good.getFullPathName().toStdString(),
                                         folder + "/caf\xe9.wav", folder + "/mix\xe2\x82.wav",
                                         folder + "/gone\xff.wav" });

    EXPECT_EQ (run.exitCode, 1) << run.errors;
    const auto reports = juce::JSON::parse (run.output);
    ASSERT_TRUE (reports.isArray()) << run.output;
    ASSERT_EQ (reports.size(), 4);

    const juce::String names[] { "ok", "caf\\xe9", "mix\\xe2\\x82", "gone\\xff" };

    for (int index = 0; index < 4; ++index)
    {
        const auto& report = reports[index];
        SCOPED_TRACE (names[index]);
        EXPECT_TRUE (report["file"].toString().endsWith (names[index] + ".wav")) << report["file"].toString();
        EXPECT_EQ ((bool) report["ok"], index < 3);

        if (index < 3)
        {
            EXPECT_EQ (report["name"].toString(), names[index]);
            EXPECT_NEAR ((double) report["lengthSeconds"], 3.0, 1.0e-6);
        }
    }

    EXPECT_TRUE (run.errors.contains (juce::String (folder) + "/gone\\xff.wav: No such file")) << run.errors;
}

TEST (ToolConventions, ArgumentsInUtf8BeyondAsciiAreTakenAsTheyAre)
{
    // A hex escape swallows every hex digit that follows it, so a letter from a to f directly
    // after one would change the byte; the "n" and "." here end theirs.
    const auto run = ToolRun::ofBytes ({ "analyze", "canci\xc3\xb3n \xf0\x9f\x8e\xb5.wav" });

    // Code 1 instead of 2 shows that the name passed the argument checks and the run failed only
    // on the file.
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.errors.contains ("canci\xc3\xb3n")) << run.errors;
    EXPECT_FALSE (run.errors.contains ("UTF-8")) << run.errors;
}

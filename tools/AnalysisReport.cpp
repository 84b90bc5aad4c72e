#include "AnalysisReport.h"

#include "JsonObjectText.h"
#include "ReportText.h"
#include "ToolArguments.h"
#include "engine/CodecPeak.h"
#include "engine/StreamingPlatforms.h"

#include <iostream>

namespace
{
/** One figure of a file's report with its JSON key; the text has no unit, and an empty
    value stands for null. */
struct Field
{
    enum class Kind
    {
        text,
        number,
        boolean
    };

    juce::String key;
    juce::String value;
    Kind kind = Kind::number;
};

// A value that formatNumber can only write as "null" is stored as empty. Each report then shows
// the gap in its own way: null in JSON, an empty cell in CSV and a dash in the text table.
Field number (const juce::String& key, double value, int decimals)
{
    const auto text = JsonObjectText::formatNumber (value, decimals);
    return { key, text == "null" ? juce::String() : text, Field::Kind::number };
}

// A missing level keeps its key with an empty value, so the columns after it do not shift.
Field level (const juce::String& key, float levelDb)
{
    return ReportText::levelExists (levelDb) ? number (key, levelDb, 3) : Field { key, {}, Field::Kind::number };
}

Field text (const juce::String& key, const juce::String& value)
{
    return { key, value, Field::Kind::text };
}

Field boolean (const juce::String& key, bool value)
{
    return { key, value ? "true" : "false", Field::Kind::boolean };
}

juce::String warningCodes (const FileAnalysis& analysis)
{
    juce::StringArray codes;

    for (const auto& warning : analysis.warnings)
        codes.add (warning.code);

    // All codes share one CSV cell. The semicolon is not among the characters that make csvField
    // add quotes.
    return codes.joinIntoString (";");
}

juce::String bandKey (size_t band)
{
    return "db" + JsonObjectText::formatNumber (bandCentres[band], 1) + "Hz";
}

/** The measured figures of a file in report order; the text report takes its columns from
    here. */
std::vector<Field> figuresOf (const FileAnalysis& analysis)
{
    const auto& track = *analysis.track;
    const auto& facts = analysis.facts;
    const auto hasPlr = ReportText::levelExists (track.truePeakDb) && ReportText::levelExists (track.integratedLufs);

    return { text ("name", fileNameStemOf (analysis.file)),
             text ("format", facts.format),
             number ("sampleRate", facts.sampleRate, 3),
             number ("channels", facts.channels, 0),
             facts.bitDepth ? number ("bitDepth", *facts.bitDepth, 0) : Field { "bitDepth", {}, Field::Kind::number },
             boolean ("floatingPoint", facts.floatingPoint),
             number ("analysisRate", track.sampleRate, 3),
             number ("lengthSeconds", analysis.lengthSeconds, 6),
             boolean ("truncated", track.truncated),
             number ("measuredSeconds", track.lengthSeconds, 6),
             boolean ("incomplete", track.incomplete),
             level ("integratedLufs", track.integratedLufs),
             level ("loudnessRange", track.loudnessRange),
             level ("maxMomentaryLufs", analysis.maxMomentaryLufs),
             level ("maxShortTermLufs", analysis.maxShortTermLufs),
             level ("samplePeakDb", track.samplePeakDb),
             level ("truePeakDb", track.truePeakDb),
             hasPlr ? number ("plr", track.truePeakDb - track.integratedLufs, 3)
                    : Field { "plr", {}, Field::Kind::number },
             number ("widthPercent", track.widthPercent, 3),
             number ("correlation", track.correlation, 4),
             number ("frameCount", track.frameCount, 0) };
}

/** The gain each streaming service would play the file at, as "spotifyGainDb" and so on;
    null while the file has no integrated loudness. */
std::vector<Field> streamingGainsOf (const FileAnalysis& analysis)
{
    const auto& track = *analysis.track;
    std::vector<Field> gains;

    // Every service adds a field whether or not the file has a loudness, so the number and order
    // of these fields are the same for all files.
    for (const auto& platform : StreamingPlatforms::all())
    {
        const auto key = juce::String (platform.key) + "GainDb";
        gains.push_back (ReportText::levelExists (track.integratedLufs)
                             ? number (key, StreamingPlatforms::gainDb (platform, track.integratedLufs, track.truePeakDb), 3)
                             : Field { key, {}, Field::Kind::number });
    }

    return gains;
}

/** With a service asked for: its codec ("aac:256", or "lossless"), the true peak the file
    decodes at after it, and the trim that keeps that peak under the ceiling of a service
    that raises quiet songs. */
std::vector<Field> codecFiguresOf (const FileAnalysis& analysis)
{
    // Without a service the three codec fields are left out, not written as null. The set of
    // fields therefore depends on the platform.
    if (analysis.platform == nullptr)
        return {};

    const auto& codec = analysis.platform->codec;
    const auto codecName = codec.isLossless() ? juce::String ("lossless") : codec.getOption();
    // The ceiling is the same constant whichever service was asked for.
    const auto trim = CodecPeak::trimToCeilingDb (analysis.postCodecTruePeakDb, StreamingPlatforms::raisePeakCeilingDb);
    return { Field { "codec", codecName, Field::Kind::text }, level ("postCodecTruePeakDb", analysis.postCodecTruePeakDb),
             number ("codecTrimDb", trim, 3) };
}

/** Every figure of a measured file in report order: the measurements, the services' gains,
    then what the asked service's codec does. The JSON and CSV reports take theirs from here. */
std::vector<Field> reportedFieldsOf (const FileAnalysis& analysis)
{
    // The order of these appends is the column order of the CSV report, for its header as well as
    // its rows.
    auto fields = figuresOf (analysis);
    const auto gains = streamingGainsOf (analysis);
    fields.insert (fields.end(), gains.begin(), gains.end());
    const auto codec = codecFiguresOf (analysis);
    fields.insert (fields.end(), codec.begin(), codec.end());
    return fields;
}

juce::String fieldValueJson (const Field& field)
{
    // An empty text is a real value and is written as a quoted empty string; for numbers and
    // booleans empty means there is no figure.
    if (field.value.isEmpty() && field.kind != Field::Kind::text)
        return "null";

    return field.kind == Field::Kind::text ? JsonObjectText::quote (field.value) : field.value;
}

class JsonReport final : public AnalysisReport
{
public:
    explicit JsonReport (std::ostream& stream)
        : out (stream)
    {
    }

    void begin() override { out << "[\n"; }

    void add (const FileAnalysis& analysis, bool last) override
    {
        // JSON allows no comma after the last element, so the array is valid only if the caller
        // sets last on the final file and on no other.
        out << "  " << objectOf (analysis) << (last ? "\n" : ",\n") << std::flush;
    }

    void end() override { out << "]\n"; }

private:
    static juce::String objectOf (const FileAnalysis& analysis)
    {
        JsonObjectText json;
        json.add ("file", analysis.file);

        // Returns before anything reads analysis.track, which a failed file need not have.
        if (analysis.problem)
            return json.add ("ok", false)
                .add ("code", analysis.problem->code)
                .add ("error", analysis.problem->message)
                .toString();

        json.add ("ok", true);

        // Added raw because fieldValueJson has already quoted the texts; quoting again would turn
        // numbers and null into strings.
        for (const auto& field : reportedFieldsOf (analysis))
            json.addRaw (field.key, fieldValueJson (field));

        juce::StringArray bands;

        for (size_t band = 0; band < bandCentres.size(); ++band)
            bands.add (JsonObjectText()
                           .addNumber ("hz", bandCentres[band], 1)
                           .addNumber ("db", analysis.track->averageSpectrum[band], 2)
                           .toString());

        juce::StringArray warnings;

        for (const auto& warning : analysis.warnings)
            warnings.add (JsonObjectText().add ("code", warning.code).add ("message", warning.message).toString());

        // The items are finished JSON objects, so they are joined inside brackets and added raw.
        json.addRaw ("averageSpectrum", "[" + bands.joinIntoString (", ") + "]");
        json.addRaw ("warnings", "[" + warnings.joinIntoString (", ") + "]");
        return json.toString();
    }

    std::ostream& out;
};

/** RFC 4180: a field with a comma, quote or line break is quoted, its quotes doubled. */
juce::String csvField (const juce::String& value)
{
    if (! value.containsAnyOf (",\"\r\n"))
        return value;

    // A value such as 5" mix, final becomes "5"" mix, final".
    return "\"" + value.replace ("\"", "\"\"") + "\"";
}

// Writes one row per file under a header, with the same number of cells for measured and failed
// files. begin has to come before add, because it sets the column count that failed rows are
// filled up to.
class CsvReport final : public AnalysisReport
{
public:
    CsvReport (std::ostream& stream, const StreamingPlatform* platformAsked)
        : out (stream), platform (platformAsked)
    {
    }

    void begin() override
    {
        juce::StringArray header { "file", "ok", "code", "error" };

        // The keys come from the same function as the values in the rows, run on an empty
        // analysis, so a figure added there gets its heading without a change here.
        for (const auto& field : reportedFieldsOf (templateAnalysis (platform)))
            header.add (field.key);

        header.add ("warnings");

        for (size_t band = 0; band < bandCentres.size(); ++band)
            header.add (bandKey (band));

        columnCount = header.size();
        writeRow (header);
    }

    void add (const FileAnalysis& analysis, bool) override
    {
        juce::StringArray row { analysis.file, analysis.problem ? "false" : "true" };

        if (analysis.problem)
        {
            row.add (analysis.problem->code);
            row.add (analysis.problem->message);

            // Fills the rest with empty cells, so that a failed file has as many columns as the
            // header.
            while (row.size() < columnCount)
                row.add ({});

            writeRow (row);
            return;
        }

        // The empty code and error cells of a measured file; without them its figures would sit
        // two columns too far left.
        row.add ({});
        row.add ({});

        for (const auto& field : reportedFieldsOf (analysis))
            row.add (field.value);

        row.add (warningCodes (analysis));

        // The header counts bandCentres and this loop averageSpectrum, so the two need equal
        // lengths for the bands to stay under their headings.
        for (const auto bandLevel : analysis.track->averageSpectrum)
            row.add (JsonObjectText::formatNumber (bandLevel, 2));

        writeRow (row);
    }

    void end() override {}

private:
    /** A measured file with nothing in it, for the keys of the header row. */
    static FileAnalysis templateAnalysis (const StreamingPlatform* platform)
    {
        FileAnalysis analysis;
        // figuresOf dereferences the track, so the template needs one even though its values are
        // not used.
        analysis.track = std::make_shared<ReferenceTrack>();
        analysis.platform = platform;
        return analysis;
    }

    void writeRow (const juce::StringArray& fields)
    {
        juce::StringArray quoted;

        for (const auto& field : fields)
            quoted.add (csvField (field));

        out << quoted.joinIntoString (",") << "\n" << std::flush;
    }

    std::ostream& out;
    // Must be the platform the analyses carry too: it decides whether the header has the codec
    // columns, while each row goes by its own analysis.
    const StreamingPlatform* platform;
    int columnCount = 0;
};

/** One row per file: the figures an engineer compares at a glance, in fixed columns, and
    the file last so that long names do not push the columns apart. */
class TextReport final : public AnalysisReport
{
public:
    TextReport (std::ostream& stream, const StreamingPlatform* platform)
        : out (stream)
    {
        if (platform != nullptr)
        {
            platformKey = juce::String (platform->key) + "GainDb";
            platformHeading = juce::String (platform->name).toUpperCase().removeCharacters (" ");
            // The column keeps bare pointers into these two strings. They are members for that
            // reason, and must not change once the column is made. The width is at least 7 and
            // grows with the heading, so a name of 12 letters gets 12.
            columns.push_back ({ platformKey.toRawUTF8(), platformHeading.toRawUTF8(), juce::jmax (7, platformHeading.length()), 1 });
            // These keys have to match the ones codecFiguresOf gives its fields.
            columns.push_back ({ "postCodecTruePeakDb", "TP-CODEC", 8, 1 });
            columns.push_back ({ "codecTrimDb", "TRIM", 5, 1 });
        }
    }

    void begin() override
    {
        juce::String header;

        for (const auto& column : columns)
            header << juce::String (column.heading).paddedLeft (' ', column.width) << " ";

        out << header << "FILE\n" << std::flush;
    }

    void add (const FileAnalysis& analysis, bool) override
    {
        juce::String row;

        if (analysis.problem)
        {
            // Starts at -1 because the space after the padding is added separately. Columns 10 and
            // 6 wide give -1 + 11 + 7 = 17, and that space makes 18, as two ordinary cells would.
            // A longer message is not cut and pushes the file name to the right.
            auto width = -1;

            for (const auto& column : columns)
                width += column.width + 1;

            row << ("error: " + analysis.problem->message).paddedRight (' ', width) << " ";
        }
        else
        {
            const auto figures = reportedFieldsOf (analysis);

            for (const auto& column : columns)
                row << cellText (figures, column).paddedLeft (' ', column.width) << " ";
        }

        out << row << analysis.file << "\n" << std::flush;
    }

    void end() override {}

private:
    struct Column
    {
        const char* key;
        const char* heading;
        int width;
        // Negative prints the value as the field holds it; 0 rounds to a whole number, so a width
        // of 87.6 reads 88.
        int decimals;
    };

    static juce::String cellText (const std::vector<Field>& figures, const Column& column)
    {
        for (const auto& field : figures)
        {
            if (field.key != column.key)
                continue;

            if (field.value.isEmpty())
                return "-";

            if (field.kind != Field::Kind::number || column.decimals < 0)
                return field.value;

            return ReportText::fixed (field.value.getDoubleValue(), column.decimals);
        }

        return "-";
    }

    juce::String platformKey, platformHeading;

    // The keys must match those in figuresOf: a misspelt one raises no error and just prints a
    // dash in its column. The constructor appends the columns of an asked service after these.
    std::vector<Column> columns {
        { "format", "FORMAT", 10, -1 },    { "sampleRate", "RATE", 6, -1 },       { "channels", "CH", 2, -1 },
        { "bitDepth", "BITS", 4, -1 },     { "lengthSeconds", "LENGTH", 8, 1 },   { "integratedLufs", "LUFS-I", 6, 1 },
        { "loudnessRange", "LRA", 5, 1 },  { "maxMomentaryLufs", "M-MAX", 6, 1 }, { "maxShortTermLufs", "S-MAX", 6, 1 },
        { "samplePeakDb", "PEAK", 6, 1 },  { "truePeakDb", "TP", 6, 1 },          { "plr", "PLR", 5, 1 },
        { "widthPercent", "WIDTH", 5, 0 }, { "correlation", "CORR", 5, 2 },
    };

    std::ostream& out;
};
} // namespace

// The format must match exactly, in lower case, and anything else gives null, which the caller has
// to check for. The report keeps a reference to the stream, so the stream must outlive it. JSON
// needs no platform here, since it reads the one in each analysis.
std::unique_ptr<AnalysisReport> AnalysisReport::create (const juce::String& format, std::ostream& out,
                                                       const StreamingPlatform* platform)
{
    if (format == "json")
        return std::make_unique<JsonReport> (out);

    if (format == "csv")
        return std::make_unique<CsvReport> (out, platform);

    if (format == "text")
        return std::make_unique<TextReport> (out, platform);

    return nullptr;
}

#include "FileAnalysis.h"

#include "JsonObjectText.h"
#include "ReportText.h"

#include <cmath>

namespace
{
/** Peak-to-loudness ratio; only meaningful when both levels exist. */
bool findPlr (const ReferenceTrack& track, float& plr)
{
    if (! ReportText::levelExists (track.truePeakDb) || ! ReportText::levelExists (track.integratedLufs))
        return false;

    plr = track.truePeakDb - track.integratedLufs;
    return true;
}

juce::String successToJson (const juce::String& file, const ReferenceTrack& track)
{
    JsonObjectText json;
    json.add ("file", file).add ("ok", true).add ("name", track.name);
    json.addNumber ("lengthSeconds", track.lengthSeconds, 6).addNumber ("sampleRate", track.sampleRate, 3);
    json.add ("truncated", track.truncated).add ("incomplete", track.incomplete);
    ReportText::addLevel (json, "integratedLufs", track.integratedLufs);
    ReportText::addLevel (json, "loudnessRange", track.loudnessRange);
    ReportText::addLevel (json, "samplePeakDb", track.samplePeakDb);
    ReportText::addLevel (json, "truePeakDb", track.truePeakDb);

    auto plr = 0.0f;

    if (findPlr (track, plr))
        json.addNumber ("plr", plr, 3);
    else
        json.addNull ("plr");

    json.addNumber ("widthPercent", track.widthPercent, 3).addNumber ("correlation", track.correlation, 4);
    json.add ("frameCount", track.frameCount).addNumbers ("averageSpectrum", track.averageSpectrum, 2);
    return json.toString();
}

juce::String failureToJson (const FileAnalysis& analysis)
{
    return JsonObjectText().add ("file", analysis.file).add ("ok", false).add ("error", analysis.error).toString();
}

/** A number with its trailing zeros dropped: 31.5, 100, 1.25. */
juce::String trimmedNumber (double value)
{
    return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String bandLabel (size_t band)
{
    const auto centre = bandCentres[band];
    return centre >= 1000.0 ? trimmedNumber (centre / 1000.0) + "k" : trimmedNumber (centre);
}

juce::String spectrumText (const SpectrumBands& bands)
{
    constexpr size_t bandsPerRow = 6;
    juce::String text;

    for (size_t band = 0; band < bands.size(); ++band)
    {
        if (band % bandsPerRow == 0)
            text << "   ";

        text << bandLabel (band).paddedLeft (' ', 6) << juce::String (bands[band], 1).paddedLeft (' ', 7);

        if (band % bandsPerRow == bandsPerRow - 1 || band == bands.size() - 1)
            text << "\n";
    }

    return text;
}

juce::String successText (const juce::String& file, const ReferenceTrack& track)
{
    auto plr = 0.0f;
    const auto hasPlr = findPlr (track, plr);

    return file + "\n" + ReportText::line ("name", track.name) +
           ReportText::line ("length", juce::String (track.lengthSeconds, 3) + " s") +
           ReportText::line ("sample rate", juce::String (track.sampleRate, 0) + " Hz") +
           ReportText::line ("truncated", track.truncated ? "yes (first 900 s kept)" : "no") +
           ReportText::line ("incomplete", track.incomplete ? "yes (the file is cut short)" : "no") +
           ReportText::line ("integrated", ReportText::levelText (track.integratedLufs, "LUFS")) +
           ReportText::line ("loudness range", ReportText::levelExists (track.loudnessRange)
                                                   ? juce::String (track.loudnessRange, 1) + " LU"
                                                   : juce::String ("-")) +
           ReportText::line ("sample peak", ReportText::levelText (track.samplePeakDb, "dBFS")) +
           ReportText::line ("true peak", ReportText::levelText (track.truePeakDb, "dBTP")) +
           ReportText::line ("PLR", hasPlr ? juce::String (plr, 2) + " dB" : juce::String ("-")) +
           ReportText::line ("width", juce::String (track.widthPercent, 1) + " %") +
           ReportText::line ("correlation", juce::String (track.correlation, 3)) +
           ReportText::line ("spectrum frames", juce::String (track.frameCount)) +
           ReportText::line ("average spectrum", "band (Hz) and level (dB)") + spectrumText (track.averageSpectrum);
}
} // namespace

juce::String toJson (const FileAnalysis& analysis)
{
    return analysis.track != nullptr ? successToJson (analysis.file, *analysis.track) : failureToJson (analysis);
}

juce::String toTextBlock (const FileAnalysis& analysis)
{
    if (analysis.track != nullptr)
        return successText (analysis.file, *analysis.track);

    return analysis.file + "\n" + ReportText::line ("error", analysis.error);
}

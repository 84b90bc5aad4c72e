#include "analysis/MatchMoves.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Bands moving by less than this belong to no run. */
constexpr float runThresholdDb = 0.25f;

/** A run ending at the top (or bottom) that keeps this share of its height there is a shelf. */
constexpr float shelfHoldShare = 0.8f;

struct Run
{
    int first = 0, last = 0, largest = 0;
};

std::vector<Run> runsOf (const SpectrumBands& gains, const std::array<bool, numSpectrumBands>& carried)
{
    std::vector<Run> runs;
    const auto signOf = [&] (int k)
    {
        if (! carried[(size_t) k] || std::abs (gains[(size_t) k]) < runThresholdDb)
            return 0;
        return gains[(size_t) k] > 0.0f ? 1 : -1;
    };

    for (int k = 0; k < numSpectrumBands; ++k)
    {
        const auto sign = signOf (k);

        if (sign == 0)
            continue;

        if (runs.empty() || runs.back().last != k - 1 || signOf (runs.back().last) != sign)
            runs.push_back ({ k, k, k });

        auto& run = runs.back();
        run.last = k;

        if (std::abs (gains[(size_t) k]) > std::abs (gains[(size_t) run.largest]))
            run.largest = k;
    }

    return runs;
}

MatchMove moveOf (const Run& run, const SpectrumBands& gains, int lowestCarried, int highestCarried)
{
    const auto height = std::abs (gains[(size_t) run.largest]);
    const auto holds = [&] (int k, float share) { return std::abs (gains[(size_t) k]) >= share * height; };
    MatchMove move { gains[(size_t) run.largest], bandCentres[(size_t) run.largest], MatchMove::Reach::around };
    const auto reachesTop = run.last == highestCarried && holds (run.last, shelfHoldShare);
    const auto reachesBottom = run.first == lowestCarried && holds (run.first, shelfHoldShare);

    // A run over every band is a tilt, said where it is largest.
    if (reachesTop == reachesBottom)
        return move;

    if (reachesTop)
    {
        auto from = run.last;
        while (from > run.first && holds (from - 1, 0.5f))
            --from;

        move.reach = MatchMove::Reach::above;
        move.frequency = bandCentres[(size_t) from];
    }
    else
    {
        auto to = run.first;
        while (to < run.last && holds (to + 1, 0.5f))
            ++to;

        move.reach = MatchMove::Reach::below;
        move.frequency = bandCentres[(size_t) to];
    }

    return move;
}
} // namespace

std::vector<MatchMove> MatchMove::largestOf (const SpectrumBands& gainsDb,
                                             const std::array<bool, numSpectrumBands>& carried, int count)
{
    const auto firstCarried = std::find (carried.begin(), carried.end(), true);
    if (firstCarried == carried.end())
        return {};

    const auto lowest = (int) (firstCarried - carried.begin());
    const auto highest = (int) (carried.rend() - std::find (carried.rbegin(), carried.rend(), true)) - 1;
    auto runs = runsOf (gainsDb, carried);
    std::sort (runs.begin(), runs.end(), [&] (const Run& a, const Run& b)
               { return std::abs (gainsDb[(size_t) a.largest]) > std::abs (gainsDb[(size_t) b.largest]); });

    std::vector<MatchMove> moves;

    for (const auto& run : runs)
        if ((int) moves.size() < count && std::abs (gainsDb[(size_t) run.largest]) >= smallestDb)
            moves.push_back (moveOf (run, gainsDb, lowest, highest));

    return moves;
}

juce::String MatchMove::frequencyText (double frequency)
{
    if (frequency < 1000.0)
        return juce::String (frequency) + " Hz";

    auto kilohertz = juce::String (frequency / 1000.0, 2);
    while (kilohertz.endsWithChar ('0'))
        kilohertz = kilohertz.dropLastCharacters (1);

    return kilohertz.trimCharactersAtEnd (".") + " kHz";
}

juce::String MatchMove::describe (const std::vector<MatchMove>& moves, bool spanish)
{
    if (moves.empty())
        return spanish ? juce::String::fromUTF8 ("ningún cambio de más de 0.5 dB") : "no move of more than 0.5 dB";

    juce::StringArray said;

    for (const auto& move : moves)
    {
        const auto* words = move.reach == Reach::above   ? (spanish ? "desde" : "above")
                            : move.reach == Reach::below ? (spanish ? "hasta" : "below")
                                                         : (spanish ? "en" : "around");
        said.add ((move.gainDb > 0.0f ? "+" : "") + juce::String (move.gainDb, 1) + " dB " + words + " "
                  + frequencyText (move.frequency));
    }

    return said.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

/*
 * Runs a writer thread against a reader to check that a snapshot is handed over whole and in
 * order. Each record carries its publish number in the figures and the number's parity in two
 * flags, so a mixture of two neighbouring records gives itself away.
 */
#include "analysis/LockFreeSnapshot.h"
#include "analysis/MixReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
/** A record whose every figure says which publish it came from. */
MixReadings recordNumbered (int n)
{
    // A float holds whole numbers exactly up to 16777216, so the numbers up to 200000 all stay
    // distinct.
    const auto value = (float) n;
    MixReadings r;
    r.blockPeakDb = r.integratedLufs = r.shortTermLufs = r.loudnessRange = value;
    r.truePeakDb = r.widthPercent = r.correlation = value;
    r.averageSpectrum.fill (value);
    r.liveSpectrum.fill (value);
    r.averageReady = r.liveSpectrumValid = n % 2 == 0;
    return r;
}

bool isWhole (const MixReadings& r)
{
    const auto value = r.blockPeakDb;
    const auto sameValue = [value] (float figure) { return figure == value; };

    return sameValue (r.integratedLufs) && sameValue (r.shortTermLufs) && sameValue (r.loudnessRange) &&
           sameValue (r.truePeakDb) && sameValue (r.widthPercent) && sameValue (r.correlation) &&
           std::all_of (r.averageSpectrum.begin(), r.averageSpectrum.end(), sameValue) &&
           std::all_of (r.liveSpectrum.begin(), r.liveSpectrum.end(), sameValue) &&
           r.averageReady == (((int) value) % 2 == 0) && r.liveSpectrumValid == r.averageReady;
}
} // namespace

TEST (MixReadingsSnapshot, AReaderNeverSeesPartsOfTwoPublishesOrAnOlderOneAfterANewer)
{
    constexpr int publishes = 200000;
    LockFreeSnapshot<MixReadings> snapshot;
    // Published before the writer starts, so that even the first read finds a numbered record.
    snapshot.publish (recordNumbered (0));

    std::atomic<bool> writing { true };
    std::thread writer (
        [&]
        {
            for (int n = 1; n <= publishes; ++n)
                snapshot.publish (recordNumbered (n));

            writing = false;
        });

    int reads = 0, torn = 0, wentBack = 0, lastSeen = 0;

    while (writing.load())
    {
        const auto r = snapshot.read();
        ++reads;
        torn += isWhole (r) ? 0 : 1;
        // Reading the same record twice is fine; only a smaller number than the last one counts as
        // going back.
        wentBack += (int) r.blockPeakDb < lastSeen ? 1 : 0;
        lastSeen = (int) r.blockPeakDb;
    }

    // After the join no publish is under way, so the reads below must find the last record, number
    // 200000.
    writer.join();
    EXPECT_EQ (torn, 0) << "of " << reads << " reads";
    EXPECT_EQ (wentBack, 0);
    EXPECT_GT (reads, 0);
    EXPECT_TRUE (isWhole (snapshot.read()));
    EXPECT_EQ ((int) snapshot.read().blockPeakDb, publishes);
}

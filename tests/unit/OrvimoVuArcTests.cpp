/*
 * Checks the VU arc twice over: first its pure functions, which turn a level into a needle angle
 * and a box into a pivot and radius, then the painted component, where single pixels show which
 * way the needle points.
 */
#include "support/UiTestSupport.h"
#include "ui/OrvimoLookAndFeel.h"
#include "ui/OrvimoPalette.h"
#include "ui/OrvimoVuArc.h"

namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;
}

TEST (OrvimoVuArc, NeedleSweepsHalfACircleFromMinus36ToPlus3)
{
    // The scale is linear in dB over 39 dB, so its middle, -16.5, gives angle 0, straight up. The
    // first and last levels lie off the scale and must stop at its ends.
    const std::pair<float, float> cases[] {
        { -100.0f, -pi / 2.0f }, { -36.0f, -pi / 2.0f }, { -16.5f, 0.0f }, { 3.0f, pi / 2.0f }, { 12.0f, pi / 2.0f },
    };
    for (const auto& [level, angle] : cases)
        EXPECT_NEAR (OrvimoVuArc::needleAngle (level), angle, 1.0e-5f) << level << " dBFS";

    // (-8.7 + 36) / 39 is 0.7 of the sweep, so the angle is -pi/2 + 0.7 pi, or 0.2 pi.
    EXPECT_NEAR (OrvimoVuArc::needleAngle (-8.7f), OrvimoVuArc::redZoneAngle, 1.0e-4f)
        << "the red part of the scale starts at -8.7 dBFS";
}

TEST (OrvimoVuArc, RadiusIsLimitedByTheShorterSide)
{
    const auto standard = OrvimoVuArc::geometryFor ({ 0.0f, 0.0f, 92.0f, 34.0f });
    EXPECT_NEAR (standard.radius, 0.85f * 22.0f, 1.0e-4f);
    EXPECT_EQ (standard.pivot, juce::Point<float> (46.0f, 6.0f + 0.85f * 22.0f));

    // Height limits the radius here: 30 less 12 leaves 18, of which 85 % is used.
    const auto wideAndFlat = OrvimoVuArc::geometryFor ({ 0.0f, 0.0f, 600.0f, 30.0f });
    EXPECT_NEAR (wideAndFlat.radius, 0.85f * 18.0f, 1.0e-4f);
    EXPECT_NEAR (wideAndFlat.pivot.y - wideAndFlat.radius, 6.0f, 1.0e-4f) << "the scale reaches the top margin only";

    // Height alone would allow 0.85 * 188; the 40 px width brings the radius down to 12.
    const auto tallAndNarrow = OrvimoVuArc::geometryFor ({ 0.0f, 0.0f, 40.0f, 200.0f });
    EXPECT_NEAR (tallAndNarrow.radius, 12.0f, 1.0e-4f);
}

TEST (OrvimoVuArcPaint, NeedlePointsLeftWithoutSignalAndUpAtMinus16Point5)
{
    OrvimoThemeColours::apply (UiTest::productTheme());
    OrvimoVuArc arc;
    arc.setSize (92, 34);
    const auto geometry = OrvimoVuArc::geometryFor (arc.getLocalBounds().toFloat());
    // A point half a radius from the pivot lies on the needle when it points that way, clear of
    // both the pivot and the scale.
    const auto halfway = [&] (float dx, float dy)
    { return geometry.pivot.translated (dx * 0.5f * geometry.radius, dy * 0.5f * geometry.radius).toInt(); };

    arc.value = -100.0f;
    const auto silent = UiTest::render (arc);
    UiTest::savePng (silent, "vu-arc-silent");
    const auto left = halfway (-1.0f, 0.0f);
    const auto up = halfway (0.0f, -1.0f);
    EXPECT_TRUE (UiTest::near (UiTest::pixel (silent, left.x, left.y), OrvimoPalette::text, 40))
        << UiTest::describe (UiTest::pixel (silent, left.x, left.y));
    EXPECT_FALSE (UiTest::near (UiTest::pixel (silent, up.x, up.y), OrvimoPalette::text, 40));

    arc.value = -16.5f;
    const auto centred = UiTest::render (arc);
    UiTest::savePng (centred, "vu-arc-centred");
    EXPECT_TRUE (UiTest::near (UiTest::pixel (centred, up.x, up.y), OrvimoPalette::text, 40))
        << UiTest::describe (UiTest::pixel (centred, up.x, up.y));
    EXPECT_FALSE (UiTest::near (UiTest::pixel (centred, left.x, left.y), OrvimoPalette::text, 40));
}

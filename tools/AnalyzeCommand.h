#pragma once

#include "ToolCommand.h"

/** `parlex analyze [--rate HZ] [--format text|json|csv] FILE...`: loads each file as a
    reference track, at its own rate or the given processor rate, and reports its facts,
    loudness, peaks, stereo image and spectrum. */
ToolCommand makeAnalyzeCommand();

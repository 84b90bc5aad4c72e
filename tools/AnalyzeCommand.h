#pragma once

#include "ToolCommand.h"

/** `parlex analyze [--rate HZ] [--json] FILE...`: loads each file as a reference track for a
    processor at the given rate and reports its loudness, peaks, stereo image and spectrum. */
ToolCommand makeAnalyzeCommand();

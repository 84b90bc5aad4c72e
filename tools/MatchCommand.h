#pragma once

#include "ToolCommand.h"

/** `parlex match --mix M --ref R... [--amount P] [--format ...] [--out FILE]`: the match
    curve that gives the mix the tonal balance of the references (their average when there
    are several), as the plug-in computes and plays it, and the mix played through it. */
ToolCommand makeMatchCommand();

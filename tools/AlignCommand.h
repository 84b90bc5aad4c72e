#pragma once

#include "ToolCommand.h"

/** `parlex align --mix FILE --ref FILE [--at SECONDS] [--json]`: plays the mix up to a moment
    with the reference as B, then runs the section search and reports where it jumped. */
ToolCommand makeAlignCommand();

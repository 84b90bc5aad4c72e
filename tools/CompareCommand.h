#pragma once

#include "ToolCommand.h"

/** `parlex compare --mix FILE --ref FILE [--png OUT.png] [--size WxH] [--mode average|difference]`:
    measures a mix and a reference as the plug-in does, prints its metrics table as text, and
    can draw the plug-in's spectrum and metrics views of the two into a PNG. */
ToolCommand makeCompareCommand();

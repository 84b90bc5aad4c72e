#pragma once

#include "ToolCommand.h"

/** `parlex render --mix FILE --out FILE [--ref FILE]... [options]`: runs the plug-in's processor
    over a mix file the way a real-time host does and writes what it outputs. */
ToolCommand makeRenderCommand();

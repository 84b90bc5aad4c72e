#pragma once

#include "ToolCommand.h"

/** `parlex null MIX VERSION [--json | --csv] [--out FILE]`: the version search of the
    plug-in's lock, over the whole of both files, and how deep the version nulls against the
    mix at the offset and gain it finds. */
ToolCommand makeNullCommand();
